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

// PNGs built chunk by chunk, for what no paint program saves.
// One chunk: its length (or `claimed` in its place), type, data and CRC.
Bytes PngChunk(const char (&type)[5], const Bytes& data);
Bytes PngChunk(const char (&type)[5], const Bytes& data, std::uint32_t claimed);
// The signature and a header chunk for 8-bit grey, width x height, then `chunks` as given.
Bytes GreyPngOf(std::uint32_t width, std::uint32_t height, const std::vector<Bytes>& chunks);
// A zlib stream of zeros inflating to `inflated` bytes (a whole number of MiB): about a KB
// for each MiB.
Bytes ZerosStream(std::uint64_t inflated);
// An 8-bit grey black picture of width x height whose image data inflates to `inflated`
// bytes, far more than its rows take: read to its end, a PNG bomb.
Bytes InflatingPng(std::uint32_t width, std::uint32_t height, std::uint64_t inflated);

// An 8 x 8 grey picture with, before its image data, a `type` chunk that claims 2^31 - 1
// bytes and holds 14: 59 bytes in all.
Bytes ClaimingPng(const char (&type)[5]);

// `png` with its image data made one IDAT chunk whose stream goes on past the rows with
// `extra` bytes of zeros: what a reader must stop reading at the last row.
Bytes WithOverlongImageData(const Bytes& png, std::size_t extra);

// A picture of `width` x `height` whose pixels follow `seed`.
cellcodec::IndexedImage PatternImage(int width, int height, unsigned seed);

}  // namespace tools_testing
