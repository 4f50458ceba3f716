// PNG images of cells: written as four-colour indexed images in the graphics palette, read
// back from whatever a paint program saves, mapped onto the palette by exact colour.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "codec/CellCodec.h"
#include "codec/ColourMatch.h"
#include "pc/Display.h"
#include "process/Result.h"

namespace celltools {

using Bytes = std::vector<std::uint8_t>;

// The graphics palette: black, light cyan, light magenta, white, as 0xRRGGBB.
inline constexpr const auto& kPalette = pc::kGraphicsPalettePacked;
// The largest side an image may have, read or written.
inline constexpr int kMaxSide = cellcodec::kMaxPictureSide;

// An 8-bit indexed image with its own palette (0xRRGGBB), for pictures that need more than
// the four graphics colours.
struct PalettedImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height indices into `palette`
  std::vector<std::uint32_t> palette;
};

// The PNG bytes of `image` (indices 0..3) as a 2-bit indexed PNG in the graphics palette;
// libpng's reason when it fails.
process::Result<Bytes> EncodeCellPng(const cellcodec::IndexedImage& image);

// The same PNG bytes for the picture of the cell whose bytes, from its header on, are `cell`
// (bytes past its end read as 0): EncodeCellPng(DecodeCell(cell)), written from the rows'
// bytes straight, with no step per pixel.
process::Result<Bytes> EncodeCellBytesPng(std::span<const std::uint8_t> cell);

// The PNG bytes of an 8-bit indexed image; `stop` as for indexedpng::Encode.
process::Result<Bytes> EncodePalettedPng(const PalettedImage& image,
                                         const std::function<bool()>& stop = {});

using cellcodec::NearestMultiples;

// The size `png`'s header declares, read before anything else so that no size is allocated
// before it is checked. An error when it is not a PNG, has no header or declares a side over
// kMaxSide.
process::Result<cellcodec::Extent> PngSize(std::span<const std::uint8_t> png);

// A pixel that is refused, and what is wrong with it ("has colour 123456, not one of ...").
struct BadPixel {
  int x = 0;
  int y = 0;
  std::string problem;
};

// The picture in `png`, as palette indices 0..3: by index when the PNG is indexed with the
// graphics palette (or its first entries), else by exact colour as stored (gamma, sRGB and
// ICC chunks are ignored). Every pixel must be opaque and of a palette colour (a 16-bit
// sample only as an 8-bit value times 257, opaque alpha 65535), the width a multiple of 8
// and no side over kMaxSide (checked before anything is allocated).
// Otherwise an error in words that follow the file's name, and a refused pixel also in
// `*badPixel` when given.
process::Result<cellcodec::IndexedImage> DecodeCellPng(std::span<const std::uint8_t> png,
                                                       BadPixel* badPixel = nullptr);

// The picture in `png` as a cell's rows: W / 2 bytes a row, one row after another, for an
// image `extent.width` = 2W wide. What EncodeCell makes of DecodeCellPng's image, by the same
// rules and with the same errors; a 2-bit PNG indexed with the graphics palette is read from
// its row bytes to the cell's, with no step per pixel.
struct CellRows {
  cellcodec::Extent extent;
  Bytes rows;
};
process::Result<CellRows> DecodeCellPngRows(std::span<const std::uint8_t> png,
                                            BadPixel* badPixel = nullptr);

}  // namespace celltools
