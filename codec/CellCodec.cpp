// The cell file format: the offsets table, headers, and pictures both ways.
#include "codec/CellCodec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "codec/Unpack.h"

namespace cellcodec {
namespace {

constexpr int kPixelsPerByte = 4;

// The byte at `at`, 0 past the end of `bytes`.
std::uint8_t ByteAt(std::span<const std::uint8_t> bytes, std::size_t at) {
  return at < bytes.size() ? bytes[at] : std::uint8_t{0};
}

std::int32_t Read24At(std::span<const std::uint8_t> bytes, std::size_t at) {
  const std::uint8_t value[3] = {ByteAt(bytes, at), ByteAt(bytes, at + 1), ByteAt(bytes, at + 2)};
  return Read24(value);
}

std::int16_t WordAt(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::int16_t>(ByteAt(bytes, at) | ByteAt(bytes, at + 1) << 8);
}

// The 24-bit value at `bytes`, of which four may be read: one 32-bit load where that is the
// machine's order, the fourth byte dropped. One load instead of three keeps the index of
// 3,276 cells within three times one read of its table.
std::int32_t Read24Of4(const std::uint8_t* bytes) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint32_t word;
    std::memcpy(&word, bytes, sizeof word);
    return static_cast<std::int32_t>(word & 0xFFFFFF);
  }
  return Read24(std::span<const std::uint8_t, 3>(bytes, 3));
}

// The header's three words, least significant byte first, from `out` on; past them.
std::uint8_t* WriteHeader(const CellHeader& header, std::uint8_t* out) {
  for (const std::int16_t word : {header.checkWord, header.halfWidth, header.rowCount}) {
    const auto value = static_cast<std::uint16_t>(word);
    *out++ = static_cast<std::uint8_t>(value & 0xFF);
    *out++ = static_cast<std::uint8_t>(value >> 8);
  }
  return out;
}

// One whole row: pair j's second byte is PNG byte j, its first byte PNG byte W / 4 + j.
void ToPngRow(const std::uint8_t* in, std::size_t pairs, std::uint8_t* out) {
  for (std::size_t j = 0; j < pairs; ++j) {
    out[j] = in[2 * j + 1];
    out[pairs + j] = in[2 * j];
  }
}

void UnpackFull(const unpack::FullRows& rows) {
#ifdef CELLCODEC_AVX2
  if (unpack::HasAvx2()) return unpack::UnpackAvx2(rows);
#endif
  unpack::UnpackPlain(rows);
}

}  // namespace

std::int32_t Read24(std::span<const std::uint8_t, 3> bytes) {
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16;
}

CellTable ParseTable(std::span<const std::uint8_t> head, std::int64_t fileLength) {
  CellTable table;
  ParseTable(head, fileLength, table);
  return table;
}

