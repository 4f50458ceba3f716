// Typing the way and holding the screens on it.
#include "app/modder/LoopFrontend.h"

namespace modder {

LoopFrontend::LoopFrontend(platform::Frontend& inner, Loop& loop)
    : inner_(inner), innerCells_(inner.Listening().cells), loop_(loop) {}

platform::Listeners LoopFrontend::Listening() {
  platform::Listeners listeners = inner_.Listening();
  listeners.cells = this;
  return listeners;
}

void LoopFrontend::CellShown(const platform::ShownCell& cell) {
  loop_.CellShown(cell);
  if (innerCells_ != nullptr) innerCells_->CellShown(cell);
}

void LoopFrontend::ProblemShown(std::string_view line) {
  loop_.ProblemShown(line);
  if (innerCells_ != nullptr) innerCells_->ProblemShown(line);
}

void LoopFrontend::PresentNow(const platform::Screen& screen) {
  loop_.ScreenShown(screen);
  inner_.Present(screen);
}

void LoopFrontend::Present(const platform::Screen& screen) {
  if (loop_.Holding()) {
    held_ = screen;
    return;
  }
  // A screen held is older than this one.
  held_.reset();
  PresentNow(screen);
}

void LoopFrontend::PresentHeld() {
  if (!held_ || loop_.Holding()) return;
  const platform::Screen screen = std::move(*held_);
  held_.reset();
  PresentNow(screen);
}

bool LoopFrontend::TypeNext(platform::KeyBuffer& keys) {
  if (!keys.Empty()) return false;
  const std::optional<platform::KeyText> key = loop_.NextTypedKey();
  if (!key) return false;
  keys.Push(*key);
  return true;
}

platform::PollResult LoopFrontend::Poll(platform::KeyBuffer& keys,
                                        std::chrono::milliseconds maxWait) {
  if (TypeNext(keys)) return platform::PollResult::Continue;
  PresentHeld();
  return inner_.Poll(keys, maxWait);
}

platform::PollResult LoopFrontend::PollUntilEvent(platform::KeyBuffer& keys) {
  if (TypeNext(keys)) return platform::PollResult::Continue;
  PresentHeld();
  return inner_.PollUntilEvent(keys);
}

void LoopFrontend::Report(std::string_view reportText) {
  loop_.Reported();
  PresentHeld();
  inner_.Report(reportText);
}

void LoopFrontend::Finish(const platform::Screen& lastScreen) {
  loop_.Reported();
  held_.reset();
  inner_.Finish(lastScreen);
}

}  // namespace modder
