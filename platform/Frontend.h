// The narrow door between the console services and whatever presents the screen to a person.
#pragma once

#include <chrono>
#include <string_view>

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

  // Called when the program polls for a key and the screen changed since the last call,
  // so a picture is presented whole. The screen is only borrowed for the call.
  virtual void Present(const Screen& screen) = 0;

  // Moves keys the user typed into `keys`. When none waits it may sleep up to `maxWait`,
  // returning early when a key arrives. Platform hotkeys never reach `keys`.
  virtual PollResult Poll(KeyBuffer& keys, std::chrono::milliseconds maxWait) = 0;

  // Whether a person is there to answer a prompt (the failure report waits for a key).
  virtual bool Interactive() const = 0;

  // Every character and line end ("\n") that the program prints, as it is printed.
  virtual void Echo(std::string_view text) { (void)text; }

  // The whole failure report, once, for frontends that show it on standard output.
  virtual void Report(std::string_view reportText);

  // Called once as the program ends, with the screen as the user last saw it, before the
  // start-up mode is put back.
  virtual void Finish(const Screen& lastScreen) { (void)lastScreen; }
};

}  // namespace platform
