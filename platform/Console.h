// The console services: the emulated screen, the keyboard buffer and the end of the program,
// presented through a Frontend.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/CellListener.h"
#include "platform/Files.h"
#include "platform/Frontend.h"
#include "platform/Keys.h"
#include "platform/Screen.h"
#include "platform/TextListener.h"

namespace platform {

class Console {
 public:
  // `text` hears the text stream and `cells` the cells shown; by default those the frontend
  // names do.
  Console(Frontend& frontend, FileTable& files, TextListener* text = nullptr,
          CellListener* cells = nullptr);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Nothing happens in graphics mode; otherwise switches to it, blank, cursor home.
  void SetGraphicsMode();
  void ClearScreen();
  // As ClearScreen, but the pixels of the top-left `width` x `height` corner keep their
  // colours: for a caller about to plot every one of them.
  void ClearScreenAround(int width, int height);
  // Outside 0..319 x 0..199 (or the text screen's pixels) nothing is drawn or reported.
  void PlotPixel(int x, int y, int colour) {
    screen_.SetPixel(x, y, static_cast<std::uint8_t>(colour & 3));
    changed_ = true;
  }
  // Hands `fill` the pixels of the `width` x `height` rectangle from (x, y), which must lie
  // on the screen (std::out_of_range otherwise), to set in place to palette indices 0..3:
  // fill(topLeft, stride) finds row r of the rectangle at topLeft + r * stride. For callers
  // that unpack whole rows at a time rather than plot pixel by pixel.
  template <class Fill>
  void PlotRect(int x, int y, int width, int height, Fill&& fill) {
    fill(RectStart(x, y, width, height), static_cast<std::size_t>(screen_.Width()));
    changed_ = true;
  }
  void MoveCursor(int row, int column);
  // An item that does not fit the rest of the row starts on a new line unless the cursor
  // is in column 1; a longer item wraps at the row's end.
  void PrintText(std::string_view text);
  // A blank or "-", the digits, one blank.
  void PrintNumber(std::int16_t value);
  void EndLine();

  // The empty text when no key waits. To the program it never waits long; the frontend may
  // sleep in it while nothing at all happens, as the program would do nothing else.
  KeyText PollKey();

  // For a run that starts again when its file changes (the entry point's watch), none of
  // which the program itself uses:
  // - `changed` is asked after every poll; once it says true the run ends by EndRun. A
  //   failure report that no one can answer (not Interactive) then waits for that, or for
  //   the end, instead of ending the program.
  void SetRestartCheck(std::function<bool()> changed) { restartCheck_ = std::move(changed); }
  // - as EndProgram, but the frontend is not told to finish: throws RunRestart.
  [[noreturn]] void EndRun();

  // The status that EndProgram exits with (see the missing-file message).
  void SetExitStatus(int status) { exitStatus_ = status; }

  // Closes every file, puts the start-up mode back if it changed, throws ProgramEnd.
  [[noreturn]] void EndProgram();
  // Prints the failure report over whatever is on the screen, waits for a key when the
  // frontend is interactive, and ends the program with status 1.
  [[noreturn]] void ReportFailure(std::string_view message);

  // Tells the cell listener, if there is one, which cell is about to be shown.
  void TellCellShown(const ShownCell& cell) {
    if (cells_ != nullptr) cells_->CellShown(cell);
  }

  const Screen& GetScreen() const { return screen_; }

 private:
  std::uint8_t* RectStart(int x, int y, int width, int height);
  void PutItem(std::string_view text);
  // Cursor to column 1 of the next row, scrolling from row 24 or 25; whether it scrolled.
  bool NextRow();
  void Present();
  // Closes every file and puts the start-up mode back, presenting it.
  void EndScreen(bool finish);
  // Polls sleeping `wait` at most when no key waits; EndProgram when the frontend says quit.
  void PollWithin(std::chrono::milliseconds wait);

  Frontend& frontend_;
  TextListener& text_;   // the frontend, or a listener that hears nothing
  CellListener* cells_;  // the frontend, or nobody
  FileTable& files_;
  Screen screen_;
  KeyBuffer keys_;
  ScreenMode startMode_ = ScreenMode::Text;
  bool changed_ = true;  // the start-up screen has not been presented yet
  int exitStatus_ = 0;
  std::function<bool()> restartCheck_;
};

}  // namespace platform
