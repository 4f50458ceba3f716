// The narrow door between the console services and whatever presents the screen to a person.
//
// The order of calls over one run:
//   1. While the program runs, as each thing happens: TextPrinted, LineEnded, CursorMoved
//      and ModeChanged, for frontends that show the text screen as a stream of text (a
//      terminal); Present whenever the program polls for a key and the screen changed since
//      the last Present; Poll at every key poll.
//   2. A failure report: its lines are printed (the events of 1), then Report once with the
//      whole report, then, when Interactive(), the prompt and polls until a key comes.
//   3. The end, whatever caused it: one last Present if the screen changed, Finish once with
//      the screen as the user last saw it, then, when the mode differs from the start-up
//      one, ModeChanged back to it and a Present of the blank start-up screen.
// Nothing is called after 3. The screen passed to any call is only borrowed for the call.
// The entry point owns the frontend; the console only uses it, and ends before it.
#pragma once

#include <chrono>
#include <string_view>
#include <utility>

#include "platform/Keys.h"
#include "platform/Screen.h"

namespace platform {

enum class PollResult {
  Continue,
  Quit,  // the user or the system asked the program to end (window closed, SIGTERM, ...)
};

class Frontend {
 public:
  virtual ~Frontend() = default;

  // The screen, whole, so that a picture is presented at once rather than as it is drawn.
  virtual void Present(const Screen& screen) = 0;

  // Moves keys the user typed into `keys`. When none waits it may sleep up to `maxWait`,
  // returning early when a key arrives. Platform hotkeys never reach `keys`.
  virtual PollResult Poll(KeyBuffer& keys, std::chrono::milliseconds maxWait) = 0;

  // Whether a person is there to answer a prompt (the failure report waits for a key).
  virtual bool Interactive() const = 0;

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

  // The whole failure report, once, its line breaks included. Whoever shows the screen
  // somewhere other than standard output writes it there too, so that it outlives the
  // window: that is this default, which writes through StandardOutput() so that a failed
  // write decides the exit status. A frontend whose standard output already carries every
  // printed character (an echo), or is the screen itself (a terminal), overrides it.
  virtual void Report(std::string_view reportText);

  // Once, as the program ends, with the screen as the user last saw it, before the
  // start-up mode is put back.
  virtual void Finish(const Screen& lastScreen) { (void)lastScreen; }
};

}  // namespace platform
