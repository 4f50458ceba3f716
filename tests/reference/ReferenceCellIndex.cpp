// The cell index, step by step.
#include "tests/reference/ReferenceCellIndex.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/Failure.h"
#include "tests/reference/ReferenceCodec.h"

namespace cellfile::reference {
namespace {

// Takes the entry at the file's current position and moves on, least significant byte first: the
// bytes 16 00 00 in hex give 22.
std::int32_t Read3(platform::FileTable& files, int number) {
  std::uint8_t bytes[3] = {};
  files.ReadBytes(number, std::nullopt, bytes);
  return ::reference::EntryAt(bytes, 0);
}

}  // namespace

void BuildCellIndex(CellIndex& index, platform::FileTable& files, const std::string& fileName) {
  const int f = files.FreeFileNumber();
  files.OpenBinary(fileName, f);
  try {
    // Positions count from 1: 2 is byte 1, where the terminator lies, and 8 is byte 7, where the
    // table starts.
    files.SeekFile(f, 2);
    const std::int32_t terminator = Read3(files, f);
    files.SeekFile(f, 8);
    std::int32_t lastValue = 0;
    int cells = 0;
    // A terminator of 0 equals the initial lastValue, so no cell is counted and the check below
    // throws. The <= lets the count reach kMaxCells + 1, which tells a table that is too long from
    // a full one.
    while (lastValue != terminator && cells <= kMaxCells) {
      const std::int32_t before = files.Position(f);
      lastValue = Read3(files, f);
      // Nothing read: the entry starts at or past the end of the file, and is none.
      if (files.Position(f) == before) break;
      if (lastValue != terminator) ++cells;
    }
    if (cells < 1 || cells > kMaxCells) throw platform::Failure(pc::message::SubscriptOutOfRange);

    CellIndex built(static_cast<std::size_t>(cells));
    files.SeekFile(f, 8);
    for (CellEntry& entry : built) entry.offset = Read3(files, f);
    // Offsets 22 and 30 give a size of 8; an offset lower than the one before it gives a negative
    // size.
    for (std::size_t k = 0; k + 1 < built.size(); ++k)
      built[k].size = built[k + 1].offset - built[k].offset;
    built.back().size = files.FileLength(f) - built.back().offset;
    files.CloseFile(f);
    for (std::size_t k = 0; k < built.size(); ++k) {
      const std::string digits = std::to_string(k);
      std::fill(built[k].name.begin(), built[k].name.end(), ' ');
      std::copy(digits.begin(), digits.end(), built[k].name.begin());
    }
    // Assigned last, so that a failure on the way leaves the caller's index as it was.
    index = built;
  } catch (...) {
    files.CloseFile(f);
    throw;
  }
}

}  // namespace cellfile::reference
