// The index of the cells in "cells.001": where each cell starts, how far it runs, its name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Files.h"

namespace cellfile {

struct CellEntry {
  std::int32_t offset = 0;  // 0-based file offset of the cell's header
  std::int32_t size = 0;    // up to the next cell's offset (or the file's end); may be negative
  std::string name;         // the entry's number, blank-padded to kNameWidth

  bool operator==(const CellEntry&) const = default;
};

// Entry k is cell k, in the order of the file's offsets table.
using CellIndex = std::vector<CellEntry>;

inline constexpr std::size_t kNameWidth = 12;
// As many entries as fit in 65,536 bytes.
inline constexpr int kMaxCells = 3276;

// Reads the offsets table of "cells.001" in the current directory into `index`, replacing
// what it held. A table with no cells or more than kMaxCells fails with "Subscript out of
// range", leaving `index` as it was.
void BuildCellIndex(CellIndex& index, platform::FileTable& files);

}  // namespace cellfile
