// Where the emulated screen lies in a frontend's view: at fit, or zoomed by whole factors and
// panned. Plain geometry in the view's own pixels (a window's, a canvas's, a terminal's
// picture), so that every frontend zooms by the same rules and each can be tested alone.
#pragma once

namespace modder {

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Rect&) const = default;
};

// View pixels that one screen pixel covers: whole numbers, so that every row (and column) is
// as tall (and wide) as the next.
struct Scale {
  int columns = 0;
  int rows = 0;
  bool operator==(const Scale&) const = default;
};

// The largest zoom, in view pixels per screen column: a 16 x 16 sprite then fills a large
// screen.
inline constexpr int kMaxZoom = 32;
// A pan step (Ctrl+arrow) moves the picture this fraction of the view.
inline constexpr int kPanFraction = 8;

// The screen's frame: its pixels at 4:3, as a PC monitor shows both modes, or square.
Size FrameSize(Size screen, bool squarePixels);

// Rows for `columns` view pixels a column: on a PC monitor a pixel of either mode is 6/5 as
// tall as it is wide (320 x 200 filling 4:3), rounded to the nearest whole.
int RowsFor(int columns, bool squarePixels);
// The zoom of `multiple` columns a pixel.
inline Scale ZoomScale(int multiple, bool squarePixels) {
  return {multiple, RowsFor(multiple, squarePixels)};
}

// The whole scale a picture is fitted at: rows as tall as the view allows, columns as near
// the 4:3 shape as they can be within its width. Nothing (0 x 0) when not even one view pixel
// a screen pixel fits.
Scale FitScale(Size view, Size screen, bool squarePixels);

// The screen fitted into the view, centred with black bars: at FitScale when `wholeRows` and
// a whole scale fits, else the largest 4:3 (or square) frame that fits, evenly or not.
Rect FitRect(Size view, Size screen, bool squarePixels, bool wholeRows);

// The zoom at which a cell of `cell` pixels fills the view: the largest whole multiple up to
// kMaxZoom at which all of it fits, 1 at least.
int FitCellMultiple(Size cell, Size view, bool squarePixels);

// A picture larger than the view along an axis covers it there (no bar on one side); one that
// is not is centred.
Rect KeptInView(Rect picture, Size view);

}  // namespace modder
