// The index of the cells in a cell file: where each cell starts, how far it runs, its name.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codec/CellCodec.h"
#include "platform/Files.h"

namespace cellfile {

inline constexpr std::size_t kNameWidth = 12;
// As many entries as fit in 65,536 bytes.
inline constexpr int kMaxCells = cellcodec::kMaxCells;

struct CellEntry {
  std::int32_t offset = 0;  // 0-based file offset of the cell's header
  std::int32_t size = 0;    // up to the next cell's offset (or the file's end); may be negative
  std::array<char, kNameWidth> name{};  // the entry's number, blank-padded: a fixed text

  // The name as text, its trailing blanks included.
  std::string_view NameText() const { return {name.data(), name.size()}; }

  bool operator==(const CellEntry&) const = default;
};
static_assert(sizeof(CellEntry) == 20, "two 32-bit numbers and a 12-character text");

// Entry k is cell k, in the order of the file's offsets table.
using CellIndex = std::vector<CellEntry>;

// Reads the offsets table of the cell file `fileName` into `index`, replacing what it held.
// A table with no cells or more than kMaxCells fails with "Subscript out of range", leaving
// `index` as it was.
void BuildCellIndex(CellIndex& index, platform::FileTable& files, const std::string& fileName);

}  // namespace cellfile
