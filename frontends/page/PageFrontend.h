// The page frontend: the emulated screen on the page's canvas, keys from the page's keyboard
// and buttons. The page's script (run/) owns the canvas and the key queue; this side only
// hands over screens, says which cell is shown, and takes keys.
#pragma once

#include <chrono>
#include <string_view>

#include "platform/CellListener.h"
#include "platform/Frontend.h"
#include "platform/Keys.h"
#include "platform/Screen.h"

namespace web {

class PageFrontend final : public platform::Frontend, public platform::CellListener {
 public:
  // Draws the screen on the canvas at its own size, unless the program has finished. It runs
  // behind the modder's loop (PageMain.cpp), which holds the screens on the way to a cell.
  void Present(const platform::Screen& screen) override;
  // Moves the keys waiting in the page's queue into `keys`. When none waits, hands control
  // back to the browser for up to `maxWait`, waking as soon as a key or a go-to arrives.
  // Quit when the page has started another run.
  platform::PollResult Poll(platform::KeyBuffer& keys, std::chrono::milliseconds maxWait) override;
  // As Poll, but an idle page sleeps until a key, a go-to or a new run wakes it.
  platform::PollResult PollUntilEvent(platform::KeyBuffer& keys) override;
  // A person is at the page: the failure report waits for a key.
  bool Interactive() const override { return true; }
  // It hears the cells shown, for the status line.
  platform::Listeners Listening() override { return {.cells = this}; }
  // Tells the page, which from now on leaves every key to the program.
  void Report(std::string_view reportText) override;
  // Leaves `lastScreen` on the canvas: the start-up mode put back afterwards is not shown.
  void Finish(const platform::Screen& lastScreen) override;

 private:
  void CellShown(const platform::ShownCell& cell) override;
  platform::PollResult PollFor(platform::KeyBuffer& keys, int milliseconds);

  bool finished_ = false;
};

// Tells the page that the program has ended with `status`; the page shows it.
void AnnounceExit(int status);

}  // namespace web
