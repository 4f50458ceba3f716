// Packing a sprite sheet: one PNG image cut into tiles of W x H pixels, one cell each, so that
// art drawn as one sheet goes in without slicing it by hand.
#pragma once

#include <string>

#include "process/Result.h"
#include "tools/Pack.h"

namespace celltools {

// The size of the tiles a sheet is cut into: a width that is a multiple of 8.
struct Grid {
  int width = 0;
  int height = 0;
};

// "16x24": a tile of 16 x 24 pixels; why not, in words that follow "--grid TEXT: ", for
// anything else or for a width the cells cannot have.
process::Result<Grid> ParseGrid(const std::string& text);

// The file `out` of one cell per tile of the PNG image `sheet`, in reading order (left to
// right, then top to bottom): check word 0, half width = grid.width / 2, grid.height rows.
// With `skipEmpty`, a tile of colour 0 only is left out. The sheet must be a whole number of
// tiles.
PackResult PackSheet(const std::string& sheet, const Grid& grid, bool skipEmpty,
                     const std::string& out);

}  // namespace celltools
