// The status line drawn in the window's own pixels, below the picture: for where the title
// cannot be seen (fullscreen, a window manager without title bars). Plain memory, as the
// scaler's, so that it can be read back without a display.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "frontends/window/Layout.h"

namespace window {

// The bar's height in window pixels: a row of the text mode's 8 x 16 glyphs and a margin.
inline constexpr int kStatusBarHeight = 20;

// The code page 437 characters the font draws `utf8` with, one each; a character it has no
// glyph for is the nearest one it has, else '?'.
std::string StatusCharacters(std::string_view utf8);

// Draws `utf8` on black across the surface's bottom kStatusBarHeight rows, in `ink`, cut at
// the surface's width.
void DrawStatusBar(std::string_view utf8, std::uint32_t ink, const SurfaceColours& colours,
                   const Surface& surface);

}  // namespace window
