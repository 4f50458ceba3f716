// A deliberately plain reading of cell bodies and offsets tables, kept apart from the builder so
// that the two check each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace demo_test {

struct DecodedCell {
  int checkWord = 0;
  int halfWidth = 0;
  int rowCount = 0;
  int width = 0;                     // 2W, 0 when W <= 0
  std::vector<std::uint8_t> pixels;  // width * rowCount colours, row-major
  std::size_t bytesRead = 0;         // header and rows

  int At(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

inline int Word(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::int16_t>(bytes[at] | bytes[at + 1] << 8);
}

inline std::uint32_t Entry24(std::span<const std::uint8_t> bytes, std::size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | static_cast<std::uint32_t>(bytes[at + 2]) << 16;
}

inline DecodedCell DecodeCell(std::span<const std::uint8_t> body) {
  DecodedCell cell;
  cell.checkWord = Word(body, 0);
  cell.halfWidth = Word(body, 2);
  cell.rowCount = Word(body, 4);
  int w = cell.halfWidth;
  while (w % 4 != 0) ++w;
  if (w < 0) w = 0;
  cell.width = 2 * w;
  const int rows = cell.rowCount > 0 ? cell.rowCount : 0;
  cell.pixels.assign(static_cast<std::size_t>(cell.width * rows), 0);
  std::size_t at = 6;
  for (int y = 0; y < rows; ++y) {
    for (int j = 0; j < w / 4; ++j) {
      for (int left : {w + 4 * j, 4 * j}) {
        const std::uint8_t byte = body[at++];
        for (int i = 0; i < 4; ++i)
          cell.pixels[static_cast<std::size_t>(y * cell.width + left + i)] =
              static_cast<std::uint8_t>(byte >> (6 - 2 * i) & 3);
      }
    }
  }
  cell.bytesRead = at;
  return cell;
}

// The table's entries before the first one equal to the terminator.
inline std::vector<std::uint32_t> TableOffsets(std::span<const std::uint8_t> file) {
  const std::uint32_t terminator = Entry24(file, 1);
  std::vector<std::uint32_t> offsets;
  for (std::size_t at = 7; Entry24(file, at) != terminator; at += 3)
    offsets.push_back(Entry24(file, at));
  return offsets;
}

}  // namespace demo_test
