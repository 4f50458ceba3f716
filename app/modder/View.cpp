// Fitting and zooming by whole factors.
#include "app/modder/View.h"

#include <algorithm>

#include "pc/Display.h"

namespace modder {

Size FrameSize(Size screen, bool squarePixels) {
  if (squarePixels) return screen;
  // The height follows from the width alone, so the screen's own height plays no part: 320 x 200
  // becomes 320 x 240. Multiplying before dividing keeps the ratio from truncating to 0.
  return {screen.width, screen.width * pc::kFrameHeight / pc::kFrameWidth};
}

int RowsFor(int columns, bool squarePixels) {
  if (squarePixels) return columns;
  // Adding 5 before dividing by 10 rounds to nearest: 3 columns give 41 / 10 = 4 rows.
  return std::max(1, (12 * columns + 5) / 10);
}

namespace {

// Columns for `rows` view pixels a row, the other way round.
int ColumnsFor(int rows, bool squarePixels) {
  if (squarePixels) return rows;
  return std::max(1, (10 * rows + 6) / 12);
}

}  // namespace

Scale FitScale(Size view, Size screen, bool squarePixels) {
  if (screen.width <= 0 || screen.height <= 0) return {};
  const int widest = view.width / screen.width;
  if (widest < 1) return {};
  // Tallest first, so the first shape accepted wins. A 1000 x 1000 view of 320 x 200 allows 3
  // columns: 5 rows exceed RowsFor(3) = 4 and are refused, then 4 rows give {3, 4}.
  for (int rows = view.height / screen.height; rows >= 1; --rows) {
    const int columns = std::min(widest, ColumnsFor(rows, squarePixels));
    // Pixels taller than the frame's shape are no fit (the width cut the columns): fewer rows.
    if (rows <= RowsFor(columns, squarePixels)) return {columns, rows};
  }
  return {};
}

Rect FitRect(Size view, Size screen, bool squarePixels, bool wholeRows) {
  Size picture;
  // Zero columns, whether unasked for or not fitting, lead to the frame below.
  const Scale fit = wholeRows ? FitScale(view, screen, squarePixels) : Scale{};
  if (fit.columns > 0) {
    picture = {screen.width * fit.columns, screen.height * fit.rows};
  } else {
    const Size frame = FrameSize(screen, squarePixels);
    const int multiple = std::min(view.width / frame.width, view.height / frame.height);
    if (multiple >= 1) {
      picture = {frame.width * multiple, frame.height * multiple};
    } else if (static_cast<long long>(view.width) * frame.height <=
               static_cast<long long>(view.height) * frame.width) {
      // Width is the tighter side: a 320 x 240 frame in a 300 x 400 view becomes 300 x 225.
      picture = {view.width, std::max(1, view.width * frame.height / frame.width)};
    } else {
      picture = {std::max(1, view.height * frame.width / frame.height), view.height};
    }
  }
  return {(view.width - picture.width) / 2, (view.height - picture.height) / 2, picture.width,
          picture.height};
}

int FitCellMultiple(Size cell, Size view, bool squarePixels) {
  int multiple = 1;
  while (multiple < kMaxZoom) {
    // Only the next multiple is tested, so 1 is returned even for a cell too large at that zoom.
    const Scale next = ZoomScale(multiple + 1, squarePixels);
    if (cell.width * next.columns > view.width || cell.height * next.rows > view.height) break;
    ++multiple;
  }
  return multiple;
}

Rect KeptInView(Rect picture, Size view) {
  auto keep = [](int at, int length, int room) {
    // The clamp's bounds are in order only because length > room: 640 in 500 keeps `at` within
    // -140 to 0.
    return length > room ? std::clamp(at, room - length, 0) : (room - length) / 2;
  };
  picture.x = keep(picture.x, picture.width, view.width);
  picture.y = keep(picture.y, picture.height, view.height);
  return picture;
}

}  // namespace modder
