// The cell index done literally step by step, as a yardstick for the real one: the table
// read three bytes at a time, counted to its end, then read again for the offsets.
#pragma once

#include <string>

#include "cellfile/CellIndex.h"
#include "platform/Files.h"

namespace cellfile::reference {

// As cellfile::BuildCellIndex. The table ends at its first entry equal to the terminator, or
// before an entry that starts at or past the end of the file, or after one entry more than
// an index holds.
void BuildCellIndex(CellIndex& index, platform::FileTable& files, const std::string& fileName);

}  // namespace cellfile::reference
