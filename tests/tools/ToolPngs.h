// PNGs made the way paint programs save them, for the importer's tests and the fuzz seeds.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/CellCodec.h"

namespace tools_testing {

using Bytes = std::vector<std::uint8_t>;

enum class PngKind {
  Rgb,               // 8-bit RGB
  Rgba,              // 8-bit RGB with an opaque alpha channel
  Rgb16,             // 16 bits a channel
  ReorderedPalette,  // 8-bit indexed, the four colours in another order
  Gray,              // 8-bit grey (only black and white pictures)
  Interlaced,        // Adam7, indexed in the graphics palette
};

// `image` (indices 0..3) saved as `kind`.
Bytes SavePng(const cellcodec::IndexedImage& image, PngKind kind);

// An 8-bit RGBA PNG of `rgba` (0xRRGGBBAA, row-major).
Bytes SaveRgba(int width, int height, const std::vector<std::uint32_t>& rgba);

// A 16-bit PNG of `samples` (row-major, `channels` a pixel: 1 grey, 2 grey and alpha, 3 RGB,
// 4 RGBA), each sample written as given.
Bytes Save16(int width, int height, int channels, const std::vector<std::uint16_t>& samples);

// A PNG with only a signature and a header chunk declaring width x height: what a reader
// must refuse before it allocates anything.
Bytes HeaderOnlyPng(std::uint32_t width, std::uint32_t height);

// A picture of `width` x `height` whose pixels follow `seed`.
cellcodec::IndexedImage PatternImage(int width, int height, unsigned seed);

}  // namespace tools_testing
