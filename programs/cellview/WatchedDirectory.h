// --watch of an export directory: the cell file the program reads is what cellpack makes of
// the directory, packed again on every change of it.
#pragma once

#include <string>

#include "app/watch/Watch.h"
#include "programs/cellview/CommandLine.h"

namespace cellview {

// Whether --watch is given a directory (an export to pack) rather than a cell file.
bool WatchesDirectory(const CommandLine& line);

// What cellpack would pack of the export `directory`, its messages naming the directory.
app::watch::Packer DirectoryPacker(const std::string& directory);

}  // namespace cellview
