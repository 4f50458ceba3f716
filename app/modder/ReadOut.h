// The pixel read-out the window, the terminal and the page's studio all give: where a pixel
// of a cell is, its colour and the byte and bits in the file that hold it.
#pragma once

#include <cstdint>
#include <string>

namespace modder {

// "x 12, y 3, index 2, byte 16302, bits 5-4": pixel (x, y) of the cell whose header is at
// `cellOffset` and whose half width rounds to `roundedHalfWidth` (a positive multiple of 4),
// of palette index `index`. The byte is counted from the file's start, as --list counts offsets.
std::string PixelReadOut(int x, int y, int index, std::int64_t cellOffset, int roundedHalfWidth);

}  // namespace modder
