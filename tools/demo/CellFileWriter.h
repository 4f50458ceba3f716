// Writing cell files: pictures packed into cell rows, cell bodies, and the header and offsets
// table that lead to them. Used by the demo-file maker, the benchmarks and tests; it needs
// nothing but the standard library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace cellfile {

// The largest value a 24-bit table entry holds.
inline constexpr std::uint32_t kLargest24 = 0xFFFFFF;
// 0-based offset of the first table entry.
inline constexpr std::size_t kTableStart = 7;
inline constexpr std::size_t kTableEntryBytes = 3;
inline constexpr std::size_t kCellHeaderBytes = 6;

// A picture of palette indices 0..3, row-major.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;

  Picture() = default;
  Picture(int pictureWidth, int pictureHeight, std::uint8_t colour = 0);

  // 0 outside the picture.
  std::uint8_t At(int x, int y) const;
  // Positions outside the picture are ignored, so drawing code need not clip.
  void Set(int x, int y, std::uint8_t colour);
};

// W: the half-width rounded up to a multiple of 4 (5 -> 8, 13 -> 16, -5 -> -4).
int RoundHalfWidth(int halfWidth);

// The picture as cell rows of W / 4 byte pairs: pair j is the byte for x = W + 4j .. W + 4j + 3,
// then the byte for x = 4j .. 4j + 3, four pixels a byte with the leftmost in the high bits.
// The picture is cut or padded with colour 0 to 2W x height. A colour above 3 is refused
// (std::invalid_argument); a W of 0 or below gives empty rows.
std::vector<std::uint8_t> EncodeRows(const Picture& picture, int halfWidth);

// The three header words, little-endian, then `rows` as given: the words need not agree with
// the rows, so crafted cells can ask for more (or less) than they hold.
std::vector<std::uint8_t> CellBody(std::int16_t checkWord, std::int16_t halfWidth,
                                   std::int16_t rowCount, std::span<const std::uint8_t> rows);

// A cell that draws `picture`: check word 0, one row per picture row.
std::vector<std::uint8_t> PictureBody(const Picture& picture, std::int16_t halfWidth);
// As above with the half-width that just covers the picture, ceil(width / 2).
std::vector<std::uint8_t> PictureBody(const Picture& picture);

// A terminator that equals none of `offsets`: 0xFFFFFF, or the next lower value not used.
std::uint32_t ChooseTerminator(std::span<const std::uint32_t> offsets);

struct CellFileImage {
  std::vector<std::uint8_t> bytes;
  std::uint32_t terminator = 0;
  std::vector<std::uint32_t> offsets;  // of each body, in table order
};

// A whole file: byte 0 zero, the terminator at bytes 1..3, bytes 4..6 zero, one table entry per
// body, the terminator entry, then the bodies one after another. A body that would start
// beyond what a 24-bit entry can reach is refused (std::length_error).
CellFileImage LayOutCellFile(std::span<const std::vector<std::uint8_t>> bodies);

// The header and table exactly as given, for crafted files: `entries` are written from byte 7
// on, and no terminator entry is added.
std::vector<std::uint8_t> RawCellFile(std::uint32_t terminator,
                                      std::span<const std::uint32_t> entries);

// Writes `bytes` at 0-based `offset` of `file`, growing it with zeros as needed.
void PlaceBytes(std::vector<std::uint8_t>& file, std::size_t offset,
                std::span<const std::uint8_t> bytes);

// Writes `bytes` to `path`, replacing it; std::runtime_error when that fails.
void SaveFile(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace cellfile
