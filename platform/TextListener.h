// The text stream: what the program prints, as it prints it, for whoever shows the text screen
// as a stream of text rather than as a picture (a terminal, the headless echo).
//
// A frontend that is also a TextListener is told, in the order things happen on the screen:
// StartCursor once before anything is printed, then TextPrinted, LineEnded, CursorMoved and
// ModeChanged as the program prints, moves the cursor and switches modes, the failure
// report's lines included, and at the end ModeChanged back to the start-up mode when it
// differs; a new run after a watched file changed starts over with StartCursor. Frontends
// that only show whole screens need none of it.
#pragma once

#include <string_view>
#include <utility>

#include "platform/Screen.h"

namespace platform {

class TextListener {
 public:
  virtual ~TextListener() = default;

  // Where printing begins, (row, column) 1-based, asked once before anything is printed: a
  // screen that already shows something (a terminal) starts at its own cursor.
  virtual std::pair<int, int> StartCursor() const { return {1, 1}; }

  // Characters just printed, all on row `row` from `column` on (1-based); the cursor now
  // stands after them. Text that wraps arrives as one call per row, a LineEnded between.
  virtual void TextPrinted(std::string_view text, int row, int column) {
    (void)text, (void)row, (void)column;
  }

  // The cursor went to column 1 of row `row`: after an end of line the program asked for
  // (`wrapped` false), or because printing went past a row's last column (`wrapped` true).
  // `scrolled`: rows 1..24 moved up one row first, so `row` is 24.
  virtual void LineEnded(int row, bool scrolled, bool wrapped) {
    (void)row, (void)scrolled, (void)wrapped;
  }

  // The cursor was put at (row, column), 1-based; nothing on the screen changed.
  virtual void CursorMoved(int row, int column) { (void)row, (void)column; }

  // The screen switched to `mode`, blank, cursor at row 1, column 1.
  virtual void ModeChanged(ScreenMode mode) { (void)mode; }

  // Whether it records every character as printed (an echo that is the program's output), a
  // restart's banner included, rather than showing only the screen the run arrives at.
  virtual bool Transcript() const { return false; }
};

}  // namespace platform
