// Where the emulated screen goes in the window, and the nearest-neighbour scaler that puts it
// there. Plain memory in and out, so that both can be tested without a display.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/Screen.h"

namespace window {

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

// The screen's frame: its pixels at 4:3, as a PC monitor shows both modes, or square.
Size FrameSize(Size screen, bool squarePixels);

// The window's size when it opens: `scale` times the graphics screen's frame.
Size InitialWindowSize(int scale, bool squarePixels);

// The picture's place in a window: the largest whole multiple of the frame that fits,
// centred, black bars around it; only a window smaller than the frame gets a fraction.
Rect PictureRect(Size window, Size screen, bool squarePixels);

// The multiple PictureRect shows the frame at: 0 when the window is smaller than the frame.
int FitMultiple(Size window, Size screen, bool squarePixels);

// A picture larger than the window along an axis covers it there (no bar on one side);
// one that is not is centred, as PictureRect centres it.
Rect KeptInWindow(Rect picture, Size window);

// The picture at `multiple` times the screen's frame, zoomed from `current` around the
// window point (anchorX, anchorY): the picture point under it stays under it, as far as
// KeptInWindow allows.
Rect ZoomedAround(Rect current, int multiple, Size screen, bool squarePixels, int anchorX,
                  int anchorY, Size window);

// A window surface in memory: `bytesPerPixel` of 1..4, native byte order.
struct Surface {
  std::uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  std::ptrdiff_t pitch = 0;  // bytes from one row to the next
  int bytesPerPixel = 4;
};

// Surface pixel values: black, then the screen's palette indices 0..3.
struct SurfaceColours {
  std::uint32_t black;
  std::array<std::uint32_t, 4> palette;
};

// Draws `screen` into `picture` on `surface`, each surface pixel taking the screen pixel
// nearest its centre, and fills the rest of the surface black.
void DrawScaled(const platform::Screen& screen, const SurfaceColours& colours, Rect picture,
                const Surface& surface);

}  // namespace window
