// --watch of a PNG picture or sheet: the cell file the program reads is what cellpack makes
// of it, packed again on every save.
#pragma once

#include "app/watch/Watch.h"
#include "programs/cellview/CommandLine.h"

namespace cellview {

// Whether --watch is given a PNG picture or sheet: with --grid, or a name ending in .png.
bool WatchesPicture(const CommandLine& line);

// What cellpack would pack of the picture (one cell) or the sheet (a cell a tile).
app::watch::Packer PicturePacker(const CommandLine& line);

}  // namespace cellview
