// Picture placement and nearest-neighbour scaling into a window surface.
#include "frontends/window/Layout.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "pc/Display.h"

namespace window {

namespace {

// Places the picture in the window and paints it there. FrameSize gives the shape that one
// multiple of the screen takes, and the functions that size, fit and zoom the picture work in
// multiples of it. The rectangle they yield may reach beyond the window, so drawing clips it to
// the surface. DrawScaled picks the pixel size once and hands over to a Draw built for that size,
// which paints black around the picture and scales by nearest neighbour.
constexpr Size kGraphicsScreen{pc::kGraphicsWidth, pc::kGraphicsHeight};

// memcpy rather than a cast to a wider type, since a pixel of three bytes need not start at an
// aligned address.
template <int kBytes>
void Put(std::uint8_t* at, std::uint32_t value) {
  std::memcpy(at, &value, kBytes);  // the low bytes: the pixel in native order
}

template <int kBytes>
void FillSpan(std::uint8_t* row, int count, std::uint32_t value) {
  for (int i = 0; i < count; ++i) Put<kBytes>(row + i * kBytes, value);
}

// A screen pixel and how many surface pixels side by side show it.
struct Run {
  int sourceX;
  int count;
};

// The runs' counts add up to the width of the visible span, so exactly that many pixels are
// written. The mask keeps the index within the four palette entries.
template <int kBytes>
void ExpandRow(const std::uint8_t* source, const std::vector<Run>& runs,
               const std::array<std::uint32_t, 4>& palette, std::uint8_t* row) {
  for (const Run& run : runs) {
    const std::uint32_t value = palette[source[run.sourceX] & 3];
    for (int i = 0; i < run.count; ++i, row += kBytes) Put<kBytes>(row, value);
  }
}

template <int kBytes>
void Draw(const platform::Screen& screen, const SurfaceColours& colours, Rect picture,
          const Surface& surface) {
  // Clamping the far edge from the near one keeps the span from turning negative: a picture wholly
  // outside the surface gives an empty one, and the black fills cover everything.
  const int top = std::clamp(picture.y, 0, surface.height);
  const int bottom = std::clamp(picture.y + picture.height, top, surface.height);
  const int left = std::clamp(picture.x, 0, surface.width);
  const int right = std::clamp(picture.x + picture.width, left, surface.width);
  auto rowAt = [&](int y) { return surface.pixels + y * surface.pitch; };

  for (int y = 0; y < top; ++y) FillSpan<kBytes>(rowAt(y), surface.width, colours.black);
  for (int y = bottom; y < surface.height; ++y)
    FillSpan<kBytes>(rowAt(y), surface.width, colours.black);

  // Each surface pixel shows the screen pixel whose area holds its centre.
  std::vector<Run> runs;
  // Worked out once for all rows, and only for visible columns. Doubling both sides puts the
  // sample at the pixel's centre without fractions: 2 screen pixels over a width of 5 give sources
  // 0, 0, 1, 1, 1, hence runs of 2 and 3. The result stays below the screen's width.
  for (int x = left; x < right; ++x) {
    const int sourceX =
        static_cast<int>((2LL * (x - picture.x) + 1) * screen.Width() / (2LL * picture.width));
    if (!runs.empty() && runs.back().sourceX == sourceX)
      ++runs.back().count;
    else
      runs.push_back({sourceX, 1});
  }
  const std::size_t spanBytes = static_cast<std::size_t>(right - left) * kBytes;

  // No source row is -1, so the first visible row is always expanded and the copy below never
  // reads above the picture.
  int previousY = -1;
  for (int y = top; y < bottom; ++y) {
    std::uint8_t* row = rowAt(y);
    FillSpan<kBytes>(row, left, colours.black);
    FillSpan<kBytes>(row + right * kBytes, surface.width - right, colours.black);
    const int sourceY =
        static_cast<int>((2LL * (y - picture.y) + 1) * screen.Height() / (2LL * picture.height));
    std::uint8_t* span = row + left * kBytes;
    if (sourceY == previousY) {
      // The row above is already painted with the same source row, so rows must be drawn from top
      // to bottom.
      std::memcpy(span, rowAt(y - 1) + left * kBytes, spanBytes);
    } else {
      ExpandRow<kBytes>(&screen.Pixels()[static_cast<std::size_t>(sourceY) * screen.Width()], runs,
                        colours.palette, span);
      previousY = sourceY;
    }
  }
}

}  // namespace

// The width stays as it is and only the height is stretched; multiplying before dividing keeps the
// precision.
Size FrameSize(Size screen, bool squarePixels) {
  if (squarePixels) return screen;
  return {screen.width, screen.width * pc::kFrameHeight / pc::kFrameWidth};
}

Size InitialWindowSize(int scale, bool squarePixels) {
  const Size frame = FrameSize(kGraphicsScreen, squarePixels);
  scale = std::max(scale, 1);
  return {frame.width * scale, frame.height * scale};
}

// The largest whole multiple that fits, centred. With a 320 x 240 frame, a 1000 x 700 window gives
// min(3, 2) = 2, so 640 x 480 at (180, 110). A window smaller than the frame gets a fractional fit
// instead: 300 x 300 gives 300 x 225, at least one pixel each way.
Rect PictureRect(Size window, Size screen, bool squarePixels) {
  const Size frame = FrameSize(screen, squarePixels);
  const int multiple = std::min(window.width / frame.width, window.height / frame.height);
  Size picture;
  if (multiple >= 1) {
    picture = {frame.width * multiple, frame.height * multiple};
  } else if (static_cast<long long>(window.width) * frame.height <=
             static_cast<long long>(window.height) * frame.width) {
    picture = {window.width, std::max(1, window.width * frame.height / frame.width)};
  } else {
    picture = {std::max(1, window.height * frame.width / frame.height), window.height};
  }
  return {(window.width - picture.width) / 2, (window.height - picture.height) / 2, picture.width,
          picture.height};
}

// 0 means that not even the frame at its own size fits.
int FitMultiple(Size window, Size screen, bool squarePixels) {
  const Size frame = FrameSize(screen, squarePixels);
  return std::max(0, std::min(window.width / frame.width, window.height / frame.height));
}

// Each axis on its own: a longer picture may slide but uncovers no gap at either edge, a shorter
// one is centred. A length of 640 in a room of 400 keeps its start between -240 and 0.
Rect KeptInWindow(Rect picture, Size window) {
  auto keep = [](int at, int length, int room) {
    return length > room ? std::clamp(at, room - length, 0) : (room - length) / 2;
  };
  picture.x = keep(picture.x, picture.width, window.width);
  picture.y = keep(picture.y, picture.height, window.height);
  return picture;
}

Rect ZoomedAround(Rect current, int multiple, Size screen, bool squarePixels, int anchorX,
                  int anchorY, Size window) {
  const Size frame = FrameSize(screen, squarePixels);
  Rect zoomed{0, 0, frame.width * multiple, frame.height * multiple};
  // The anchor's place in the picture, as a fraction of its size, is kept.
  auto place = [](int anchor, int at, int from, int to) {
    if (from <= 0) return anchor - to / 2;
    // With the anchor at 100, the picture at 20 and its size going from 320 to 640, the offset of
    // 80 becomes 160 and the new start is -60.
    return anchor - static_cast<int>(static_cast<long long>(anchor - at) * to / from);
  };
  zoomed.x = place(anchorX, current.x, current.width, zoomed.width);
  zoomed.y = place(anchorY, current.y, current.height, zoomed.height);
  // Keeping the picture in the window comes last, so near an edge the point under the anchor may
  // shift.
  return KeptInWindow(zoomed, window);
}

void DrawScaled(const platform::Screen& screen, const SurfaceColours& colours, Rect picture,
                const Surface& surface) {
  // An empty picture leaves the surface untouched, not blackened; the return also spares Draw a
  // division by zero.
  if (surface.width <= 0 || surface.height <= 0 || picture.width <= 0 || picture.height <= 0)
    return;
  switch (surface.bytesPerPixel) {
    case 1:
      return Draw<1>(screen, colours, picture, surface);
    case 2:
      return Draw<2>(screen, colours, picture, surface);
    case 3:
      return Draw<3>(screen, colours, picture, surface);
    default:
      return Draw<4>(screen, colours, picture, surface);
  }
}

}  // namespace window
