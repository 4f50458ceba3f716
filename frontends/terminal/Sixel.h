// The picture as a sixel image.
#pragma once

#include <string>

#include "frontends/terminal/Picture.h"
#include "platform/Screen.h"

namespace terminal {

// The size of the sixel image sent for the area of `place`: a whole multiple of the screen's
// width where one fits (every column of the screen as wide as the next), at 4:3, in whole
// six-pixel bands down (a partial band would make the terminal scale).
PixelSize SixelSize(const Placement& place);

// A sixel image of the screen scaled to `width` x `height`, its palette the four colours.
std::string EncodeSixel(const platform::Screen& screen, int width, int height);

}  // namespace terminal
