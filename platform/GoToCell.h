// Going to cell N as a user would: the frontend types Home, then N Rights, one key per poll,
// so that every cell on the way is shown to the program and its state changes only by keys.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/CellListener.h"
#include "platform/Frontend.h"
#include "platform/Keys.h"
#include "platform/Screen.h"
#include "platform/TextListener.h"

namespace platform {

// The keys still to type on the way to a cell.
class GoToCellKeys {
 public:
  // Plans Home and `target` Rights; a target past the last of `count` cells stops at the
  // last one.
  void Plan(int target, int count);
  bool Pending() const { return home_ || rights_ > 0; }
  // The next key, which must be pending.
  KeyText Next();
  void Cancel() { home_ = false, rights_ = 0; }

 private:
  bool home_ = false;
  int rights_ = 0;
};

// The digits of a go-to prompt as a cell number: nothing for no digits. Numbers too large
// for an int read as the largest, which goes to the last cell just as well.
std::optional<int> CellNumber(std::string_view digits);

// Wraps a frontend to go to cell `target` at start: once the first cell is shown, each poll
// types the next key of the way (before any key of the frontend's own) until none is left;
// the screens drawn meanwhile are not presented, only the one arrived at. A failure report
// ends the typing, so that no key of it answers the report's prompt. The text stream and the
// cells shown go on to the inner frontend when it listens for them.
class StartAtCell final : public Frontend, public TextListener, public CellListener {
 public:
  StartAtCell(std::unique_ptr<Frontend> inner, int target);

  void Present(const Screen& screen) override;
  PollResult Poll(KeyBuffer& keys, std::chrono::milliseconds maxWait) override;
  PollResult PollUntilEvent(KeyBuffer& keys) override;
  bool Interactive() const override { return inner_->Interactive(); }
  std::pair<int, int> StartCursor() const override { return innerText_.StartCursor(); }
  void TextPrinted(std::string_view text, int row, int column) override {
    innerText_.TextPrinted(text, row, column);
  }
  void LineEnded(int row, bool scrolled, bool wrapped) override {
    innerText_.LineEnded(row, scrolled, wrapped);
  }
  void CursorMoved(int row, int column) override { innerText_.CursorMoved(row, column); }
  void ModeChanged(ScreenMode mode) override { innerText_.ModeChanged(mode); }
  void Report(std::string_view reportText) override;
  void Finish(const Screen& lastScreen) override;
  void CellShown(const ShownCell& cell) override;
  void ProblemShown(std::string_view line) override {
    if (innerCells_ != nullptr) innerCells_->ProblemShown(line);
  }

 private:
  // Types the next key when one is due; whether it did.
  bool TypeNext(KeyBuffer& keys);
  void PresentHeld();

  std::unique_ptr<Frontend> inner_;
  TextListener& innerText_;   // the inner frontend, or a listener that hears nothing
  CellListener* innerCells_;  // the inner frontend, or nobody
  int target_;
  bool planned_ = false;
  GoToCellKeys way_;
  std::optional<Screen> held_;  // drawn while keys of the way were due, not yet presented
};

}  // namespace platform
