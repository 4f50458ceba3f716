// A cell file as the tools see it: read whole, never written, with its table and each
// cell's header, status and slice.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codec/CellCodec.h"
#include "process/Result.h"

namespace celltools {

struct CellFile {
  std::string name;  // as the user gave it
  std::vector<std::uint8_t> bytes;
  cellcodec::CellTable table;
};

// One cell of the table with what the tools need to know of it.
struct CellInfo {
  int index = 0;
  cellcodec::TableEntry entry;
  cellcodec::CellHeader header;  // as stored (bytes past the end read as 0)
  cellcodec::CellStatus status = cellcodec::CellStatus::Shown;
  int roundedHalfWidth = 0;   // W
  cellcodec::Extent extent;   // the whole picture, 0 x 0 when there is none
  std::int64_t sliceEnd = 0;  // the next higher offset of the table, or the file's end
  bool hasImage = false;      // shown, with pixels, no side over kMaxSide
};

// Reads `path` whole, without creating, changing or deleting it. An error of one line: the viewer's
// for its conditions ("File NAME does not exist." for an absent or empty file, "NAME: Subscript out
// of range", "NAME: Path/File access error" for what is not an ordinary file), the system's words
// for a failed call ("cannot read NAME: Permission denied").
process::Result<CellFile> LoadCellFile(const std::string& path);

std::vector<CellInfo> DescribeCells(const CellFile& file);

// What the listing prints, read without the cells' rows: the table's bytes and each cell's
// six header bytes, one read each, so that memory holds the table and no more.
struct CellListing {
  std::string name;  // as the user gave it
  std::int64_t length = 0;
  cellcodec::CellTable table;
  std::vector<CellInfo> cells;
};

// `path`'s listing, with LoadCellFile's refusals in its words.
process::Result<CellListing> LoadCellListing(const std::string& path);

// The listing of a file read whole.
CellListing ListingOf(const CellFile& file);

// Why a cell is kept as raw bytes rather than as an image: its status, or "no pixels", or
// "too large".
std::string_view RawReason(const CellInfo& cell);

// The bytes from a cell's offset that the viewer reads to draw what it shows of the cell: its
// header, and the rows of the screen's 200 lines; just the header for a cell it draws not.
std::int64_t ViewedBytes(const cellcodec::CellHeader& header);

// The file's bytes from `offset` on (empty past the end).
std::span<const std::uint8_t> BytesFrom(const CellFile& file, std::int64_t offset);

// The cell's slice: from its offset to `sliceEnd`.
std::span<const std::uint8_t> SliceOf(const CellFile& file, const CellInfo& cell);

// "cell-0042" and the like: the 0-based index in four digits.
std::string CellStem(int index);

}  // namespace celltools
