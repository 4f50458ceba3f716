// Typing the way and holding the screens on it.
#include "app/modder/LoopFrontend.h"

#include <string>

namespace modder {

// The inner frontend's listeners are looked up once and kept; either may be null. Both references
// have to outlive this object.
LoopFrontend::LoopFrontend(platform::Frontend& inner, Loop& loop)
    : inner_(inner),
      innerCells_(inner.Listening().cells),
      innerText_(inner.Listening().text),
      loop_(loop) {}

platform::Listeners LoopFrontend::Listening() {
  platform::Listeners listeners = inner_.Listening();
  listeners.cells = this;
  // A transcript keeps every line, a restart's too.
  if (innerText_ != nullptr && !innerText_->Transcript()) listeners.text = this;
  return listeners;
}

std::pair<int, int> LoopFrontend::StartCursor() const {
  return innerText_->StartCursor();
}

// The text is copied because a held event can run long after the caller's buffer is gone.
void LoopFrontend::TextPrinted(std::string_view text, int row, int column) {
  Text([text = std::string(text), row, column](platform::TextListener& to) {
    to.TextPrinted(text, row, column);
  });
}

void LoopFrontend::LineEnded(int row, bool scrolled, bool wrapped) {
  Text([=](platform::TextListener& to) { to.LineEnded(row, scrolled, wrapped); });
}

void LoopFrontend::CursorMoved(int row, int column) {
  Text([=](platform::TextListener& to) { to.CursorMoved(row, column); });
}

void LoopFrontend::ModeChanged(platform::ScreenMode mode) {
  Text([=](platform::TextListener& to) { to.ModeChanged(mode); });
}

// Events held earlier go out before this one, which keeps the order of the output. Only a replay
// holds text; on an ordinary way it passes straight through.
void LoopFrontend::Text(std::function<void(platform::TextListener&)> event) {
  if (loop_.Replaying()) {
    heldText_.push_back(std::move(event));
    return;
  }
  ReleaseText(nullptr);
  event(*innerText_);
}

// With no screen given, all held events are delivered. With one, they are dropped if both it and
// the screen last shown are graphics.
void LoopFrontend::ReleaseText(const platform::Screen* arrived) {
  std::vector<std::function<void(platform::TextListener&)>> events = std::move(heldText_);
  heldText_.clear();
  // Over the same picture, the way there (the end of the old run, the banner, the mode
  // changes) would only blank the screen for a moment.
  if (arrived != nullptr && arrived->Mode() == platform::ScreenMode::Graphics &&
      shownMode_ == platform::ScreenMode::Graphics)
    return;
  for (const auto& event : events) event(*innerText_);
}

// The loop hears of the cell first, so an inner listener that asks it for the status gets the new
// one.
void LoopFrontend::CellShown(const platform::ShownCell& cell) {
  loop_.CellShown(cell);
  if (innerCells_ != nullptr) innerCells_->CellShown(cell);
}

void LoopFrontend::ProblemShown(std::string_view line) {
  loop_.ProblemShown(line);
  if (innerCells_ != nullptr) innerCells_->ProblemShown(line);
}

// ReleaseText must run before shownMode_ changes, since it compares the new screen with the one
// shown until now. The loop learns of the screen before it is drawn, so Placement already fits it.
void LoopFrontend::PresentNow(const platform::Screen& screen) {
  ReleaseText(&screen);
  shownMode_ = screen.Mode();
  loop_.ScreenShown(screen);
  inner_.Present(screen);
}

void LoopFrontend::Present(const platform::Screen& screen) {
  if (loop_.Holding()) {
    // Only the latest screen is kept, so the cells passed on a way are not drawn one by one.
    held_ = screen;
    return;
  }
  // A screen held is older than this one.
  held_.reset();
  PresentNow(screen);
}

void LoopFrontend::PresentHeld() {
  if (loop_.Holding()) return;
  if (!held_) return ReleaseText(nullptr);
  const platform::Screen screen = std::move(*held_);
  held_.reset();
  PresentNow(screen);
}

bool LoopFrontend::TypeNext(platform::KeyBuffer& keys) {
  // One key is typed at a time, after the program has taken the last one, and keys already in the
  // buffer go first.
  if (!keys.Empty()) return false;
  const std::optional<platform::KeyText> key = loop_.NextTypedKey();
  if (!key) return false;
  keys.Push(*key);
  return true;
}

platform::PollResult LoopFrontend::Poll(platform::KeyBuffer& keys,
                                        std::chrono::milliseconds maxWait) {
  // During a replay, the cell arrived at is still held after the last key. The next poll finds no
  // key to type, which ends the replay, and PresentHeld then shows it.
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
  // This comes first because PresentHeld does nothing while the loop is still holding.
  loop_.Reported();
  // A report is somewhere else than the picture: all that led to it is shown.
  ReleaseText(nullptr);
  PresentHeld();
  inner_.Report(reportText);
}

void LoopFrontend::Finish(const platform::Screen& lastScreen) {
  loop_.Reported();
  // The last screen replaces any held one, which would be older.
  held_.reset();
  ReleaseText(nullptr);
  inner_.Finish(lastScreen);
}

}  // namespace modder