void ParseTable(std::span<const std::uint8_t> head, std::int64_t fileLength, CellTable& table) {
  // What lies past the end of the file reads as 0, whatever the buffer holds there.
  if (fileLength < static_cast<std::int64_t>(head.size()))
    head = head.first(static_cast<std::size_t>(std::max<std::int64_t>(fileLength, 0)));
  table.status = TableStatus::NoCells;
  table.terminator = Read24At(head, kTerminatorOffset);
  table.terminated = false;
  table.tableEnd = static_cast<std::int64_t>(kTableOffset);
  // Cleared only when there are no entries, so that a table read again is written over in
  // place.
  auto noEntries = [&table] { table.entries.clear(); };
  // A terminator of 0 ends the table before its first entry.
  if (table.terminator == 0) return noEntries();

  // Past the end of the file every entry reads as 0, so a table without its terminator ends
  // where the file does; an entry cut short by the end still counts. One entry more than an
  // index holds is enough to know that a table is too long.
  const std::size_t entriesInFile =
      fileLength > static_cast<std::int64_t>(kTableOffset)
          ? static_cast<std::size_t>((fileLength - static_cast<std::int64_t>(kTableOffset) +
                                      static_cast<std::int64_t>(kEntryBytes) - 1) /
                                     static_cast<std::int64_t>(kEntryBytes))
          : 0;
  const std::size_t entriesToRead =
      std::min<std::size_t>(entriesInFile, static_cast<std::size_t>(kMaxCells) + 1);
  // The entries' bytes straight from the head where it holds them all, else zero-padded.
  std::array<std::uint8_t, kTableReach> padded;
  std::span<const std::uint8_t> bytes = head;
  if (head.size() < kTableOffset + entriesToRead * kEntryBytes) {
    std::fill(std::copy(head.begin(), head.end(), padded.begin()), padded.end(), std::uint8_t{0});
    bytes = padded;
  }
  const std::uint8_t* const entry0 = bytes.data() + kTableOffset;
  // Entries whose fourth byte is in the bytes too are read with one load.
  const std::size_t wordsEnd =
      bytes.size() > kTableOffset ? (bytes.size() - kTableOffset - 1) / kEntryBytes : 0;
  auto entryValue = [&](std::size_t k) {
    const std::uint8_t* entry = entry0 + k * kEntryBytes;
    return k < wordsEnd ? Read24Of4(entry) : Read24(std::span<const std::uint8_t, 3>(entry, 3));
  };

  // One pass over the entries. Room for every entry that can be read is made once; a table
  // read again fits as it is.
  if (table.entries.size() < entriesToRead) table.entries.resize(entriesToRead);
  TableEntry* const entries = table.entries.data();
  // Each entry is stored whole, its size from the next entry's offset read ahead; the last
  // one's size is set below.
  std::size_t count = 0;
  std::int32_t offset = entriesToRead > 0 ? entryValue(0) : table.terminator;
  // Where the next entry lies wholly within the loaded words, no end needs checking.
  const std::size_t fastEnd = std::min(wordsEnd, entriesToRead);
  while (offset != table.terminator && count + 1 < fastEnd) {
    const std::int32_t next = Read24Of4(entry0 + (count + 1) * kEntryBytes);
    entries[count++] = TableEntry{offset, next - offset};
    offset = next;
  }
  while (offset != table.terminator) {
    const std::int32_t next = count + 1 < entriesToRead ? entryValue(count + 1) : table.terminator;
    entries[count++] = TableEntry{offset, next - offset};
    offset = next;
  }
  table.terminated = count < entriesToRead;
  table.tableEnd =
      static_cast<std::int64_t>(kTableOffset + (count + (table.terminated ? 1 : 0)) * kEntryBytes);
  if (count == 0) return noEntries();
  if (count > static_cast<std::size_t>(kMaxCells)) {
    table.status = TableStatus::TooManyCells;
    return noEntries();
  }
  table.status = TableStatus::Ok;
  // The last cell runs to the end of the file: the terminator plays no part in any size.
  entries[count - 1].size = static_cast<std::int32_t>(fileLength - entries[count - 1].offset);
  table.entries.resize(count);
}

CellHeader ReadHeader(std::span<const std::uint8_t> bytes) {
  return {WordAt(bytes, 0), WordAt(bytes, 2), WordAt(bytes, 4)};
}

int RoundedHalfWidth(std::int16_t halfWidth) {
  return (halfWidth + 3) & ~3;
}

CellStatus StatusOf(const CellHeader& header, std::int64_t offset, std::int64_t fileLength) {
  if (offset >= fileLength) return CellStatus::PastEnd;
  if (header.checkWord != 0) return CellStatus::CheckFailed;
  if (Overflows(header)) return CellStatus::Overflow;
  return CellStatus::Shown;
}

std::string_view StatusWord(CellStatus status) {
  switch (status) {
    case CellStatus::Shown:
      return "shown";
    case CellStatus::CheckFailed:
      return "check failed";
    case CellStatus::Overflow:
      return "overflow";
    case CellStatus::PastEnd:
      return "past end";
  }
  return "shown";
}

bool Overflows(const CellHeader& header) {
  // With no rows the half width is never rounded, so it cannot overflow either.
  return header.rowCount >= 1 &&
         RoundedHalfWidth(header.halfWidth) > std::numeric_limits<std::int16_t>::max();
}

Extent ImageExtent(const CellHeader& header) {
  const int halfWidth = RoundedHalfWidth(header.halfWidth);
  if (header.checkWord != 0 || header.rowCount < 1 || halfWidth <= 0 ||
      halfWidth > std::numeric_limits<std::int16_t>::max())
    return {};
  return {2 * halfWidth, header.rowCount};
}

Extent AskedExtent(const CellHeader& header) {
  return {2 * RoundedHalfWidth(header.halfWidth), header.rowCount};
}

std::size_t RowBytes(const CellHeader& header) {
  return static_cast<std::size_t>(ImageExtent(header).width / kPixelsPerByte);
}

std::size_t BodyBytes(const CellHeader& header) {
  return RowBytes(header) * static_cast<std::size_t>(ImageExtent(header).height);
}

