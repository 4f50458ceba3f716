// Building cell files in memory for tests, benchmarks and the demo: cells from their header
// words and rows or from a picture, files laid out as the codec lays them out, and the odd
// tables no canonical file has. Standard library and codec only.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace cellfile {

using Bytes = std::vector<std::uint8_t>;

// One cell as the file stores it. `rows` holds, for each row, W / 4 byte pairs (right-half
// byte, then left-half byte), W being the half-width rounded up to a multiple of 4; nothing
// checks that the bytes agree with the header.
struct CellData {
  std::int16_t checkWord = 0;
  std::int16_t halfWidth = 0;
  std::int16_t rowCount = 0;
  Bytes rows;
};

// A cell that draws `colour(x, y)` (0..3) at x = 0 .. 2W - 1, y = 0 .. rowCount - 1, encoded
// by the codec: no rows where its header shows no picture.
CellData PictureCell(std::int16_t halfWidth, std::int16_t rowCount,
                     const std::function<int(int x, int y)>& colour);

// `count` bytes that differ from their neighbours, so a byte read from the wrong place shows;
// the same `seed` always gives the same bytes.
Bytes PatternBytes(std::size_t count, unsigned seed = 1);

// checkWord, halfWidth and rowCount as 16-bit little-endian words, then the rows.
Bytes CellBytes(const CellData& cell);

// Byte 0 zero, the 24-bit terminator at bytes 1..3, bytes 4..6 zero, then each offset as a
// 24-bit table entry and, when `withTerminatorEntry`, a last entry equal to the terminator.
Bytes TableBytes(std::uint32_t terminator, std::span<const std::uint32_t> offsets,
                 bool withTerminatorEntry = true);

// Appends `value` as 16-bit or 24-bit little-endian bytes.
void Put16(Bytes& bytes, std::int16_t value);
void Put24(Bytes& bytes, std::uint32_t value);

// Writes `bytes` to `path`, replacing it; std::runtime_error when that fails.
void SaveFile(const std::string& path, std::span<const std::uint8_t> bytes);

// A whole cell file in the codec's canonical layout, the cells in the order added. Unless set,
// the terminator is the one the codec chooses. A cell that would start beyond what a 24-bit
// entry reaches makes Build() throw std::length_error.
class CellFileBuilder {
 public:
  CellFileBuilder& Add(const CellData& cell);
  // A cell body given byte for byte (it may be too short even for a header).
  CellFileBuilder& AddBytes(Bytes body);
  CellFileBuilder& Terminator(std::uint32_t value);

  Bytes Build() const;
  // The 0-based offset of each cell in the built file, in table order.
  std::vector<std::int32_t> Offsets() const;

 private:
  std::vector<Bytes> bodies_;
  std::int64_t terminator_ = -1;  // -1: the codec's choice
};

}  // namespace cellfile
