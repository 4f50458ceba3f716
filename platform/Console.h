// The console services: the emulated screen, the keyboard buffer and the end of the program,
// presented through a Frontend.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Files.h"
#include "platform/Frontend.h"
#include "platform/Keys.h"
#include "platform/Screen.h"

namespace platform {

class Console {
 public:
  Console(Frontend& frontend, FileTable& files);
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

  // Never waits long: the empty text when no key waits.
  KeyText PollKey();

  // The status that EndProgram exits with (see the missing-file message).
  void SetExitStatus(int status) { exitStatus_ = status; }
  int ExitStatus() const { return exitStatus_; }

  // Closes every file, puts the start-up mode back if it changed, throws ProgramEnd.
  [[noreturn]] void EndProgram();
  // Prints the failure report over whatever is on the screen, waits for a key when the
  // frontend is interactive, and ends the program with status 1.
  [[noreturn]] void ReportFailure(std::string_view message);

  const Screen& GetScreen() const { return screen_; }
  Frontend& GetFrontend() { return frontend_; }
  FileTable& Files() { return files_; }

 private:
  std::uint8_t* RectStart(int x, int y, int width, int height);
  void PutItem(std::string_view text);
  // Cursor to column 1 of the next row, scrolling from row 24 or 25; whether it scrolled.
  bool NextRow();
  void Present();

  Frontend& frontend_;
  FileTable& files_;
  Screen screen_;
  KeyBuffer keys_;
  ScreenMode startMode_ = ScreenMode::Text;
  bool changed_ = true;  // the start-up screen has not been presented yet
  int exitStatus_ = 0;
};

// The milliseconds PollKey lets a frontend sleep when no key waits: one frame.
inline constexpr int kFrameMilliseconds = 16;

}  // namespace platform
