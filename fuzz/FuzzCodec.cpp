// Fuzzing the cell codec with raw bytes, in memory: the table parsed from them, each cell
// decoded and encoded back, and the AVX2 unpacking held against the plain one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "codec/CellCodec.h"
#include "codec/Unpack.h"
#include "tests/reference/ReferenceCodec.h"

namespace {

// Pictures are decoded while an input's add up to this many pixels: the fuzzer looks for
// wrong pixels, not for slow ones.
constexpr std::size_t kPixelsPerInput = 1 << 17;
// Caps the count of cells as well as their pixels, because a cell without pixels takes nothing
// from the budget and a long table of those would never use it up.
constexpr std::size_t kCellsDecoded = 32;

// Aborts rather than returning, so that libFuzzer records the input as a crash; the flush gets the
// message out first.
[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "FuzzCodec: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

// The table read three bytes at a time, as the file describes it, against ParseTable.
void CheckTable(std::span<const std::uint8_t> file, const cellcodec::CellTable& table) {
  const reference::Table read = reference::ReadTable(file, cellcodec::kMaxCells);
  const std::vector<std::int32_t>& offsets = read.offsets;
  const auto length = static_cast<std::int64_t>(file.size());
  if (table.terminator != read.terminator) Fail("the terminator differs");
  const auto expected = offsets.empty() ? cellcodec::TableStatus::NoCells
                        : offsets.size() > cellcodec::kMaxCells
                            ? cellcodec::TableStatus::TooManyCells
                            : cellcodec::TableStatus::Ok;
  if (table.status != expected) Fail("the table's status differs");
  if (table.terminated != read.terminated) Fail("whether the table was terminated differs");
  if (table.tableEnd != read.end) Fail("the table's end differs");
  if (expected != cellcodec::TableStatus::Ok) {
    if (!table.entries.empty()) Fail("a refused table has entries");
    return;
  }
  if (table.entries.size() != offsets.size()) Fail("the number of entries differs");
  for (std::size_t k = 0; k < offsets.size(); ++k) {
    const std::int64_t next = k + 1 < offsets.size() ? offsets[k + 1] : length;
    if (table.entries[k].offset != offsets[k] ||
        table.entries[k].size != static_cast<std::int32_t>(next - offsets[k]))
      Fail("entry " + std::to_string(k) + " differs");
  }
}

// The cell from `body` decoded pixel by pixel as the layout says, then encoded back, while
// `budget` pixels are left.
void CheckCell(std::span<const std::uint8_t> body, std::size_t& budget) {
  const cellcodec::CellHeader header = cellcodec::ReadHeader(body);
  const cellcodec::Extent extent = cellcodec::ImageExtent(header);
  const std::size_t pixels =
      static_cast<std::size_t>(extent.width) * static_cast<std::size_t>(extent.height);
  if (pixels > budget) return;
  budget -= pixels;
  const cellcodec::IndexedImage image = cellcodec::DecodeCell(body);
  if (image.width != extent.width || image.height != extent.height ||
      image.pixels.size() != static_cast<std::size_t>(extent.width) * extent.height)
    Fail("the decoded image is not the header's size");
  const int halfWidth = extent.width / 2;
  const auto rows = body.size() > cellcodec::kHeaderBytes ? body.subspan(cellcodec::kHeaderBytes)
                                                          : std::span<const std::uint8_t>();
  for (int y = 0; y < extent.height; ++y)
    for (int x = 0; x < extent.width; ++x) {
      const int pixel = reference::PixelAt(rows, halfWidth, x, y);
      if (image.pixels[static_cast<std::size_t>(y) * extent.width + x] != pixel)
        Fail("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") differs");
    }
  const std::vector<std::uint8_t> encoded = cellcodec::EncodeCell(header, image);
  if (encoded.size() != cellcodec::kHeaderBytes + cellcodec::BodyBytes(header))
    Fail("the encoded cell has the wrong length");
  for (std::size_t i = 0; i < encoded.size(); ++i)
    if (encoded[i] != reference::ByteAt(body, static_cast<std::int64_t>(i)))
      Fail("encoded byte " + std::to_string(i) + " differs");
}

#ifdef CELLCODEC_AVX2
// A half width, a width and rows taken from the input's first bytes, unpacked both ways.
void CheckUnpacking(std::span<const std::uint8_t> data) {
  if (data.size() < 4 || !cellcodec::unpack::HasAvx2()) return;
  const int halfWidth = 4 * (1 + (data[0] | (data[1] & 3) << 8));
  const int width = 1 + (data[2] | data[3] << 8) % (2 * halfWidth);
  const auto rowBytes = static_cast<std::size_t>(halfWidth / 2);
  const int rows = static_cast<int>(std::min<std::size_t>((data.size() - 4) / rowBytes, 8));
  if (rows == 0) return;
  const std::vector<std::uint8_t> bytes(
      data.begin() + 4, data.begin() + 4 + static_cast<std::ptrdiff_t>(rowBytes) * rows);
  const auto stride = static_cast<std::size_t>(width);
  std::vector<std::uint8_t> plain(stride * rows, 0xEE);
  std::vector<std::uint8_t> avx2 = plain;
  cellcodec::unpack::UnpackPlain(
      {bytes.data(), rowBytes, halfWidth, rows, width, plain.data(), stride});
  cellcodec::unpack::UnpackAvx2(
      {bytes.data(), rowBytes, halfWidth, rows, width, avx2.data(), stride});
  if (plain != avx2) Fail("the AVX2 unpacking differs from the plain one");
}
#endif

}  // namespace

// The replay program calls this by name, so it has to exist even with nothing to set up.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  const cellcodec::CellTable table = cellcodec::ParseTable(file, static_cast<std::int64_t>(size));
  CheckTable(file, table);
  // The cells the table names, and a cell at the start of the bytes.
  std::size_t budget = kPixelsPerInput;
  // Goes first and does not depend on the table, so an input whose table is refused still
  // exercises the decoder. It shares the budget with the table's cells.
  CheckCell(file, budget);
  for (std::size_t k = 0; k < std::min(table.entries.size(), kCellsDecoded); ++k) {
    const auto offset = static_cast<std::size_t>(table.entries[k].offset);
    // An offset may lie at or past the end, where subspan would be undefined; such a cell gets an
    // empty body.
    const auto body = offset < size ? file.subspan(offset) : std::span<const std::uint8_t>();
    // PastEnd is right only for a header that starts outside the file; one that starts inside and
    // is cut short must get another status.
    if (cellcodec::StatusOf(cellcodec::ReadHeader(body), table.entries[k].offset,
                            static_cast<std::int64_t>(size)) == cellcodec::CellStatus::PastEnd &&
        !body.empty())
      Fail("a header inside the file is past its end");
    CheckCell(body, budget);
  }
#ifdef CELLCODEC_AVX2
  CheckUnpacking(file);
#endif
  return 0;
}
