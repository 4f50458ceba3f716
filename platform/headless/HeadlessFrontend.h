// The headless frontend for scripts and tests: keys from a list, everything printed echoed
// to standard output, and the final screen written as PNG and as text.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Frontend.h"
#include "platform/Keys.h"
#include "platform/Screen.h"
#include "platform/TextOutput.h"
#include "platform/headless/KeyList.h"

namespace platform {

// Writes the character grid, one line per row at its full width, each ending in '\n'.
// Throws std::system_error with the reason on failure.
void WriteTextDump(const Screen& screen, const std::filesystem::path& path);

// Whether `path` and `other` are one file: the same inode, or the same place once symbolic
// links are resolved (so an absent file counts too).
bool NamesSameFile(const std::filesystem::path& path, const std::filesystem::path& other);

struct HeadlessOptions {
  std::vector<KeyText> keys{};       // one per poll, as ParseKeyList gives them
  std::filesystem::path dumpPng{};   // empty: no PNG dump
  std::filesystem::path dumpText{};  // empty: no text dump
};

class HeadlessFrontend final : public Frontend {
 public:
  // Echoed output goes to `out`, messages about dumps that cannot be written to `err`. A
  // dump that names `out` (--dump-text /dev/stdout) fails as `out` does.
  explicit HeadlessFrontend(HeadlessOptions options, TextOutput& out = StandardOutput(),
                            std::FILE* err = stderr);
  ~HeadlessFrontend() override;
  HeadlessFrontend(const HeadlessFrontend&) = delete;
  HeadlessFrontend& operator=(const HeadlessFrontend&) = delete;

  // Nothing is shown; Finish gets the last screen.
  void Present(const Screen&) override {}
  // Feeds the next key of the list without sleeping. Quit once the list is used up and the
  // buffer is empty, when a quit signal has arrived, or once the echo cannot be written.
  PollResult Poll(KeyBuffer& keys, std::chrono::milliseconds maxWait) override;
  bool Interactive() const override { return false; }
  // Every character printed, and a line break for each end of line, go to `out`.
  void TextPrinted(std::string_view text, int row, int column) override;
  void LineEnded(int row, bool scrolled, bool wrapped) override;
  // The echo has already written the report as it was printed.
  void Report(std::string_view) override {}
  // Writes the dumps that were asked for; a dump that cannot be written is reported on
  // `err` and leaves the exit status alone, but for one to `out`, which is `out`'s error.
  // A text dump to `out` is written after the echo, through `out`.
  void Finish(const Screen& lastScreen) override;

  // Whether every dump asked for has been written.
  bool DumpsWritten() const { return dumpsWritten_; }

 private:
  void Echo(std::string_view text);
  void FlushEcho();
  void WriteDump(const std::filesystem::path& path,
                 void (*write)(const Screen&, const std::filesystem::path&), const Screen& screen);

  HeadlessOptions options_;
  std::size_t nextKey_ = 0;
  TextOutput& out_;
  std::FILE* err_;
  bool echoPending_ = false;
  bool finished_ = false;
  bool dumpsWritten_ = false;
};

}  // namespace platform
