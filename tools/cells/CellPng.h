// PNG images of cells: written as four-colour indexed images in the graphics palette, read
// back from whatever a paint program saves, mapped onto the palette by exact colour.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cellfile/codec/CellCodec.h"

namespace celltools {

using Bytes = std::vector<std::uint8_t>;

// The graphics palette: black, light cyan, light magenta, white, as 0xRRGGBB.
inline constexpr std::uint32_t kPalette[4] = {0x000000, 0x55FFFF, 0xFF55FF, 0xFFFFFF};
// The largest side an image may have, read or written.
inline constexpr int kMaxSide = 8192;

// An 8-bit indexed image with its own palette (0xRRGGBB), for pictures that need more than
// the four graphics colours.
struct PalettedImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height indices into `palette`
  std::vector<std::uint32_t> palette;
};

// The PNG bytes of `image` (indices 0..3) as a 2-bit indexed PNG in the graphics palette;
// empty with `error` set when libpng fails.
Bytes EncodeCellPng(const cellcodec::IndexedImage& image, std::string& error);

// The PNG bytes of an 8-bit indexed image.
Bytes EncodePalettedPng(const PalettedImage& image, std::string& error);

// The picture in `png`, as palette indices 0..3: by index when the PNG is indexed with the
// graphics palette (or its first entries), else by exact colour as stored (gamma, sRGB and
// ICC chunks are ignored). Every pixel must be opaque and of a palette colour, the width a
// multiple of 8 and no side over kMaxSide (checked before anything is allocated).
// Otherwise nothing, with `error` saying why in words that follow the file's name.
std::optional<cellcodec::IndexedImage> DecodeCellPng(std::span<const std::uint8_t> png,
                                                     std::string& error);

}  // namespace celltools
