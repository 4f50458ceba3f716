// The cell file read the plain way, byte by byte as its layout describes it, kept apart from
// the codec so that the two check each other: the tests and the fuzzers hold the codec, the
// builder and the demo to this one reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace reference {

using ByteSpan = std::span<const std::uint8_t>;

// Byte `at` of `bytes`, 0 outside them (past the end of a file bytes read as 0).
inline std::uint8_t ByteAt(ByteSpan bytes, std::int64_t at) {
  return at >= 0 && at < static_cast<std::int64_t>(bytes.size())
             ? bytes[static_cast<std::size_t>(at)]
             : 0;
}

// The 16-bit signed word and the 24-bit entry at `at`, least significant byte first.
inline std::int16_t WordAt(ByteSpan bytes, std::int64_t at) {
  return static_cast<std::int16_t>(ByteAt(bytes, at) | ByteAt(bytes, at + 1) << 8);
}
inline std::int32_t EntryAt(ByteSpan bytes, std::int64_t at) {
  return ByteAt(bytes, at) | ByteAt(bytes, at + 1) << 8 | ByteAt(bytes, at + 2) << 16;
}

// The offsets table read three bytes at a time from byte 7: it ends at the first entry equal
// to the terminator (bytes 1..3), at an entry that starts at or past the end of the file, or
// once it holds more than `maxEntries` entries. A terminator of 0 ends it before it starts.
struct Table {
  std::int32_t terminator = 0;
  std::vector<std::int32_t> offsets;
  bool terminated = false;  // an entry equal to the terminator ended it
  std::int64_t end = 7;     // just past the last entry read, the terminator's included
};

inline Table ReadTable(ByteSpan file, std::size_t maxEntries) {
  Table table;
  table.terminator = EntryAt(file, 1);
  if (table.terminator == 0) return table;
  const auto length = static_cast<std::int64_t>(file.size());
  for (; table.end < length && table.offsets.size() <= maxEntries; table.end += 3) {
    const std::int32_t value = EntryAt(file, table.end);
    if (value == table.terminator) {
      table.terminated = true;
      table.end += 3;
      break;
    }
    table.offsets.push_back(value);
  }
  return table;
}

// W: the half width counted up to a multiple of 4.
inline int RoundedUp(int halfWidth) {
  while (halfWidth % 4 != 0) ++halfWidth;
  return halfWidth;
}

// Pixel (x, y) of rows of half width W (a positive multiple of 4) starting at `rows`: a row
// is W / 4 pairs of bytes, pair j holding the right half's pixels W + 4j .. W + 4j + 3 and
// then the left half's 4j .. 4j + 3, four to a byte, the leftmost in the top bits.
inline std::uint8_t PixelAt(ByteSpan rows, int halfWidth, int x, int y) {
  const int inHalf = x < halfWidth ? x : x - halfWidth;
  const std::int64_t at = std::int64_t{y} * (halfWidth / 2) + 2 * (inHalf / 4) + (x < halfWidth);
  return static_cast<std::uint8_t>(ByteAt(rows, at) >> (6 - 2 * (inHalf % 4)) & 3);
}

// A cell from its header on: the three words, then 2W x rowCount pixels (none when W <= 0 or
// rowCount < 1), whatever the check word says.
struct Cell {
  int checkWord = 0;
  int halfWidth = 0;  // as stored
  int rowCount = 0;
  int width = 0;                     // 2W
  int height = 0;                    // rows decoded
  std::vector<std::uint8_t> pixels;  // width * height palette indices, row-major
  std::size_t bytesRead = 0;         // header and rows

  int At(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

inline Cell DecodeCell(ByteSpan body) {
  Cell cell;
  cell.checkWord = WordAt(body, 0);
  cell.halfWidth = WordAt(body, 2);
  cell.rowCount = WordAt(body, 4);
  const int w = RoundedUp(cell.halfWidth);
  if (w <= 0 || cell.rowCount < 1) {
    cell.bytesRead = 6;
    return cell;
  }
  cell.width = 2 * w;
  cell.height = cell.rowCount;
  cell.pixels.resize(static_cast<std::size_t>(cell.width) * cell.height);
  const ByteSpan rows = body.size() > 6 ? body.subspan(6) : ByteSpan();
  for (int y = 0; y < cell.height; ++y)
    for (int x = 0; x < cell.width; ++x)
      cell.pixels[static_cast<std::size_t>(y) * cell.width + x] = PixelAt(rows, w, x, y);
  cell.bytesRead = 6 + static_cast<std::size_t>(w / 2) * cell.height;
  return cell;
}

}  // namespace reference
