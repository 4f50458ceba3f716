// Building cell files in memory.
#include "cellfile/CellFileBuilder.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <utility>

namespace cellfile {
namespace {

// Cells, given as header words with rows or as raw bodies, are serialised low byte first and
// queued; building then lays a seven-byte header, the offsets table and the bodies end to end.
// Offsets are recomputed from the queued body sizes on each call, so they hold only until another
// cell is added. The table's size is part of every offset, which ties the offset sums to the table
// writer's layout. Standalone helpers choose a terminator, make repeatable test bytes and save the
// result.
constexpr std::int32_t kLargest24 = 0xFFFFFF;

}  // namespace

int DrawnHalfWidth(int halfWidth) {
  return (halfWidth + 3) & ~3;
}

// Colours 1, 2, 3, 0 give 01 10 11 00, or 0x6C; higher bits of a colour are masked off so they
// can't spill into a neighbour.
std::uint8_t PackPixels(int first, int second, int third, int fourth) {
  return static_cast<std::uint8_t>((first & 3) << 6 | (second & 3) << 4 | (third & 3) << 2 |
                                   (fourth & 3));
}

CellData PictureCell(std::int16_t halfWidth, std::int16_t rowCount,
                     const std::function<int(int x, int y)>& colour) {
  // The header keeps the half-width as given while the rows use the rounded one: 5 by 2 stores 5,
  // yet holds 2 rows of 4 bytes and asks for colours up to x = 15.
  CellData cell{0, halfWidth, rowCount, {}};
  const int width = DrawnHalfWidth(halfWidth);
  for (int y = 0; y < rowCount; ++y) {
    for (int x = 0; x < width; x += 4) {
      const int right = width + x;
      cell.rows.push_back(PackPixels(colour(right, y), colour(right + 1, y), colour(right + 2, y),
                                     colour(right + 3, y)));
      cell.rows.push_back(
          PackPixels(colour(x, y), colour(x + 1, y), colour(x + 2, y), colour(x + 3, y)));
    }
  }
  return cell;
}

void Put16(Bytes& bytes, std::int16_t value) {
  // Going through unsigned keeps the sign out of the shift: -2 becomes 0xFFFE, stored as FE FF.
  const auto word = static_cast<std::uint16_t>(value);
  bytes.push_back(static_cast<std::uint8_t>(word & 0xFF));
  bytes.push_back(static_cast<std::uint8_t>(word >> 8));
}

void Put24(Bytes& bytes, std::uint32_t value) {
  bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
  bytes.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
  bytes.push_back(static_cast<std::uint8_t>((value >> 16) & 0xFF));
}

Bytes CellBytes(const CellData& cell) {
  Bytes bytes;
  Put16(bytes, cell.checkWord);
  Put16(bytes, cell.halfWidth);
  Put16(bytes, cell.rowCount);
  bytes.insert(bytes.end(), cell.rows.begin(), cell.rows.end());
  return bytes;
}

Bytes TableBytes(std::uint32_t terminator, std::span<const std::uint32_t> offsets,
                 bool withTerminatorEntry) {
  // Braces make this one zero byte; parentheses would make an empty vector.
  Bytes bytes{0};
  Put24(bytes, terminator);
  bytes.insert(bytes.end(), 3, 0);
  for (std::uint32_t offset : offsets) Put24(bytes, offset);
  if (withTerminatorEntry) Put24(bytes, terminator);
  return bytes;
}

CellFileBuilder& CellFileBuilder::Add(const CellData& cell) {
  return AddBytes(CellBytes(cell));
}

CellFileBuilder& CellFileBuilder::AddBytes(Bytes body) {
  bodies_.push_back(std::move(body));
  return *this;
}

CellFileBuilder& CellFileBuilder::Terminator(std::uint32_t value) {
  terminator_ = value;
  return *this;
}

// Bodies of 10 and 4 bytes start at 7 + 3 * 3 = 16 and at 26. An empty body shares its offset with
// the cell after it.
std::vector<std::int32_t> CellFileBuilder::Offsets() const {
  // Header (7 bytes), one entry per cell, the terminator entry.
  std::int64_t next = 7 + 3 * (static_cast<std::int64_t>(bodies_.size()) + 1);
  std::vector<std::int32_t> offsets;
  for (const Bytes& body : bodies_) {
    offsets.push_back(static_cast<std::int32_t>(next));
    next += static_cast<std::int64_t>(body.size());
  }
  return offsets;
}

Bytes CellFileBuilder::Build() const {
  std::vector<std::uint32_t> offsets;
  for (std::int32_t offset : Offsets()) {
    // Put24 would wrap it to an offset of some other cell.
    if (offset < 0 || offset > kLargest24)
      throw std::length_error("a cell starts beyond a 24-bit offset");
    offsets.push_back(static_cast<std::uint32_t>(offset));
  }
  // Must count the same header and table bytes as Offsets(), including the terminator entry
  // TableBytes adds by default.
  std::size_t length = 7 + 3 * (bodies_.size() + 1);
  for (const Bytes& body : bodies_) length += body.size();
  const auto terminator = terminator_ >= 0 ? static_cast<std::uint32_t>(terminator_)
                                           : static_cast<std::uint32_t>(length);

  Bytes bytes = TableBytes(terminator, offsets);
  for (const Bytes& body : bodies_) bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

std::uint32_t ChooseTerminator(std::span<const std::int32_t> offsets) {
  // A terminator of 0 would end the table before its first entry.
  for (std::int32_t candidate = kLargest24; candidate > 0; --candidate)
    if (std::find(offsets.begin(), offsets.end(), candidate) == offsets.end())
      return static_cast<std::uint32_t>(candidate);
  throw std::length_error("every 24-bit value is taken by an offset");
}

void SaveFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Closing flushes what is still buffered, so the check below also catches a failure in that last
  // write, as well as a failed open.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

Bytes PatternBytes(std::size_t count, unsigned seed) {
  Bytes bytes(count);
  unsigned state = seed;
  for (std::uint8_t& byte : bytes) {
    // Unsigned overflow wraps, keeping the sequence repeatable. The byte comes from bits 16 to 23
    // because the low bits of such a generator repeat quickly; seed 1 starts with 198.
    state = state * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>(state >> 16);
  }
  return bytes;
}

}  // namespace cellfile
