// What the tools write to, attacked as a hostile or unlucky user would: --force over a
// device, a FIFO, a socket, a directory or a link to standard output, and names at the
// length limit. Through the real binaries; what must hold is one line, status 1, and the
// special file still what it was, with nothing else in the directory changed.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/fixture/CellFileBuilder.h"
#include "tests/reliability/DirectorySnapshot.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using reliability_testing::Snapshot;
using testing_support::RunResult;
using testing_support::TempDir;

testing_support::Bytes TwoCells() {
  fixture::CellFileBuilder builder;
  for (int k = 0; k < 2; ++k)
    builder.Add(fixture::PictureCell(8, 4, [k](int x, int y) { return (x + y + k) % 4; }));
  return builder.Build();
}

RunResult RunIn(const TempDir& dir, const std::vector<std::string>& argv) {
  testing_support::RunOptions options;
  options.workingDirectory = dir.Path();
  return testing_support::Run(argv, options);
}

// A socket file at `path`, left behind once its descriptor is closed.
bool MakeSocket(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.string().copy(address.sun_path, sizeof address.sun_path - 1);
  const bool made =
      fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) ::close(fd);
  return made;
}

struct SpecialCase {
  std::string name;
  bool needsRoot;
  // Makes the special file at `path`; false when it cannot be made.
  std::function<bool(const fs::path& path)> make;
  std::string what;  // how the refusal names it
};
std::ostream& operator<<(std::ostream& out, const SpecialCase& c) {
  return out << c.name;
}

class ForceOverSpecialFile : public ::testing::TestWithParam<SpecialCase> {};

// Each tool's output name is the special file: cellpack's OUT (with and without --force), the
// sheet's, and one of the names an export writes into an existing directory.
TEST_P(ForceOverSpecialFile, IsRefusedInOneLineAndLeftAsItWas) {
  const SpecialCase& c = GetParam();
  if (c.needsRoot && ::geteuid() != 0) GTEST_SKIP() << "only root makes a device";
  struct Tool {
    std::string program;
    std::string shown;  // the name the refusal gives
    std::vector<std::string> argv;
  };
  const std::vector<Tool> tools = {
      {"cellpack", "special", {CELLPACK_BINARY, "special", "--force", "src"}},
      {"cellpack", "special", {CELLPACK_BINARY, "special", "src"}},
      {"cellview", "special", {CELLVIEW_BINARY, "--sheet", "special", "--force"}},
      {"cellview",
       "src/cell-0001.png",
       {CELLVIEW_BINARY, "--export", "src", "--force", "other.001"}},
  };
  for (const Tool& tool : tools) {
    SCOPED_TRACE(tool.argv[1] + " " + tool.argv[2]);
    TempDir dir;
    testing_support::WriteFile(dir / "cells.001", TwoCells());
    testing_support::WriteFile(dir / "other.001", TwoCells());
    ASSERT_EQ(RunIn(dir, {CELLVIEW_BINARY, "--export", "src"}).status, 0);
    const fs::path special = dir / tool.shown;
    if (tool.shown != "special") fs::remove(special);
    ASSERT_TRUE(c.make(special)) << "cannot make " << c.name << ": " << std::strerror(errno);
    const reliability_testing::DirectorySnapshot before = Snapshot(dir.Path());

    const RunResult result = RunIn(dir, tool.argv);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              tool.program + ": will not replace " + tool.shown + ": it is " + c.what + "\n");
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(Snapshot(dir.Path()) == before) << "something was written or replaced";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tools, ForceOverSpecialFile,
    ::testing::Values(
        SpecialCase{"CharacterDevice", true,
                    [](const fs::path& path) {
                      return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
                    },
                    "a character device"},
        SpecialCase{"Fifo", false,
                    [](const fs::path& path) { return ::mkfifo(path.c_str(), 0644) == 0; },
                    "a FIFO"},
        SpecialCase{"Socket", false, MakeSocket, "a socket"},
        // The program's own standard output, a pipe here, as /dev/stdout would be.
        SpecialCase{
            "LinkToStandardOutput", false,
            [](const fs::path& path) { return ::symlink("/proc/self/fd/1", path.c_str()) == 0; },
            "a symbolic link to a FIFO"},
        SpecialCase{"Directory", false,
                    [](const fs::path& path) { return ::mkdir(path.c_str(), 0755) == 0; },
                    "a directory"},
        SpecialCase{"DanglingLink", false,
                    [](const fs::path& path) { return ::symlink("nowhere", path.c_str()) == 0; },
                    "a symbolic link to nothing"}),
    testing_support::CaseName());

// A name of 255 bytes, the most a name may have: the hidden name beside it must fit too.
TEST(Tools, ANameOfTheLongestLengthIsWrittenAndReplaced) {
  const std::string longest(255, 'n');
  struct Run {
    std::vector<std::string> argv;
    std::vector<std::string> env;
  };
  for (const Run& run : std::vector<Run>{
           {{CELLPACK_BINARY, longest, "src"}, {"CELLVIEW_TEST_NAMED_TEMP=1"}},
           {{CELLPACK_BINARY, longest, "--force", "src"}, {}},
           {{CELLVIEW_BINARY, "--sheet", longest, "--force"}, {}},
           {{CELLVIEW_BINARY, "--sheet", longest, "--force"}, {"CELLVIEW_TEST_NAMED_TEMP=1"}},
       }) {
    SCOPED_TRACE(run.argv[1] + " " + run.argv[2].substr(0, 8) +
                 (run.env.empty() ? "" : " " + run.env[0]));
    TempDir dir;
    testing_support::WriteFile(dir / "cells.001", TwoCells());
    ASSERT_EQ(RunIn(dir, {CELLVIEW_BINARY, "--export", "src"}).status, 0);
    const bool replacing = run.argv[2] == "--force" || run.argv[1] == "--sheet";
    if (replacing) testing_support::WriteFile(dir / longest, std::string("old"));
    testing_support::RunOptions options;
    options.workingDirectory = dir.Path();
    options.extraEnv = run.env;
    const RunResult result = testing_support::Run(run.argv, options);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(testing_support::ReadText(dir / longest), "old");
    for (const auto& entry : fs::directory_iterator(dir.Path()))
      EXPECT_NE(entry.path().filename().string()[0], '.') << "a hidden file was left";
  }
  // An export directory of that name, replaced whole.
  TempDir dir;
  testing_support::WriteFile(dir / "cells.001", TwoCells());
  ASSERT_EQ(RunIn(dir, {CELLVIEW_BINARY, "--export", longest}).status, 0);
  const RunResult again = RunIn(dir, {CELLVIEW_BINARY, "--export", longest, "--force"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(fs::exists(dir / longest / "cells.json"));
}

}  // namespace
