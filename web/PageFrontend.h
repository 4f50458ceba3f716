// The page frontend: the emulated screen on the page's canvas, keys from the page's keyboard
// and buttons. The page's script (page.js) owns the canvas and the key queue; this side only
// hands over screens and takes keys.
#pragma once

#include <chrono>

#include "platform/Frontend.h"
#include "platform/Keys.h"
#include "platform/Screen.h"

namespace web {

class PageFrontend final : public platform::Frontend {
 public:
  // Draws the screen on the canvas at its own size, unless the program has finished.
  void Present(const platform::Screen& screen) override;
  // Moves the keys waiting in the page's queue into `keys`. When none waits, hands control
  // back to the browser for up to `maxWait`, waking as soon as a key arrives. Quit when the
  // page has started another run.
  platform::PollResult Poll(platform::KeyBuffer& keys, std::chrono::milliseconds maxWait) override;
  // A person is at the page: the failure report waits for a key.
  bool Interactive() const override { return true; }
  // Leaves `lastScreen` on the canvas: the start-up mode put back afterwards is not shown.
  void Finish(const platform::Screen& lastScreen) override;

 private:
  bool finished_ = false;
};

// Tells the page that the program has ended with `status`; the page shows it.
void AnnounceExit(int status);

}  // namespace web