void UnpackRows(std::span<const std::uint8_t> rowBytes, int roundedHalfWidth, int rows, int width,
                std::uint8_t* out, std::size_t outStride) {
  if (roundedHalfWidth <= 0 || roundedHalfWidth % kPixelsPerByte != 0 ||
      width > 2 * roundedHalfWidth)
    throw std::invalid_argument("UnpackRows: a half width that is no positive multiple of 4");
  if (rows <= 0 || width <= 0) return;
  const auto bytesPerRow = static_cast<std::size_t>(roundedHalfWidth / 2);
  const int fullRows = static_cast<int>(
      std::min<std::size_t>(static_cast<std::size_t>(rows), rowBytes.size() / bytesPerRow));
  UnpackFull({rowBytes.data(), bytesPerRow, roundedHalfWidth, fullRows, width, out, outStride});
  if (fullRows == rows) return;

  // The row the bytes end in reads on in zeros; the rows after it are all zeros.
  std::vector<std::uint8_t> cut(bytesPerRow, 0);
  const std::size_t held = rowBytes.size() - static_cast<std::size_t>(fullRows) * bytesPerRow;
  std::copy_n(rowBytes.end() - static_cast<std::ptrdiff_t>(held), held, cut.begin());
  std::uint8_t* cutOut = out + static_cast<std::size_t>(fullRows) * outStride;
  unpack::UnpackPlain({cut.data(), bytesPerRow, roundedHalfWidth, 1, width, cutOut, outStride});
  for (int r = fullRows + 1; r < rows; ++r)
    std::fill_n(out + static_cast<std::size_t>(r) * outStride, width, std::uint8_t{0});
}

void ToPngRows(std::span<const std::uint8_t> rowBytes, int roundedHalfWidth, int rows,
               std::uint8_t* out, std::size_t outStride) {
  if (roundedHalfWidth <= 0 || roundedHalfWidth % kPixelsPerByte != 0)
    throw std::invalid_argument("ToPngRows: a half width that is no positive multiple of 4");
  const auto bytesPerRow = static_cast<std::size_t>(roundedHalfWidth / 2);
  const std::size_t pairs = bytesPerRow / 2;
  std::vector<std::uint8_t> cut;
  for (int r = 0; r < rows; ++r) {
    const std::size_t at = static_cast<std::size_t>(r) * bytesPerRow;
    std::uint8_t* row = out + static_cast<std::size_t>(r) * outStride;
    if (at + bytesPerRow <= rowBytes.size()) {
      ToPngRow(rowBytes.data() + at, pairs, row);
      continue;
    }
    // The row the bytes end in reads on in zeros; the rows after it are all zeros.
    cut.assign(bytesPerRow, 0);
    if (at < rowBytes.size())
      std::copy(rowBytes.begin() + static_cast<std::ptrdiff_t>(at), rowBytes.end(), cut.begin());
    ToPngRow(cut.data(), pairs, row);
  }
}

void FromPngRows(const std::uint8_t* png, std::size_t pngStride, int roundedHalfWidth, int rows,
                 std::uint8_t* out) {
  if (roundedHalfWidth <= 0 || roundedHalfWidth % kPixelsPerByte != 0)
    throw std::invalid_argument("FromPngRows: a half width that is no positive multiple of 4");
  const auto pairs = static_cast<std::size_t>(roundedHalfWidth / kPixelsPerByte);
  for (int r = 0; r < rows; ++r) {
    const std::uint8_t* in = png + static_cast<std::size_t>(r) * pngStride;
    for (std::size_t j = 0; j < pairs; ++j) {
      *out++ = in[pairs + j];
      *out++ = in[j];
    }
  }
}

PixelPlace LocatePixel(int roundedHalfWidth, int x, int y) {
  const std::int64_t rowStart = static_cast<std::int64_t>(kHeaderBytes) +
                                static_cast<std::int64_t>(y) * (roundedHalfWidth / 2);
  // Pair j holds the right half's byte first, then the left half's.
  const bool right = x >= roundedHalfWidth;
  const int inHalf = right ? x - roundedHalfWidth : x;
  const int pair = inHalf / kPixelsPerByte;
  return {rowStart + 2 * pair + (right ? 0 : 1), 6 - 2 * (inHalf % kPixelsPerByte), pair, right};
}

IndexedImage DecodeCell(std::span<const std::uint8_t> body) {
  const CellHeader header = ReadHeader(body);
  const Extent extent = ImageExtent(header);
  IndexedImage image{extent.width, extent.height, {}};
  if (extent.width == 0) return image;
  image.pixels.resize(static_cast<std::size_t>(extent.width) *
                      static_cast<std::size_t>(extent.height));
  const auto rows =
      body.size() > kHeaderBytes ? body.subspan(kHeaderBytes) : std::span<const std::uint8_t>();
  UnpackRows(rows, extent.width / 2, extent.height, extent.width, image.pixels.data(),
             static_cast<std::size_t>(extent.width));
  return image;
}

