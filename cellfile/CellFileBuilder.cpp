// Building cell files in memory.
#include "cellfile/CellFileBuilder.h"

#include "codec/CellCodec.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <utility>

namespace cellfile {

// Samples `colour` row by row, left to right, keeping the low two bits of each result, and lets
// the codec encode the image.
CellData PictureCell(std::int16_t halfWidth, std::int16_t rowCount,
                     const std::function<int(int x, int y)>& colour) {
  const cellcodec::CellHeader header{0, halfWidth, rowCount};
  const cellcodec::Extent extent = cellcodec::ImageExtent(header);
  cellcodec::IndexedImage image{extent.width, extent.height, {}};
  image.pixels.reserve(static_cast<std::size_t>(extent.width) * extent.height);
  for (int y = 0; y < extent.height; ++y)
    for (int x = 0; x < extent.width; ++x)
      image.pixels.push_back(static_cast<std::uint8_t>(colour(x, y) & 3));
  const std::vector<std::uint8_t> bytes = cellcodec::EncodeCell(header, image);
  // The encoded cell begins with its header, which is cut off here because CellData holds those
  // words in its own fields and CellBytes writes them out again.
  return {0, halfWidth, rowCount, Bytes(bytes.begin() + cellcodec::kHeaderBytes, bytes.end())};
}

void Put16(Bytes& bytes, std::int16_t value) {
  // Going through unsigned keeps the bit pattern of negative values: -2 becomes 0xFFFE and is
  // stored as FE FF.
  const auto word = static_cast<std::uint16_t>(value);
  bytes.push_back(static_cast<std::uint8_t>(word & 0xFF));
  bytes.push_back(static_cast<std::uint8_t>(word >> 8));
}

void Put24(Bytes& bytes, std::uint32_t value) {
  cellcodec::AppendEntry(bytes, value);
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
  // The braces make this a vector of one zero byte. Two offsets and the terminator entry give 7 +
  // 3 * 3 = 16 bytes in all.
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
  // The member is a signed 64-bit integer, so any value given here, 0 included, stays distinct
  // from the -1 that means unset.
  terminator_ = value;
  return *this;
}

std::vector<std::int32_t> CellFileBuilder::Offsets() const {
  // Planned afresh on each call with the same function as Build(), so offsets taken before a
  // further Add() do not cover the new cell.
  return cellcodec::PlanFile(bodies_).offsets;
}

// Leaves the builder unchanged, so it can be called again, also after adding more cells.
Bytes CellFileBuilder::Build() const {
  const cellcodec::FilePlan plan = cellcodec::PlanFile(bodies_);
  if (plan.status != cellcodec::FilePlan::Status::Ok)
    throw std::length_error("a cell starts beyond a 24-bit offset");
  const std::int32_t terminator = terminator_ >= 0 ? static_cast<std::int32_t>(terminator_)
                                                   : cellcodec::ChooseTerminator(plan.offsets);
  return cellcodec::WriteFile({}, terminator, plan, bodies_);
}

void SaveFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a write that fails only then still shows in the test below. A
  // failed open is caught there too.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

Bytes PatternBytes(std::size_t count, unsigned seed) {
  Bytes bytes(count);
  unsigned state = seed;
  for (std::uint8_t& byte : bytes) {
    // Unsigned arithmetic wraps, which this generator relies on. The output is taken from bits 16
    // to 23, as the low bits repeat after short periods. Seed 1 gives the state 1103527590 and a
    // first byte of 0xC6.
    state = state * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>(state >> 16);
  }
  return bytes;
}

}  // namespace cellfile
