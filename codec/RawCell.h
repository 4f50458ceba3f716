// Cells kept as bytes rather than as pictures (check failed, overflow, past the end, no
// pixels, too large for an image): what the export writes of one and what a pack lays out
// from it. The one rule for the tools and the studio, which lays a file out as a pack does.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "codec/CellCodec.h"

namespace cellcodec {

// Whether the export writes a cell of `status` and `extent` (its ImageExtent) as a picture:
// a shown one with pixels, no side over `maxSide`. Every other cell is kept raw.
bool KeptAsPicture(CellStatus status, Extent extent, int maxSide);

// The bytes the viewer reads of a cell under `header` (its header, and its rows up to
// `shownRows` of them when it draws any).
std::int64_t ViewedBytes(const CellHeader& header, int shownRows);

// Where each cell's bytes end, in table order: at the next higher offset of the table, or
// the end of a file of `fileLength` bytes.
std::vector<std::int64_t> SliceEnds(std::span<const TableEntry> entries, std::int64_t fileLength);

// A raw cell as the export writes it: the file's bytes from `offset` to `sliceEnd`, at least
// what the viewer reads of it (from wherever that lies in the file), and at least a header,
// completed with zeros past the end of the file.
std::vector<std::uint8_t> ExportedRawCell(std::span<const std::uint8_t> file, std::int64_t offset,
                                          std::int64_t sliceEnd, const CellHeader& header,
                                          int shownRows);

// The bytes a raw cell of `bytes` takes in a packed file: what the viewer reads of it is
// written out, except for the last cell, whose rows past the end read as zeros.
std::size_t PackedRawLength(std::span<const std::uint8_t> bytes, bool last, int shownRows);

}  // namespace cellcodec
