// The graphics screen drawn for a terminal: where the picture goes at 4:3, and its bytes as
// symbols (a string per terminal row) or as one image (kitty, sixel, iTerm2).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Screen.h"
#include "platform/terminal/Detection.h"

namespace platform::terminal {

// The cells the picture covers, 1-based, and the pixel size of one cell.
struct Placement {
  int top = 1, left = 1, columns = 1, rows = 1;
  int cellWidth = 8, cellHeight = 16;
  bool operator==(const Placement&) const = default;
};

// The largest 4:3 area of whole cells in a terminal of `columns` x `rows` cells of
// `cellWidth` x `cellHeight` pixels, centred. An image keeps off the bottom row, where
// drawing it would scroll the terminal.
Placement PlacePicture(int columns, int rows, int cellWidth, int cellHeight, ImageMode mode);

// The screen's pixels as RGBA, scaled to `width` x `height` by nearest neighbour.
std::vector<std::uint8_t> ScaleNearest(const Screen& screen, int width, int height);

// A sixel image of the screen scaled to `width` x `height`, its palette the four colours.
std::string EncodeSixel(const Screen& screen, int width, int height);

// A kitty graphics image of the screen scaled to `width` x `height`, shown over `columns` x
// `rows` cells: RGB, zlib-compressed, in chunks of the protocol's size. The cursor stays.
std::string EncodeKitty(const Screen& screen, int width, int height, int columns, int rows);

class PictureRenderer {
 public:
  PictureRenderer(ImageMode mode, ColourDepth depth);
  ~PictureRenderer();
  PictureRenderer(const PictureRenderer&) = delete;
  PictureRenderer& operator=(const PictureRenderer&) = delete;

  ImageMode Mode() const { return mode_; }

  // Symbols: one string per row of the placement, each drawing its row whole from the
  // row's first cell (the cursor put there first), the screen's characters written over
  // the picture at their places on its 40 x 25 grid.
  std::vector<std::string> SymbolRows(const Screen& screen, const Placement& place);
  // An image protocol: the bytes that draw the picture with the cursor at its top left.
  std::string Image(const Screen& screen, const Placement& place);

 private:
  struct Chafa;
  ImageMode mode_;
  ColourDepth depth_;
  Chafa* chafa_;
};

}  // namespace platform::terminal
