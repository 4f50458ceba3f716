// The graphics screen drawn for a terminal: where the picture goes at 4:3, and its bytes as
// symbols (a string per terminal row) or as one image (kitty, sixel, iTerm2).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frontends/terminal/Detection.h"
#include "platform/Screen.h"

namespace terminal {

// The cells the picture covers, 1-based, the pixel size of one cell, and the terminal's
// size in cells around it.
struct Placement {
  int top = 1, left = 1, columns = 1, rows = 1;
  int cellWidth = 8, cellHeight = 16;
  int terminalColumns = 80, terminalRows = 25;
  bool operator==(const Placement&) const = default;
};

// The largest 4:3 area of whole cells in a terminal of `columns` x `rows` cells of
// `cellWidth` x `cellHeight` pixels, centred, and for an image no larger than
// `imageLimit` pixels (0 x 0: no limit). An image keeps off the bottom row, where drawing
// it would scroll the terminal; a sixel image covers the cells of its SixelSize.
Placement PlacePicture(int columns, int rows, int cellWidth, int cellHeight, ImageMode mode,
                       PixelSize imageLimit = {});

// Scaling by nearest neighbour: the pixel of a side of `sourceSize` that pixel `at` of the
// same side scaled to `size` shows.
constexpr int NearestSource(int at, int size, int sourceSize) {
  return static_cast<int>(static_cast<long>(at) * sourceSize / size);
}

// The screen's pixels as RGBA, scaled to `width` x `height` by nearest neighbour.
std::vector<std::uint8_t> ScaleNearest(const platform::Screen& screen, int width, int height);

class PictureRenderer {
 public:
  PictureRenderer(ImageMode mode, ColourDepth depth, SymbolSet symbols = SymbolSet::Unicode);
  ~PictureRenderer();
  PictureRenderer(const PictureRenderer&) = delete;
  PictureRenderer& operator=(const PictureRenderer&) = delete;

  ImageMode Mode() const { return mode_; }

  // Symbols: one string per row of the placement, each drawing its row whole from the
  // row's first cell (the cursor put there first), the screen's characters written over
  // the picture where LayOutText puts them.
  std::vector<std::string> SymbolRows(const platform::Screen& screen, const Placement& place);
  // An image protocol: the bytes that draw the picture with the cursor at its top left.
  std::string Image(const platform::Screen& screen, const Placement& place);

 private:
  struct Chafa;
  ImageMode mode_;
  ColourDepth depth_;
  Chafa* chafa_;
};

}  // namespace terminal
