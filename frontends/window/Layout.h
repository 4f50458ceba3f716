// Where the emulated screen goes in the window, and the nearest-neighbour scaler that puts it
// there. Plain memory in and out, so that both can be tested without a display.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "app/modder/View.h"
#include "platform/Screen.h"

namespace window {

using modder::Rect;
using modder::Size;

// The window's size when it opens: `scale` times the graphics screen, each pixel whole
// columns wide and whole rows tall (modder::ZoomScale).
Size InitialWindowSize(int scale, bool squarePixels);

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
