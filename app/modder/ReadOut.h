// The pixel read-out the window, the terminal and the page's studio all give: where a pixel
// of a cell is, its colour and the byte and bits in the file that hold it.
#pragma once

#include <cstdint>
#include <string>

namespace modder {

// "x 12, y 3, index 2, byte 16302, bits 5-4": pixel (x, y) of palette index `index`, held in
// the two bits from `shift` up of the file's byte `byte` (counted from the file's start, as
// --list counts offsets). The words of every read-out, the page's studio's included.
std::string PixelWords(int x, int y, int index, std::int64_t byte, int shift);

// The same for pixel (x, y) of the cell whose header is at `cellOffset` and whose half width
// rounds to `roundedHalfWidth` (a positive multiple of 4), its byte and bits located by the
// codec.
std::string PixelReadOut(int x, int y, int index, std::int64_t cellOffset, int roundedHalfWidth);

}  // namespace modder
