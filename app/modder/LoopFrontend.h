// The loop between the console and the frontend that shows it: it types the keys of the way
// to a cell ahead of the frontend's, holds the screens drawn meanwhile and presents the one
// arrived at, and keeps the loop told of the cells, problems, screens and reports on the way
// to the frontend. Every frontend runs behind one, so that all of them go to cells and
// hold pictures by the same rules. What a restart's run prints on its way back is held with
// its screens: arrived at a picture over the picture shown, none of it is shown again;
// elsewhere it all comes, in order, before the screen.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "app/modder/Loop.h"
#include "platform/CellListener.h"
#include "platform/Frontend.h"
#include "platform/Keys.h"
#include "platform/Screen.h"
#include "platform/TextListener.h"

namespace modder {

class LoopFrontend final : public platform::Frontend,
                           public platform::CellListener,
                           public platform::TextListener {
 public:
  // Both outlive it.
  LoopFrontend(platform::Frontend& inner, Loop& loop);

  void Present(const platform::Screen& screen) override;
  // A key of the way when one is due (and no key waits), before any of the frontend's; else
  // the screen held is presented and the frontend polled.
  platform::PollResult Poll(platform::KeyBuffer& keys, std::chrono::milliseconds maxWait) override;
  platform::PollResult PollUntilEvent(platform::KeyBuffer& keys) override;
  bool Interactive() const override { return inner_.Interactive(); }
  // No key of a way answers a failure report's prompt.
  void Report(std::string_view reportText) override;
  void Finish(const platform::Screen& lastScreen) override;
  // The frontend's listeners, with this one told of the cells first, and of the text first
  // where the frontend shows it as a screen.
  platform::Listeners Listening() override;

  void CellShown(const platform::ShownCell& cell) override;
  void ProblemShown(std::string_view line) override;

  std::pair<int, int> StartCursor() const override;
  void TextPrinted(std::string_view text, int row, int column) override;
  void LineEnded(int row, bool scrolled, bool wrapped) override;
  void CursorMoved(int row, int column) override;
  void ModeChanged(platform::ScreenMode mode) override;

 private:
  // Types the next key when one is due; whether it did.
  bool TypeNext(platform::KeyBuffer& keys);
  void PresentHeld();
  void PresentNow(const platform::Screen& screen);
  // Passes a text event on, or keeps it while a restart's run is held.
  void Text(std::function<void(platform::TextListener&)> event);
  // Once the hold is over: the text kept is dropped when `arrived` is a picture over the
  // picture shown, else passed on.
  void ReleaseText(const platform::Screen* arrived);

  platform::Frontend& inner_;
  platform::CellListener* innerCells_;
  platform::TextListener* innerText_;
  Loop& loop_;
  std::optional<platform::Screen> held_;  // drawn while held, not yet presented
  std::vector<std::function<void(platform::TextListener&)>> heldText_;
  std::optional<platform::ScreenMode> shownMode_;  // of the last screen presented
};

}  // namespace modder
