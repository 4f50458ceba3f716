// Unpacking rows a byte at a time through a table of each byte's four pixels.
#include <algorithm>
#include <array>
#include <cstring>

#include "codec/Unpack.h"

namespace cellcodec::unpack {
namespace {

constexpr int kPixelsPerByte = 4;

// A byte's four palette indices, the leftmost (the top two bits) first.
constexpr auto kFourPixels = [] {
  std::array<std::array<std::uint8_t, kPixelsPerByte>, 256> table{};
  for (unsigned byte = 0; byte < table.size(); ++byte)
    for (unsigned k = 0; k < kPixelsPerByte; ++k)
      table[byte][k] = static_cast<std::uint8_t>(byte >> (6 - 2 * k) & 3);
  return table;
}();

// `pixels` pixels from the bytes in[0], in[2], in[4] ... to out.
void Half(const std::uint8_t* in, int pixels, std::uint8_t* out) {
  const int whole = pixels / kPixelsPerByte;
  for (int j = 0; j < whole; ++j)
    std::memcpy(out + kPixelsPerByte * j, kFourPixels[in[2 * j]].data(), kPixelsPerByte);
  if (const int rest = pixels % kPixelsPerByte; rest > 0)
    std::memcpy(out + kPixelsPerByte * whole, kFourPixels[in[2 * whole]].data(),
                static_cast<std::size_t>(rest));
}

}  // namespace

void UnpackPlain(const FullRows& rows) {
  const int halfWidth = rows.roundedHalfWidth;
  for (int r = 0; r < rows.count; ++r) {
    const std::uint8_t* in = rows.rows + static_cast<std::size_t>(r) * rows.rowBytes;
    std::uint8_t* out = rows.out + static_cast<std::size_t>(r) * rows.outStride;
    // The left half's bytes are the second of each pair, the right half's the first.
    Half(in + 1, std::min(halfWidth, rows.width), out);
    if (rows.width > halfWidth) Half(in, rows.width - halfWidth, out + halfWidth);
  }
}

}  // namespace cellcodec::unpack
