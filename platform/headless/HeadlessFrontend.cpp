// The headless frontend: the --keys names, the echo, and the dumps of the final screen.
#include "platform/headless/HeadlessFrontend.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "platform/Signals.h"
#include "platform/headless/Png.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Where writing to `path` would land: symbolic links followed even when they dangle, which
// weakly_canonical alone does not do for the last component.
fs::path WhereWritten(const fs::path& path) {
  std::error_code ignored;
  fs::path place = fs::absolute(path, ignored);
  for (int hops = 0; hops < 40 && fs::is_symlink(place, ignored); ++hops) {
    const fs::path target = fs::read_symlink(place, ignored);
    place = target.is_absolute() ? target : place.parent_path() / target;
  }
  return fs::weakly_canonical(place, ignored);
}

// Whether `path` names the file open as `stream`.
bool IsFileOf(const fs::path& path, std::FILE* stream) {
  struct stat pathStat {};
  struct stat streamStat {};
  return stat(path.c_str(), &pathStat) == 0 && fstat(fileno(stream), &streamStat) == 0 &&
         pathStat.st_dev == streamStat.st_dev && pathStat.st_ino == streamStat.st_ino;
}

}  // namespace

void WriteTextDump(const Screen& screen, const fs::path& path) {
  const std::string text = screen.Text();
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) throw std::system_error(errno, std::generic_category());
  const bool written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size() &&
                       std::fflush(file.get()) == 0;
  const int writeError = errno;
  if (std::fclose(file.release()) != 0 || !written)
    throw std::system_error(written ? errno : writeError, std::generic_category());
}

bool NamesSameFile(const fs::path& path, const fs::path& other) {
  struct stat pathStat {};
  struct stat otherStat {};
  if (stat(path.c_str(), &pathStat) == 0 && stat(other.c_str(), &otherStat) == 0)
    return pathStat.st_dev == otherStat.st_dev && pathStat.st_ino == otherStat.st_ino;
  const fs::path place = WhereWritten(path);
  return !place.empty() && place == WhereWritten(other);
}

HeadlessFrontend::HeadlessFrontend(HeadlessOptions options, TextOutput& out, std::FILE* err)
    : options_(std::move(options)), out_(out), err_(err) {}

HeadlessFrontend::~HeadlessFrontend() {
  FlushEcho();
}

PollResult HeadlessFrontend::Poll(KeyBuffer& keys, std::chrono::milliseconds) {
  // A script reading the echo sees each line before the program goes on.
  FlushEcho();
  if (QuitSignalled() || out_.Error() != 0) return PollResult::Quit;
  if (nextKey_ == options_.keys.size())
    return keys.Empty() ? PollResult::Quit : PollResult::Continue;
  const KeyText& key = options_.keys[nextKey_++];
  if (!key.empty()) keys.Push(key);
  return PollResult::Continue;
}

void HeadlessFrontend::TextPrinted(std::string_view text, int, int) {
  Echo(text);
}

void HeadlessFrontend::LineEnded(int, bool, bool wrapped) {
  // A wrap is not a line end of the program's: the echo keeps the text as it was printed.
  if (!wrapped) Echo("\n");
}

void HeadlessFrontend::Echo(std::string_view text) {
  out_.Write(text);
  echoPending_ = true;
}

void HeadlessFrontend::FlushEcho() {
  if (!echoPending_) return;
  out_.Flush();
  echoPending_ = false;
}

void HeadlessFrontend::Finish(const Screen& lastScreen) {
  FlushEcho();
  if (finished_) return;
  finished_ = true;
  dumpsWritten_ = true;
  WriteDump(options_.dumpPng, WritePng, lastScreen);
  if (IsFileOf(options_.dumpText, out_.File())) {
    // Opened anew, a redirected standard output would start again at its beginning, over
    // the echo; through the echo's own stream the dump follows it.
    out_.Write(lastScreen.Text());
    out_.Flush();
    if (out_.Error() != 0) dumpsWritten_ = false;
  } else {
    WriteDump(options_.dumpText, WriteTextDump, lastScreen);
  }
}

void HeadlessFrontend::WriteDump(const fs::path& path,
                                 void (*write)(const Screen&, const fs::path&),
                                 const Screen& screen) {
  if (path.empty()) return;
  try {
    write(screen, path);
  } catch (const std::exception& failure) {
    dumpsWritten_ = false;
    const auto* systemError = dynamic_cast<const std::system_error*>(&failure);
    if (systemError && IsFileOf(path, out_.File())) {
      out_.NoteError(systemError->code().value());
      return;
    }
    std::fprintf(err_, "cellview: cannot write %s: %s\n", path.c_str(), failure.what());
    std::fflush(err_);
  }
}

}  // namespace platform
