// Shared test helpers: temporary directories, whole-file I/O, running the real binary, and a
// scripted frontend for in-process runs.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frontends/headless/HeadlessFrontend.h"
#include "platform/Keys.h"
#include "platform/Screen.h"

namespace testing_support {

// Whether this build runs under AddressSanitizer, which reserves terabytes of address space:
// a limit on it (prlimit --as) cannot be tried there.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

using Bytes = std::vector<std::uint8_t>;

// A fresh directory under $TMPDIR, removed with everything in it on destruction. It is
// world-writable-free (0755) and owned by the caller.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Changes the working directory for the lifetime of the object.
class ScopedChdir {
 public:
  explicit ScopedChdir(const std::filesystem::path& dir);
  ~ScopedChdir();
  ScopedChdir(const ScopedChdir&) = delete;
  ScopedChdir& operator=(const ScopedChdir&) = delete;

 private:
  std::filesystem::path previous_;
};

void WriteFile(const std::filesystem::path& path, const Bytes& bytes);
void WriteFile(const std::filesystem::path& path, const std::string& text);
Bytes ReadFile(const std::filesystem::path& path);
std::string ReadText(const std::filesystem::path& path);

// How many descriptors this process has open, counted in /proc/self/fd.
int OpenDescriptorCount();

// A user id without privileges to run the binary as, so that permission bits bind even when
// the tests run as root. Empty when no such user can be had (not root and not that user).
struct Unprivileged {
  uid_t uid;
  gid_t gid;
};
std::optional<Unprivileged> UnprivilegedUser();
// Hands `path` (recursively) to the unprivileged user, when the tests run as root.
void GiveToUnprivileged(const std::filesystem::path& path);

struct RunResult {
  int status = -1;        // exit status, or 128 + signal
  bool timedOut = false;  // killed after the time limit
  std::string out;        // standard output
  std::string err;        // standard error
  std::chrono::milliseconds elapsed{0};
};
struct RunOptions {
  std::filesystem::path workingDirectory = ".";
  std::chrono::milliseconds timeout{10000};
  bool asUnprivileged = false;        // drop to UnprivilegedUser() before exec
  std::vector<std::string> extraEnv;  // NAME=VALUE added to the environment
  // Standard output goes to this file instead of RunResult::out (/dev/full, say).
  std::filesystem::path outputFile{};
  // Only this many bytes of standard output are read before the pipe is closed, as by
  // `| head -c N`; 0 closes it before the program can write.
  std::optional<std::size_t> outputLimit{};
  bool ignoreBrokenPipe = false;  // the program starts with SIGPIPE ignored
};
// The program's full path found on PATH, or empty.
std::string Which(const std::string& program);

// The command that starts strace with `args` (its options and the traced command after
// them). Under AddressSanitizer the traced program runs without leak checks: LeakSanitizer
// cannot work under ptrace and would abort it at its exit.
std::vector<std::string> Strace(const std::vector<std::string>& args);

// Runs `argv` with no standard input (/dev/null), capturing its output.
RunResult Run(const std::vector<std::string>& argv, const RunOptions& options = {});
// The same for `body`, run in a forked child that exits with what it returns; status 126
// when the child could not be set up as `options` ask.
RunResult RunInChild(const std::function<int()>& body, const RunOptions& options = {});

// The headless frontend set up for an in-process run: `keys` fed one per poll (an empty text
// is a poll that finds no key), every presented screen and the echo kept in memory.
headless::HeadlessOptions InProcess(std::vector<platform::KeyText> keys = {},
                                    bool interactive = false);

// Whether `read` gives `expected` within `within`, asked every 20 ms; the failure names
// `what` and what it last read.
::testing::AssertionResult ReadsWithin(const std::function<std::string()>& read,
                                       const std::string& expected,
                                       std::chrono::milliseconds within, const std::string& what);

// Names a parameterised case after the `name` field of its parameter.
struct CaseName {
  template <class Param>
  std::string operator()(const ::testing::TestParamInfo<Param>& testCase) const {
    return std::string(testCase.param.name);
  }
};

// The screen's pixels as text, one character per palette index ('0'..'3'), one line per row,
// cut to the top-left `width` x `height` corner: golden screens that read in a diff.
std::string PixelArt(const platform::Screen& screen, int width, int height);

}  // namespace testing_support
