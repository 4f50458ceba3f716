// The headless frontend: the --keys list fed one key per poll (its names are KeyList.cpp's), the
// echo, and the dumps of the final screen.
#include "frontends/headless/HeadlessFrontend.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "frontends/screenpng/ScreenPng.h"
#include "platform/WakeSource.h"
#include "process/FileSystem.h"
#include "process/Signals.h"

namespace headless {

namespace fs = std::filesystem;

namespace {

// Whether `path` names the file open as `stream`.
bool IsFileOf(const fs::path& path, std::FILE* stream) {
  const std::optional<process::FileId> id = process::IdOf(path.string());
  struct stat streamStat {};
  return id && fstat(fileno(stream), &streamStat) == 0 && *id == process::IdOf(streamStat);
}

}  // namespace

process::Result<process::Done> WriteTextDump(const platform::Screen& screen, const fs::path& path) {
  const std::string text = screen.Text();
  if (const int error = process::WriteOver(
          path.string(),
          std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
      error != 0)
    return process::Error{std::strerror(error), error};
  return process::Done{};
}

HeadlessFrontend::HeadlessFrontend(HeadlessOptions options, process::TextOutput& out,
                                   std::FILE* err)
    : options_(std::move(options)), out_(out), err_(err) {}

HeadlessFrontend::~HeadlessFrontend() {
  FlushEcho();
}

void HeadlessFrontend::Present(const platform::Screen& screen) {
  if (options_.onPresent) options_.onPresent(screen);
  if (options_.keepScreens) presented_.push_back(screen);
}

platform::PollResult HeadlessFrontend::Poll(platform::KeyBuffer& keys,
                                            std::chrono::milliseconds maxWait) {
  // A script reading the echo sees each line before the program goes on.
  FlushEcho();
  if (options_.beforePoll) options_.beforePoll(polls_, keys);
  ++polls_;
  if (process::QuitSignalled() || out_.Error() != 0) return platform::PollResult::Quit;
  if (nextKey_ == options_.keys.size() && options_.waitAtEnd) {
    if (keys.Empty() && maxWait.count() > 0) WaitForWake(maxWait);
    return process::QuitSignalled() ? platform::PollResult::Quit : platform::PollResult::Continue;
  }
  if (nextKey_ == options_.keys.size())
    return keys.Empty() ? platform::PollResult::Quit : platform::PollResult::Continue;
  const platform::KeyText& key = options_.keys[nextKey_++];
  if (!key.empty()) keys.Push(key);
  return platform::PollResult::Continue;
}

void HeadlessFrontend::WaitForWake(std::chrono::milliseconds maxWait) {
  std::vector<pollfd> none;
  platform::PollWithWake(none, static_cast<int>(maxWait.count()));
}

void HeadlessFrontend::TextPrinted(std::string_view text, int, int) {
  Echo(text);
}

void HeadlessFrontend::LineEnded(int, bool, bool wrapped) {
  // A wrap is not a line end of the program's: the echo keeps the text as it was printed.
  if (!wrapped) Echo("\n");
}

void HeadlessFrontend::Echo(std::string_view text) {
  if (options_.keepEcho) {
    echoed_ += text;
    return;
  }
  out_.Write(text);
  echoPending_ = true;
}

void HeadlessFrontend::FlushEcho() {
  if (!echoPending_) return;
  out_.Flush();
  echoPending_ = false;
}

void HeadlessFrontend::Finish(const platform::Screen& lastScreen) {
  FlushEcho();
  if (finished_) return;
  finished_ = lastScreen;
  dumpsWritten_ = true;
  WriteDump(options_.dumpPng, screenpng::WritePng, lastScreen);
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

void HeadlessFrontend::WriteDump(const fs::path& path, DumpWriter write,
                                 const platform::Screen& screen) {
  if (path.empty()) return;
  const process::Result<process::Done> written = write(screen, path);
  if (written) return;
  dumpsWritten_ = false;
  if (written.systemError != 0 && IsFileOf(path, out_.File())) {
    out_.NoteError(written.systemError);
    return;
  }
  std::fprintf(err_, "cellview: cannot write %s: %s\n", path.c_str(), written.error.c_str());
  std::fflush(err_);
}

}  // namespace headless
