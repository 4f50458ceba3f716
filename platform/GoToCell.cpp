// Typing the way to a cell.
#include "platform/GoToCell.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace platform {

void GoToCellKeys::Plan(int target, int count) {
  home_ = true;
  // Home counts as cell 0, so the last of 5 cells is 4 Rights away and a target of 9 becomes 4.
  // The inner max keeps the upper bound at 0 for an empty count, as std::clamp needs bounds in
  // order.
  rights_ = std::clamp(target, 0, std::max(count - 1, 0));
}

KeyText GoToCellKeys::Next() {
  if (home_) {
    home_ = false;
    return key::Home;
  }
  --rights_;
  return key::Right;
}

std::optional<int> CellNumber(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  int value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error == std::errc::result_out_of_range) return std::numeric_limits<int>::max();
  // For "12x" the conversion yields 12 but stops before the x, so the end check refuses the text.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

namespace {

TextListener nobody;

}  // namespace

StartAtCell::StartAtCell(std::unique_ptr<Frontend> inner, int target)
    : inner_(std::move(inner)),
      innerText_([this]() -> TextListener& {
        // inner_ is declared before innerText_ and so is already set here.
        auto* text = dynamic_cast<TextListener*>(inner_.get());
        return text != nullptr ? *text : nobody;
      }()),
      innerCells_(dynamic_cast<CellListener*>(inner_.get())),
      target_(target) {}

void StartAtCell::CellShown(const ShownCell& cell) {
  // The count is first known here. Planning again at a later cell would send the way back to Home.
  if (!planned_) {
    planned_ = true;
    way_.Plan(target_, cell.count);
  }
  if (innerCells_ != nullptr) innerCells_->CellShown(cell);
}

void StartAtCell::Present(const Screen& screen) {
  if (way_.Pending()) {
    // A copy, since the screen is only borrowed for the call; a later one drawn on the way
    // replaces it.
    held_ = screen;
    return;
  }
  // A screen held from the way is older than this one.
  held_.reset();
  inner_->Present(screen);
}

void StartAtCell::PresentHeld() {
  // This matters when the last key of the way led to no new Present: the held screen is then shown
  // at the next poll.
  if (!held_ || way_.Pending()) return;
  inner_->Present(*held_);
  held_.reset();
}

bool StartAtCell::TypeNext(KeyBuffer& keys) {
  // Waiting for an empty buffer also means Push cannot drop the key that Next has already taken
  // off the way.
  if (!way_.Pending() || !keys.Empty()) return false;
  keys.Push(way_.Next());
  return true;
}

PollResult StartAtCell::Poll(KeyBuffer& keys, std::chrono::milliseconds maxWait) {
  if (TypeNext(keys)) return PollResult::Continue;
  PresentHeld();
  return inner_->Poll(keys, maxWait);
}

PollResult StartAtCell::PollUntilEvent(KeyBuffer& keys) {
  if (TypeNext(keys)) return PollResult::Continue;
  PresentHeld();
  return inner_->PollUntilEvent(keys);
}

void StartAtCell::Report(std::string_view reportText) {
  // Cancelling comes first, because PresentHeld does nothing while keys are pending.
  way_.Cancel();
  PresentHeld();
  inner_->Report(reportText);
}

void StartAtCell::Finish(const Screen& lastScreen) {
  way_.Cancel();
  held_.reset();
  inner_->Finish(lastScreen);
}

}  // namespace platform
