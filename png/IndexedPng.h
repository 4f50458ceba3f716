// Indexed (palette) PNG images, written in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "process/Result.h"

namespace indexedpng {

// The PNG bytes of a `width` x `height` image of palette indices, one byte a pixel, row after
// row, with `palette` (0xRRGGBB, at most 256 colours), stored at `bitDepth` bits a pixel (1,
// 2, 4 or 8; every index must fit in them). libpng's reason when it fails. `stop`, when
// given, is asked every few rows: once it says true the encoding ends with "stopped".
process::Result<std::vector<std::uint8_t>> Encode(int width, int height,
                                                  std::span<const std::uint8_t> indices,
                                                  std::span<const std::uint32_t> palette,
                                                  int bitDepth,
                                                  const std::function<bool()>& stop = {});

// The same from rows already packed at `bitDepth` bits a pixel as PNG stores them (the
// leftmost pixel in the high bits), row y at rows[y * rowStride].
process::Result<std::vector<std::uint8_t>> EncodePacked(
    int width, int height, const std::uint8_t* rows, std::size_t rowStride,
    std::span<const std::uint32_t> palette, int bitDepth, const std::function<bool()>& stop = {});

}  // namespace indexedpng
