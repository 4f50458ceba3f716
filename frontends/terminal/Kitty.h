// The picture as a kitty graphics image.
#pragma once

#include <string>

#include "platform/Screen.h"

namespace terminal {

// A kitty graphics image of the screen scaled to `width` x `height`, shown over `columns` x
// `rows` cells: RGB, zlib-compressed, in chunks of the protocol's size. The cursor stays.
std::string EncodeKitty(const platform::Screen& screen, int width, int height, int columns,
                        int rows);

}  // namespace terminal
