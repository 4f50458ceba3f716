// The modder's loop, one for every frontend: the go-to prompt and the keys it types, the
// screens held while they are typed (and while a watched file's new run finds its way back to
// the cell), when the modder's keys are the frontend's, the zoom and pan with their limits,
// the pixel inspector and the status line. A frontend turns its native events into the
// actions below and draws what the loop says; the program's state changes only by keys.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/modder/View.h"
#include "platform/CellListener.h"
#include "platform/Keys.h"
#include "platform/Screen.h"

namespace modder {

// The keys still to type on the way to a cell.
class GoToCellKeys {
 public:
  // Plans Home and `target` Rights; a target past the last of `count` cells stops at the
  // last one.
  void Plan(int target, int count);
  bool Pending() const { return home_ || rights_ > 0; }
  // The next key, which must be pending.
  platform::KeyText Next();
  void Cancel() { home_ = false, rights_ = 0; }

 private:
  bool home_ = false;
  int rights_ = 0;
};

// The digits of a go-to prompt as a cell number: nothing for no digits. Numbers too large
// for an int read as the largest, which goes to the last cell just as well.
std::optional<int> CellNumber(std::string_view digits);

// Digits the go-to prompt takes: more than any cell number needs.
inline constexpr std::size_t kPromptDigits = 6;

enum class Action {
  ZoomIn,         // + (or =): one whole multiple, on the cell
  ZoomOut,        // -: one multiple, down to fit
  Fit,            // 0
  FitCell,        // f: the cell filling the view at the largest whole factor
  ToggleKeep,     // z: the view kept, or reset, when the cell changes
  ToggleInspect,  // i: the pixel under the pointer (or the cursor) in the status line
  ToggleStatus,   // s: the status bar drawn in the view, or not
  OpenPrompt,     // Ctrl+G
  Enter,          // the prompt's cell is gone to
  Cancel,         // the prompt closes
  Erase,          // the prompt's last digit goes
};

// Whether the view shows the status bar: as the frontend decides from whether its title can
// be seen, always, or never (--no-status).
enum class StatusBar { Auto, On, Off, Never };

class Loop {
 public:
  explicit Loop(std::string fileName, bool squarePixels = false, bool noStatusBar = false);
  // Whether a screen pixel is as tall as wide in the view (a terminal's picture, which keeps
  // the 4:3 shape itself), rather than 6/5 as tall.
  void SquarePixels(bool square) { squarePixels_ = square; }
  // Whether the arrows move the inspector's cursor while it is on: for a view with no pointer
  // (a terminal); elsewhere they stay the program's.
  void ArrowsMoveCursor(bool move) { arrowsMoveCursor_ = move; }

  // What the program does, as the frontend hears it.
  void CellShown(const platform::ShownCell& cell);
  void ProblemShown(std::string_view line);
  // A screen is presented (or held).
  void ScreenShown(const platform::Screen& screen);
  // A failure report came: the keys are the program's from now on, the view at fit.
  void Reported();

  // The way to cell `target` is typed from now on, as Enter at the prompt types it: over a
  // cell's picture, no report given (whether it will be).
  bool GoTo(int target);
  // Once the first cell of the next run is shown, the way to cell `target` is typed.
  void StartAt(int target);
  // The run ends to start again (a watched file changed): every screen is held from now
  // until the new run is back at the cell shown now (or the one a way was going to).
  void Replay();
  // The next key of the way, when one is due; once none is, the screens held are let go.
  std::optional<platform::KeyText> NextTypedKey();
  // Whether keys of a way are still to be typed: a frontend's poll then returns at once, so
  // that the loop can type the next.
  bool Typing() const { return way_.Pending(); }
  // Whether screens presented now are held back, the one arrived at shown in their place.
  bool Holding() const { return replaying_ || way_.Pending(); }
  // Whether a restart's run is still on its way back to the cell.
  bool Replaying() const { return replaying_; }

