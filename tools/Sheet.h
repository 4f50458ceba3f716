// A contact sheet: every cell of a file on one image, in table order.
#pragma once

#include <string>

#include "tools/CellPng.h"
#include "tools/CellSource.h"

namespace celltools {

struct SheetLayout {
  int shrink = 1;     // each tile shows every shrink-th pixel of the cell
  int tileWidth = 0;  // the picture part of a tile, after shrinking
  int tileHeight = 0;
  int columns = 0;
  int rows = 0;
};

// The sheet of `file`: a grid of tiles, each labelled with its cell's index in the 8 x 8
// font and holding at most what the viewer shows of the cell (320 x 200 from the top-left),
// or for a cell that draws nothing the reason in words. Tiles shrink by whole factors until
// the sheet is at most kMaxSide on each side. A stop signal ends the drawing early.
PalettedImage MakeSheet(const CellFile& file, SheetLayout* layout = nullptr);

// Writes the sheet of `file` to `path`: an existing file only with `replace`, and never the
// cell file itself, nor anything but an ordinary file; nothing once a stop signal has come.
// The line that says what was written.
process::Result<std::string> WriteSheet(const CellFile& file, const std::string& path,
                                        bool replace);

}  // namespace celltools