std::vector<std::uint8_t> EncodeCell(const CellHeader& header, const IndexedImage& image) {
  const Extent extent = ImageExtent(header);
  if (extent != Extent{image.width, image.height} ||
      image.pixels.size() !=
          static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height))
    throw std::invalid_argument("EncodeCell: the image's size is not the header's");
  // One test of every pixel's bits ORed together: a loop the compiler vectorizes, unlike a
  // search that stops at the first bad pixel.
  std::uint8_t bits = 0;
  for (const std::uint8_t p : image.pixels) bits |= p;
  if (bits > 3) throw std::invalid_argument("EncodeCell: a pixel that is no palette index 0..3");

  // Written through a pointer into storage sized once: a push_back per byte kept the packing
  // of an export above one and a half times libpng's own reading of it.
  std::vector<std::uint8_t> bytes(kHeaderBytes + BodyBytes(header));
  std::uint8_t* out = WriteHeader(header, bytes.data());
  // Four pixels from `at` on, the leftmost into the top bits.
  auto pack = [](const std::uint8_t* at) {
    return static_cast<std::uint8_t>(at[0] << 6 | at[1] << 4 | at[2] << 2 | at[3]);
  };
  const int halfWidth = extent.width / 2;
  for (int y = 0; y < extent.height; ++y) {
    const std::uint8_t* row =
        image.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width);
    // Each pair holds the right half's byte first, then the left half's.
    for (int x = 0; x < halfWidth; x += kPixelsPerByte) {
      *out++ = pack(row + halfWidth + x);
      *out++ = pack(row + x);
    }
  }
  return bytes;
}

std::vector<std::uint8_t> CellBytes(const CellHeader& header, std::span<const std::uint8_t> rows) {
  if (rows.size() != BodyBytes(header))
    throw std::invalid_argument("CellBytes: rows that are not the header's");
  std::vector<std::uint8_t> bytes(kHeaderBytes + rows.size());
  std::copy(rows.begin(), rows.end(), WriteHeader(header, bytes.data()));
  return bytes;
}

void AppendHeader(std::vector<std::uint8_t>& bytes, const CellHeader& header) {
  const std::size_t at = bytes.size();
  bytes.resize(at + kHeaderBytes);
  WriteHeader(header, bytes.data() + at);
}

void AppendEntry(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
  for (int shift = 0; shift < 24; shift += 8)
    bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

FilePlan PlanFile(std::span<const std::int64_t> cellSizes) {
  FilePlan plan;
  plan.offsets.reserve(cellSizes.size());
  std::int64_t next =
      static_cast<std::int64_t>(kTableOffset + (cellSizes.size() + 1) * kEntryBytes);
  for (const std::int64_t size : cellSizes) {
    if (next > kMaxOffset) {
      plan.status = FilePlan::Status::PastLargestOffset;
      plan.length = next;
      return plan;
    }
    plan.offsets.push_back(static_cast<std::int32_t>(next));
    next += size;
  }
  plan.length = next;
  if (next > std::numeric_limits<std::int32_t>::max()) plan.status = FilePlan::Status::TooLong;
  return plan;
}

FilePlan PlanFile(std::span<const std::vector<std::uint8_t>> cells) {
  std::vector<std::int64_t> sizes;
  sizes.reserve(cells.size());
  for (const std::vector<std::uint8_t>& cell : cells)
    sizes.push_back(static_cast<std::int64_t>(cell.size()));
  return PlanFile(sizes);
}

bool EndsTableOf(std::int32_t terminator, std::span<const std::int32_t> offsets) {
  return terminator != 0 && std::find(offsets.begin(), offsets.end(), terminator) == offsets.end();
}

std::int32_t ChooseTerminator(std::span<const std::int32_t> offsets) {
  for (std::int32_t chosen = kMaxOffset; chosen > 0; --chosen)
    if (EndsTableOf(chosen, offsets)) return chosen;
  throw std::length_error("ChooseTerminator: every 24-bit value is taken by an offset");
}

std::vector<std::uint8_t> WriteFile(const FileHead& head, std::int32_t terminator,
                                    const FilePlan& plan,
                                    std::span<const std::vector<std::uint8_t>> cells) {
  std::vector<std::uint8_t> file;
  file.reserve(static_cast<std::size_t>(plan.length));
  file.push_back(head.byte0);
  AppendEntry(file, static_cast<std::uint32_t>(terminator));
  file.insert(file.end(), head.bytes4to6.begin(), head.bytes4to6.end());
  for (std::int32_t offset : plan.offsets) AppendEntry(file, static_cast<std::uint32_t>(offset));
  AppendEntry(file, static_cast<std::uint32_t>(terminator));
  for (const std::vector<std::uint8_t>& cell : cells)
    file.insert(file.end(), cell.begin(), cell.end());
  return file;
}

}  // namespace cellcodec
