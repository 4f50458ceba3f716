/*
 * Works out which bytes a cell kept raw takes, in an export and in a packed file. ViewedBytes is
 * the shared measure: ExportedRawCell stretches a cell's slice to it, and PackedRawLength applies
 * it again to the header found in the bytes themselves. SliceEnds computes slice ends from the
 * offsets table.
 */
#include "codec/RawCell.h"

#include <algorithm>

namespace cellcodec {

bool KeptAsPicture(CellStatus status, Extent extent, int maxSide) {
  return status == CellStatus::Shown && extent.width > 0 && extent.height > 0 &&
         extent.width <= maxSide && extent.height <= maxSide;
}

std::int64_t ViewedBytes(const CellHeader& header, int shownRows) {
  const std::int64_t headerBytes = kHeaderBytes;
  if (header.checkWord != 0 || header.rowCount < 1) return headerBytes;
  const int roundedHalfWidth = RoundedHalfWidth(header.halfWidth);
  if (roundedHalfWidth <= 0 || Overflows(header)) return headerBytes;
  // A half width of 13 rounds to 16, so a row is 8 bytes; 10 rows with `shownRows` 4 give 6 + 4 *
  // 8 = 38.
  return headerBytes + std::min<std::int64_t>(header.rowCount, shownRows) * (roundedHalfWidth / 2);
}

std::vector<std::int64_t> SliceEnds(std::span<const TableEntry> entries, std::int64_t fileLength) {
  // The offsets sorted once, looked up per cell.
  std::vector<std::int32_t> sorted;
  sorted.reserve(entries.size());
  for (const TableEntry& entry : entries) sorted.push_back(entry.offset);
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::int64_t> ends;
  ends.reserve(entries.size());
  for (const TableEntry& entry : entries) {
    // Searching for a strictly higher offset gives cells that share one the same end instead of an
    // empty slice: offsets 20, 10, 20 in a file of 50 bytes end at 50, 20, 50.
    const auto next = std::upper_bound(sorted.begin(), sorted.end(), entry.offset);
    ends.push_back(next == sorted.end() ? fileLength : std::min<std::int64_t>(*next, fileLength));
  }
  return ends;
}

std::vector<std::uint8_t> ExportedRawCell(std::span<const std::uint8_t> file, std::int64_t offset,
                                          std::int64_t sliceEnd, const CellHeader& header,
                                          int shownRows) {
  const auto length = static_cast<std::int64_t>(file.size());
  const std::span<const std::uint8_t> from = offset >= 0 && offset < length
                                                 ? file.subspan(static_cast<std::size_t>(offset))
                                                 : std::span<const std::uint8_t>{};
  // An offset past the end of the file makes the difference negative; without the clamp it would
  // convert to a huge size.
  const auto slice = static_cast<std::size_t>(std::max<std::int64_t>(0, sliceEnd - offset));
  std::vector<std::uint8_t> bytes(
      from.begin(), from.begin() + static_cast<std::ptrdiff_t>(std::min(from.size(), slice)));
  // A header cut short by the next cell is completed as the viewer reads it; a picture too
  // large for an image takes the rows the viewer shows, from wherever they lie in the file.
  const auto viewed =
      std::min(static_cast<std::size_t>(ViewedBytes(header, shownRows)), from.size());
  if (bytes.size() < viewed)
    bytes.assign(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(viewed));
  // Bytes the file still has come before zeros; when `offset` lies outside the file, `from` is
  // empty and the result is six zeros.
  while (bytes.size() < kHeaderBytes)
    bytes.push_back(bytes.size() < from.size() ? from[bytes.size()] : 0);
  return bytes;
}

std::size_t PackedRawLength(std::span<const std::uint8_t> bytes, bool last, int shownRows) {
  const auto viewed = static_cast<std::size_t>(ViewedBytes(ReadHeader(bytes), shownRows));
  // Ten bytes whose header makes the viewer read 38 count as 38, or as 10 when the cell is last.
  return last ? bytes.size() : std::max(bytes.size(), viewed);
}

}  // namespace cellcodec
