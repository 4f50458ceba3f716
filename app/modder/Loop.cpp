// The modder's loop: its state, and the rules of when each of its keys applies.
#include "app/modder/Loop.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "app/modder/ReadOut.h"

namespace modder {

// Home comes first so that the Rights count from cell 0, whatever cell is shown. Target 7 of 5
// cells gives Home and 4 Rights, ending on cell 4; a count of 0 gives Home alone.
void GoToCellKeys::Plan(int target, int count) {
  home_ = true;
  rights_ = std::clamp(target, 0, std::max(count - 1, 0));
}

platform::KeyText GoToCellKeys::Next() {
  if (home_) {
    home_ = false;
    return platform::key::Home;
  }
  --rights_;
  return platform::key::Right;
}

// "12" gives 12, "12x" gives nothing because the whole text must be read, and "99999999999" gives
// the largest int, which Plan then clamps to the last cell.
std::optional<int> CellNumber(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  int value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error == std::errc::result_out_of_range) return std::numeric_limits<int>::max();
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

Loop::Loop(std::string fileName, bool squarePixels, bool noStatusBar)
    : fileName_(std::move(fileName)),
      squarePixels_(squarePixels),
      statusBar_(noStatusBar ? StatusBar::Never : StatusBar::Auto) {}

// A waiting target is planned here because only now is the new run's cell count known.
// GoToCellKeys::Next takes a Right off before handing it out, so nothing is pending when the way's
// last cell is shown: going from cell 5 to cell 2, the cells shown after Home and the first Right
// return early, and the one after the second Right counts as the arrival.
void Loop::CellShown(const platform::ShownCell& cell) {
  cell_ = cell;
  if (target_) {
    Plan(*target_, cell.count);
    target_.reset();
  }
  // Cells passed on the way are not arrived at: the view is the one of the cell it ends at.
  if (way_.Pending()) return;
  // Comparing with the cell last arrived at, not the one last shown, lets a restart that comes
  // back to the same cell keep its zoom.
  if (cell.index != lastIndex_ && !keep_) ResetView();
  lastIndex_ = cell.index;
  pointed_.reset();
}

void Loop::ProblemShown(std::string_view line) {
  problem_ = line;
}

// The screen is copied because LiveStatus reads its pixels later, whenever the status line is
// asked for.
void Loop::ScreenShown(const platform::Screen& screen) {
  mode_ = screen.Mode();
  screen_ = {screen.Width(), screen.Height()};
  shown_ = screen;
}

// Cancelling the way and the replay makes Holding false, so that held screens can be let go.
// KeysOn then stays false until Replay clears reported_.
void Loop::Reported() {
  reported_ = true;
  way_.Cancel();
  target_.reset();
  replaying_ = false;
  prompt_.reset();
  ResetView();
}

bool Loop::GoTo(int target) {
  if (!KeysOn()) return false;
  Hold();
  Plan(target, cell_->count);
  return true;
}

void Loop::StartAt(int target) {
  target_ = target;
}

void Loop::Replay() {
  // A way still being typed keeps its goal, and so does a run not yet back.
  if (way_.Pending()) {
    target_ = goal_;
    way_.Cancel();
  } else if (!target_ && lastIndex_ > 0) {
    // Cell 0 needs no way, as a new run opens on it, and -1 means that no cell was arrived at yet.
    target_ = lastIndex_;
  }
  // Hold has to copy the cell before it is reset below. When one restart overtakes another, the
  // line held for the first one stays.
  if (!Holding()) Hold();
  replaying_ = true;
  reported_ = false;
  prompt_.reset();
  cell_.reset();
}

// The clamp is the one in GoToCellKeys::Plan, so a restart in the middle of a way aims at the cell
// the way would have reached.
void Loop::Plan(int target, int count) {
  way_.Plan(target, count);
  goal_ = std::clamp(target, 0, std::max(count - 1, 0));
}

// The first call that finds no key left also ends a replay. The browser shows its first cell
// before it polls, so a way planned by CellShown is already pending by then.
std::optional<platform::KeyText> Loop::NextTypedKey() {
  if (way_.Pending()) return way_.Next();
  replaying_ = false;
  return std::nullopt;
}

bool Loop::KeysOn() const {
  return cell_ && cell_->drawn && !reported_ && mode_ == platform::ScreenMode::Graphics;
}

// zoom_ may stay set while the keys are off, as in text mode; the picture is then placed at fit,
// and the zoom applies again once they are back.
bool Loop::Zoomed() const {
  return zoom_.has_value() && KeysOn();
}

// Without a usable cell size the whole screen stands in for the cell. A cell 800 wide on a 640
// wide screen is cut to 640, so pixels inside the rectangle are also on the screen.
Rect Loop::CellRect() const {
  if (!cell_ || cell_->width <= 0 || cell_->height <= 0)
    return {0, 0, screen_.width, screen_.height};
  return {0, 0, std::min(cell_->width, screen_.width), std::min(cell_->height, screen_.height)};
}

Scale Loop::Fit(Size view) const {
  return FitScale(view, screen_, squarePixels_);
}

// When zoomed, the screen point (centreX_, centreY_) lands in the middle of the view. In a view
// 1280 wide at 3 columns per pixel, centre 320 puts the left edge at 640 - 960 = -320, before
// KeptInView moves the picture if it must.
Rect Loop::Placement(Size view) const {
  const bool wholeRows = mode_ == platform::ScreenMode::Graphics;
  if (!Zoomed()) return FitRect(view, screen_, squarePixels_, wholeRows);
  const Scale scale = ZoomScale(*zoom_, squarePixels_);
  const Rect picture{static_cast<int>(std::lround(view.width / 2.0 - centreX_ * scale.columns)),
                     static_cast<int>(std::lround(view.height / 2.0 - centreY_ * scale.rows)),
                     screen_.width * scale.columns, screen_.height * scale.rows};
  return KeptInView(picture, view);
}

Scale Loop::ScaleShown(Size view) const {
  if (Zoomed()) return ZoomScale(*zoom_, squarePixels_);
  if (mode_ != platform::ScreenMode::Graphics) return {};
  return Fit(view);
}

// Reads the centre back from the corrected placement, so that panning past an edge doesn't pile up
// and have to be undone on the way back. Callers make sure KeysOn holds; otherwise Placement would
// answer with the fit rectangle, which doesn't belong to this scale.
void Loop::Keep(Size view) {
  if (!zoom_) return;
  const Scale scale = ZoomScale(*zoom_, squarePixels_);
  const Rect kept = Placement(view);
  centreX_ = (view.width / 2.0 - kept.x) / scale.columns;
  centreY_ = (view.height / 2.0 - kept.y) / scale.rows;
}

// A multiple no larger than fit means fit itself: with 2 columns at fit, zooming out from 3 clears
// zoom_. The centre must be set before the call, since Keep corrects it at the end.
void Loop::ZoomTo(std::optional<int> multiple, Size view) {
  const Scale fit = Fit(view);
  if (multiple && *multiple <= fit.columns) multiple.reset();
  if (multiple) multiple = std::min(*multiple, kMaxZoom);
  zoom_ = multiple;
  Keep(view);
}

bool Loop::Act(Action action, Size view) {
  // The open prompt is handled before KeysOn is asked, so its keys don't leak to the program.
  // Enter on an empty prompt just closes it.
  if (prompt_) {
    switch (action) {
      case Action::Enter: {
        const std::optional<int> target = CellNumber(*prompt_);
        prompt_.reset();
        if (target && cell_) {
          Hold();
          Plan(*target, cell_->count);
        }
        return true;
      }
      case Action::Cancel:
        prompt_.reset();
        return true;
      case Action::Erase:
        if (!prompt_->empty()) prompt_->pop_back();
        return true;
      default:
        return true;  // the prompt takes every key while it is open
    }
  }
  if (!KeysOn()) return false;
  const Rect cell = CellRect();
  const Scale fit = Fit(view);
  // Steps count from what is on view: at fit with 2 columns, zooming in asks for 3.
  const int shown = zoom_ ? *zoom_ : fit.columns;
  switch (action) {
    case Action::ZoomIn:
    case Action::ZoomOut: {
      const int multiple = std::clamp(shown + (action == Action::ZoomIn ? 1 : -1), 0, kMaxZoom);
      if (!zoom_) {
        // From fit the view starts on the cell.
        centreX_ = cell.x + cell.width / 2.0;
        centreY_ = cell.y + cell.height / 2.0;
      }
      const Scale scale = ZoomScale(multiple, squarePixels_);
      // The cell whole in the view: centred on it; a larger one keeps the part looked at.
      if (cell.width * scale.columns <= view.width)
        centreX_ = cell.x + cell.width / 2.0;
      else
        centreX_ = std::clamp(centreX_, view.width / 2.0 / scale.columns,
                              cell.x + cell.width - view.width / 2.0 / scale.columns);
      // Height is judged apart from width, so a wide, low cell can be centred on one axis and
      // clamped on the other. For 400 rows at scale 3 in a view 960 high, the centre stays within
      // 160 to 240. Clamping only a cell larger than the view keeps the lower limit below the
      // upper one, as std::clamp requires.
      if (cell.height * scale.rows <= view.height)
        centreY_ = cell.y + cell.height / 2.0;
      else
        centreY_ = std::clamp(centreY_, view.height / 2.0 / scale.rows,
                              cell.y + cell.height - view.height / 2.0 / scale.rows);
      ZoomTo(multiple, view);
      return true;
    }
    case Action::Fit:
      ResetView();
      return true;
    case Action::FitCell: {
      const int multiple = FitCellMultiple({cell.width, cell.height}, view, squarePixels_);
      centreX_ = cell.x + cell.width / 2.0;
      centreY_ = cell.y + cell.height / 2.0;
      ZoomTo(multiple, view);
      return true;
    }
    case Action::ToggleKeep:
      return ToggleKeep();
    case Action::ToggleInspect:
      inspect_ = !inspect_;
      if (!inspect_) pointed_.reset();
      return true;
    case Action::ToggleStatus:
      if (statusBar_ == StatusBar::Never) return false;
      // The switch starts from what is visible, so the first press always changes something. It
      // leaves Auto for good, and TitleSeen no longer matters after it.
      statusBar_ = StatusBarShown() ? StatusBar::Off : StatusBar::On;
      return true;
    case Action::OpenPrompt:
      prompt_ = std::string();
      return true;
    case Action::Enter:
    case Action::Cancel:
    case Action::Erase:
      return false;
  }
  return false;
}

bool Loop::ToggleKeep() {
  if (!KeysOn()) return false;
  keep_ = !keep_;
  return true;
}

// A seventh digit or another character is dropped but still reported as taken, which keeps it from
// the program.
bool Loop::Digit(char digit) {
  if (!prompt_) return false;
  if (digit >= '0' && digit <= '9' && prompt_->size() < kPromptDigits) *prompt_ += digit;
  return true;
}

bool Loop::Key(const platform::KeyText& typed, Size view) {
  using pc::Key;
  using pc::Modifier;
  // The prompt comes first, so Esc closes it instead of leaving the browser, and longer key texts
  // such as arrows are swallowed.
  if (prompt_) {
    if (typed == platform::key::Enter) return Act(Action::Enter, view);
    if (typed == platform::key::Esc) return Act(Action::Cancel, view);
    if (typed == platform::key::Backspace) return Act(Action::Erase, view);
    return typed.size() == 1 ? Digit(typed[0]) : true;
  }
  if (!KeysOn()) return false;
  static const std::pair<platform::KeyText, Action> kActions[] = {
      {"+", Action::ZoomIn},
      {"=", Action::ZoomIn},
      {"-", Action::ZoomOut},
      {"0", Action::Fit},
      {"f", Action::FitCell},
      {"z", Action::ToggleKeep},
      {"i", Action::ToggleInspect},
      {"s", Action::ToggleStatus},
      {platform::TextOf(Key::G, Modifier::Ctrl), Action::OpenPrompt},
  };
  for (const auto& [text, action] : kActions)
    if (typed == text) return Act(action, view);
  static const struct {
    Key key;
    int dx, dy;
  } kArrows[] = {{Key::Left, -1, 0}, {Key::Right, 1, 0}, {Key::Up, 0, -1}, {Key::Down, 0, 1}};
  // Plain arrows are taken only for the inspector's cursor; otherwise Left and Right reach the
  // browser and change the cell. Ctrl+arrows at fit are refused by PanBy and go to the program
  // too.
  for (const auto& arrow : kArrows) {
    if (typed == platform::TextOf(arrow.key, Modifier::Ctrl))
      return PanStep(arrow.dx, arrow.dy, view);
    if (inspect_ && arrowsMoveCursor_ && typed == platform::TextOf(arrow.key))
      return MoveCursor(arrow.dx, arrow.dy);
  }
  return false;
}

bool Loop::ZoomAround(int steps, int x, int y, Size view) {
  if (prompt_ || !KeysOn()) return false;
  // The old placement and scale are read before the centre changes, as they tell which screen
  // point lies under (x, y). With the left edge at -320 and scale 3, x = 100 is column 140; at
  // scale 4 in a view 1280 wide the new centre is 140 + 540 / 4 = 275, which puts column 140 at
  // 100 again.
  const Rect before = Placement(view);
  if (before.width <= 0 || before.height <= 0) return false;  // a view of no size
  const Scale was = ScaleShown(view);
  const int shown = zoom_ ? *zoom_ : Fit(view).columns;
  const int multiple = std::clamp(shown + steps, 0, kMaxZoom);
  const Scale scale = ZoomScale(multiple, squarePixels_);
  // The screen point under (x, y) stays under it.
  const double pointX = was.columns > 0 ? (x - before.x) / static_cast<double>(was.columns)
                                        : (x - before.x) * screen_.width / double(before.width);
  // Where fit has no whole scale, the point is found from its share of the picture's size instead.
  const double pointY = was.rows > 0 ? (y - before.y) / static_cast<double>(was.rows)
                                     : (y - before.y) * screen_.height / double(before.height);
  centreX_ = pointX + (view.width / 2.0 - x) / scale.columns;
  centreY_ = pointY + (view.height / 2.0 - y) / scale.rows;
  ZoomTo(multiple, view);
  return true;
}

// The centre moves against the picture: a drag of 30 to the right at 3 columns per pixel takes 10
// off centreX_.
bool Loop::PanBy(int dx, int dy, Size view) {
  if (prompt_ || !Zoomed()) return false;
  const Scale scale = ZoomScale(*zoom_, squarePixels_);
  centreX_ -= static_cast<double>(dx) / scale.columns;
  centreY_ -= static_cast<double>(dy) / scale.rows;
  Keep(view);
  return true;
}

bool Loop::PanStep(int dx, int dy, Size view) {
  // Ctrl+arrows move the view; the picture goes the other way.
  return PanBy(-dx * std::max(1, view.width / kPanFraction),
               -dy * std::max(1, view.height / kPanFraction), view);
}

bool Loop::PointAt(std::optional<std::pair<int, int>> point, Size view) {
  if (!inspect_) return false;
  std::optional<std::pair<int, int>> pixel;
  if (point && KeysOn()) {
    const Rect picture = Placement(view);
    // Points left of or above the picture are ruled out before dividing, because integer division
    // rounds toward zero and would turn a point just outside into pixel 0.
    if (picture.width > 0 && picture.height > 0 && point->first >= picture.x &&
        point->second >= picture.y) {
      const int x = static_cast<int>(static_cast<long long>(point->first - picture.x) *
                                     screen_.width / picture.width);
      const int y = static_cast<int>(static_cast<long long>(point->second - picture.y) *
                                     screen_.height / picture.height);
      const Rect cell = CellRect();
      if (x < cell.width && y < cell.height) pixel = std::pair{x, y};
    }
  }
  if (pixel == pointed_) return false;
  pointed_ = pixel;
  return true;
}

// With nothing pointed at, the cursor starts from (0, 0), so a first Right goes to (1, 0). At the
// cell's edge it stays put, and the key still counts as taken.
bool Loop::MoveCursor(int dx, int dy) {
  if (!inspect_ || !KeysOn()) return false;
  const Rect cell = CellRect();
  const auto [x, y] = pointed_.value_or(std::pair{0, 0});
  pointed_ = std::pair{std::clamp(x + dx, 0, std::max(cell.width - 1, 0)),
                       std::clamp(y + dy, 0, std::max(cell.height - 1, 0))};
  return true;
}

std::optional<std::pair<int, int>> Loop::Inspected() const {
  if (!inspect_ || !KeysOn()) return std::nullopt;
  return pointed_;
}

void Loop::Hold() {
  heldCell_ = cell_;
  heldProblem_ = problem_;
}

std::string Loop::CellLine(const std::optional<platform::ShownCell>& cell,
                           const std::string& problem) const {
  if (!problem.empty()) return platform::ProblemLine(fileName_, problem);
  std::string line = cell ? platform::StatusLine(*cell) : platform::StatusLine(fileName_);
  if (cell && keep_) line += " \u00b7 view kept";
  return line;
}

std::string Loop::LiveStatus() const {
  if (prompt_) return platform::GoToPromptLine(fileName_, *prompt_);
  if (!problem_.empty()) return platform::ProblemLine(fileName_, problem_);
  // A pixel from Inspected implies KeysOn, so cell_ is set here. Pixels are stored row by row: (5,
  // 2) on a 640 wide screen is entry 1285.
  if (const auto pixel = Inspected(); pixel && shown_) {
    const auto [x, y] = *pixel;
    const int index = shown_->Pixels()[static_cast<std::size_t>(y) * shown_->Width() + x];
    return platform::ProblemLine(fileName_,
                                 "cell " + std::to_string(cell_->index) + ": " +
                                     PixelReadOut(x, y, index, cell_->offset, cell_->width / 2));
  }
  return CellLine(cell_, problem_);
}

std::string Loop::Status() const {
  return Holding() ? CellLine(heldCell_, heldProblem_) : LiveStatus();
}

bool Loop::StatusBarShown() const {
  switch (statusBar_) {
    case StatusBar::Auto:
      return !titleSeen_;
    case StatusBar::On:
      return true;
    case StatusBar::Off:
    case StatusBar::Never:
      return false;
  }
  return false;
}

}  // namespace modder
