// The narrow door between the console services and whatever presents the screen to a person.
//
// The order of calls over one run:
//   1. While the program runs: Present whenever the program polls for a key and the screen
//      changed since the last Present; Poll at every key poll. The text listener the
//      frontend names (Listening) hears, besides, each thing printed as it happens
//      (TextListener.h).
//   2. A failure report: its lines are printed, then Report once with the whole report,
//      then, when Interactive(), the prompt and polls until a key comes.
//   3. The end, whatever caused it: one last Present if the screen changed, Finish once with
//      the screen as the user last saw it, then, when the mode differs from the start-up
//      one, a Present of the blank start-up screen.
// The cell listener it names is told in 1, besides, of each cell as it is about to be drawn
// (CellListener.h).
// Waking: a wait in Poll or PollUntilEvent also ends, with no key, when one of the wake
// descriptors (WakeSource.h: a watched file's, added by the entry point before the run) is
// readable; PollWithWake waits on them beside the frontend's own descriptors.
// Nothing is called after 3, but where a watched file changed (--watch): then 3 comes
// without Finish, and a new run starts at 1 (a TextListener is asked StartCursor again).
// The screen passed to any call is only borrowed for the call.
// The entry point owns the frontend; the console only uses it, and ends before it.
#pragma once

#include <chrono>
#include <string_view>

#include "platform/Keys.h"
#include "platform/Screen.h"
#include "platform/WakeSource.h"

namespace platform {

class CellListener;
class TextListener;

// Who hears more than Present and Poll say: nobody, the frontend itself, or whoever it names.
struct Listeners {
  TextListener* text = nullptr;
  CellListener* cells = nullptr;
};

// The milliseconds a poll with no deadline sleeps at most in a frontend that cannot block
// until something happens: one frame.
inline constexpr int kFrameMilliseconds = 16;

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

  // As Poll, with no deadline: when no key waits and the frontend has nothing of its own to
  // do, it may sleep until a key, a quit request or another event it handles arrives, however
  // long that takes, so that an idle viewer wakes nobody. It may also return with no key.
  // This default sleeps one frame at most.
  virtual PollResult PollUntilEvent(KeyBuffer& keys) {
    return Poll(keys, std::chrono::milliseconds(kFrameMilliseconds));
  }

  // Its listeners. Every frontend says; one that wraps another starts from the inner one's
  // and replaces only those it hears itself, so that none is lost on the way.
  virtual Listeners Listening() = 0;

  // Whether a person is there to answer a prompt (the failure report waits for a key).
  virtual bool Interactive() const = 0;

  // The whole failure report, once, its line breaks included. Whoever shows the screen
  // somewhere other than standard output writes it there too, so that it outlives the
  // window: that is this default, which writes through process::StandardOutput() so that a failed
  // write decides the exit status. A frontend whose standard output already carries every
  // printed character (an echo), or is the screen itself (a terminal), overrides it.
  virtual void Report(std::string_view reportText);

  // Once, as the program ends, with the screen as the user last saw it, before the
  // start-up mode is put back.
  virtual void Finish(const Screen& lastScreen) { (void)lastScreen; }
};

}  // namespace platform