  // Whether the modder's keys are the frontend's: while a cell's picture is shown and no
  // failure report has come. At the program's prompts and in text mode every key is the
  // program's. The prompt, once open, takes every key.
  bool KeysOn() const;
  bool PromptOpen() const { return prompt_.has_value(); }
  // Acts on the view of size `view`; whether the action was taken (false: it goes to the
  // program as a key).
  bool Act(Action action, Size view);
  // A digit typed into the open prompt; whether it was taken.
  bool Digit(char digit);
  // A key as the PC's keyboard gives it (a terminal's, a window's press): the modder's when it is
  // one of the actions' (+ = - 0 f z i s, Ctrl+G, Ctrl+arrows; the prompt's digits, Enter, Esc and
  // Backspace; the arrows while the inspector is on, where they move its cursor). Whether it was
  // taken from the program.
  bool Key(const platform::KeyText& typed, Size view);
  // Zooms `steps` whole multiples around the view point (x, y), which stays over the same
  // screen point (the wheel).
  bool ZoomAround(int steps, int x, int y, Size view);
  // Moves a zoomed picture `dx`, `dy` view pixels (a drag); whether it moved.
  bool PanBy(int dx, int dy, Size view);
  // A pan step: `dx`, `dy` of -1, 0, 1, a kPanFraction of the view each (Ctrl+arrows).
  bool PanStep(int dx, int dy, Size view);
  bool Zoomed() const;
  bool Kept() const { return keep_; }
  // z: whether the view is kept when the cell changes, now the opposite; whether it was
  // taken (over a picture).
  bool ToggleKeep();

  // Where the whole screen lies in the view.
  Rect Placement(Size view) const;
  // The view pixels a screen pixel covers where Placement is whole; 0 x 0 where it is not.
  Scale ScaleShown(Size view) const;

  // The pointer over view point (x, y), or off the view (nothing); whether the status changed.
  bool PointAt(std::optional<std::pair<int, int>> point, Size view);
  // The inspector's cursor moved (`dx`, `dy` screen pixels), for a view with no pointer.
  bool MoveCursor(int dx, int dy);
  bool Inspecting() const { return inspect_; }
  // The screen pixel inspected, while the inspector is on and one is.
  std::optional<std::pair<int, int>> Inspected() const;

  // The status line: the cell shown, a problem, the prompt, or the pixel inspected. While a
  // way is typed, the line from before it.
  std::string Status() const;
  // Whether the frontend's title can be seen (a window with a title bar, not fullscreen):
  // where it cannot, the status bar is drawn unless the user said otherwise.
  void TitleSeen(bool seen) { titleSeen_ = seen; }
  // Whether the view draws the status bar.
  bool StatusBarShown() const;

  const std::optional<platform::ShownCell>& Cell() const { return cell_; }

 private:
  std::string LiveStatus() const;
  // The line of `cell`, or of `problem` while there is one.
  std::string CellLine(const std::optional<platform::ShownCell>& cell,
                       const std::string& problem) const;
  // Keeps what the status line says now, for while a way is typed.
  void Hold();
  // The cell's drawn pixels on the screen: where zoom keeps the view.
  Rect CellRect() const;
  Scale Fit(Size view) const;
  void ZoomTo(std::optional<int> multiple, Size view);
  // The centre clamped so that the zoomed picture keeps covering the view.
  void Keep(Size view);
  void ResetView() { zoom_.reset(); }
  void Plan(int target, int count);

  std::string fileName_;
  bool squarePixels_;
  StatusBar statusBar_;
  bool titleSeen_ = true;
  bool arrowsMoveCursor_ = false;
  std::optional<platform::ShownCell> cell_;
  int lastIndex_ = -1;  // the cell arrived at (not one passed on a way)
  std::string problem_;
  bool reported_ = false;
  platform::ScreenMode mode_ = platform::ScreenMode::Text;
  Size screen_{640, 400};
  std::optional<platform::Screen> shown_;  // the last screen, for the inspector's colours

  std::optional<std::string> prompt_;
  GoToCellKeys way_;
  std::optional<int> target_;  // to go to once the next run's first cell is shown
  int goal_ = 0;               // where the way being typed leads
  bool replaying_ = false;
  std::optional<platform::ShownCell> heldCell_;  // what the status line said before the way
  std::string heldProblem_;

  std::optional<int> zoom_;           // the multiple above fit, or fit
  double centreX_ = 0, centreY_ = 0;  // the screen point at the view's centre when zoomed
  bool keep_ = false;

  bool inspect_ = false;
  std::optional<std::pair<int, int>> pointed_;  // the screen pixel inspected
};

}  // namespace modder
