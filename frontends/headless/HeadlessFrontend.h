// The headless frontend for scripts and tests: keys from a list, everything printed echoed
// to standard output, and the final screen written as PNG and as text. In-process runs (the
// tests, fuzzers and benchmarks) can keep every presented screen and the echo in memory and
// act between polls.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontends/headless/KeyList.h"
#include "platform/Frontend.h"
#include "platform/Keys.h"
#include "platform/Screen.h"
#include "platform/TextListener.h"
#include "process/Result.h"
#include "process/TextOutput.h"

namespace headless {

// Writes the character grid, one line per row at its full width, each ending in '\n'.
// The reason in the system's words when it fails.
process::Result<process::Done> WriteTextDump(const platform::Screen& screen,
                                             const std::filesystem::path& path);

struct HeadlessOptions {
  std::vector<platform::KeyText> keys{};  // one per poll, as ParseKeyList gives them
  std::filesystem::path dumpPng{};        // empty: no PNG dump
  std::filesystem::path dumpText{};       // empty: no text dump
  // Once the keys are used up, wait on the wake descriptors (a watched file) until a quit
  // signal comes, rather than quit: for --watch.
  bool waitAtEnd = false;

  // For in-process runs.
  bool keepScreens = false;  // every presented screen kept, in order, in Presented()
  bool keepEcho = false;     // the echo kept in Echoed() rather than written out
  bool interactive = false;  // the failure report waits for a key, as with a person there
  // Called at the start of every poll, numbered from 0, before the list's key is fed: it may
  // push keys of its own or change the world (the cell file) between two polls.
  std::function<void(int poll, platform::KeyBuffer& keys)> beforePoll{};
  // Called with every presented screen, kept or not.
  std::function<void(const platform::Screen& screen)> onPresent{};
};

class HeadlessFrontend final : public platform::Frontend, public platform::TextListener {
 public:
  // Echoed output goes to `out`, messages about dumps that cannot be written to `err`. A
  // dump that names `out` (--dump-text /dev/stdout) fails as `out` does.
  explicit HeadlessFrontend(HeadlessOptions options,
                            process::TextOutput& out = process::StandardOutput(),
                            std::FILE* err = stderr);
  ~HeadlessFrontend() override;
  HeadlessFrontend(const HeadlessFrontend&) = delete;
  HeadlessFrontend& operator=(const HeadlessFrontend&) = delete;

  // Nothing is shown (the screen is kept when asked); Finish gets the last screen.
  void Present(const platform::Screen& screen) override;
  // Feeds the next key of the list without sleeping. Quit once the list is used up and the
  // buffer is empty (unless waitAtEnd: then it sleeps up to maxWait, woken early by a wake
  // descriptor), when a quit signal has arrived, or once the echo cannot be written.
  platform::PollResult Poll(platform::KeyBuffer& keys, std::chrono::milliseconds maxWait) override;
  bool Interactive() const override { return options_.interactive; }
  // It hears the text stream, for the echo.
  platform::Listeners Listening() override { return {.text = this}; }
  // Every character printed, and a line break for each end of line, go to `out`.
  void TextPrinted(std::string_view text, int row, int column) override;
  void LineEnded(int row, bool scrolled, bool wrapped) override;
  bool Transcript() const override { return true; }
  // The echo has already written the report as it was printed; it is kept for Reported().
  void Report(std::string_view reportText) override { reported_ += reportText; }
  // Writes the dumps that were asked for; a dump that cannot be written is reported on
  // `err` and leaves the exit status alone, but for one to `out`, which is `out`'s error.
  // A text dump to `out` is written after the echo, through `out`.
  void Finish(const platform::Screen& lastScreen) override;

  // Whether every dump asked for has been written.
  bool DumpsWritten() const { return dumpsWritten_; }

  const std::vector<platform::Screen>& Presented() const { return presented_; }  // with keepScreens
  const std::string& Echoed() const { return echoed_; }                          // with keepEcho
  const std::string& Reported() const { return reported_; }                      // every report
  const std::optional<platform::Screen>& Finished() const {
    return finished_;
  }  // once it has ended
  int Polls() const { return polls_; }

 private:
  void Echo(std::string_view text);
  void WaitForWake(std::chrono::milliseconds maxWait);
  void FlushEcho();
  using DumpWriter = process::Result<process::Done> (*)(const platform::Screen&,
                                                        const std::filesystem::path&);
  void WriteDump(const std::filesystem::path& path, DumpWriter write,
                 const platform::Screen& screen);

  HeadlessOptions options_;
  std::size_t nextKey_ = 0;
  process::TextOutput& out_;
  std::FILE* err_;
  bool echoPending_ = false;
  bool dumpsWritten_ = false;
  int polls_ = 0;
  std::vector<platform::Screen> presented_;
  std::string echoed_;
  std::string reported_;
  std::optional<platform::Screen> finished_;
};

}  // namespace headless
