// The graphics screen drawn for a terminal: where the picture goes at 4:3, and its bytes as
// symbols (a string per terminal row) or as one image (kitty, sixel, iTerm2).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "frontends/terminal/Detection.h"
#include "platform/Screen.h"

namespace platform::terminal {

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
// it would scroll the terminal.
Placement PlacePicture(int columns, int rows, int cellWidth, int cellHeight, ImageMode mode,
                       PixelSize imageLimit = {});

// The size of the sixel image sent for `place`: its cells across, and whole six-pixel bands
// down (a partial band would make the terminal scale).
PixelSize SixelSize(const Placement& place);

// The screen's pixels as RGBA, scaled to `width` x `height` by nearest neighbour.
std::vector<std::uint8_t> ScaleNearest(const Screen& screen, int width, int height);

// A sixel image of the screen scaled to `width` x `height`, its palette the four colours.
std::string EncodeSixel(const Screen& screen, int width, int height);

// A kitty graphics image of the screen scaled to `width` x `height`, shown over `columns` x
// `rows` cells: RGB, zlib-compressed, in chunks of the protocol's size. The cursor stays.
std::string EncodeKitty(const Screen& screen, int width, int height, int columns, int rows);

// Which of `pixels` (palette indices, `width` x `height`) belong to a line one pixel thin,
// across or down: a run of at least three pixels of a colour along the line whose
// neighbours on both sides across it are of other colours (outside the picture counts as
// another colour). Dots and the grain of a pattern are not lines.
std::vector<bool> ThinLinePixels(std::span<const std::uint8_t> pixels, int width, int height);

// The shape the symbol renderer takes `symbol` to have on the 8 x 8 pixels chafa gives a
// cell: bit (y * 8 + x) set where it shows its foreground. Nothing for a symbol it never uses.
std::optional<std::uint64_t> SymbolShapeOf(char32_t symbol);

// A terminal cell as shown: its character and colours.
struct ShownCell {
  char32_t symbol = U' ';
  Rgb foreground{229, 229, 229}, background{0, 0, 0};
  bool operator==(const ShownCell&) const = default;
};

// What a terminal shows over the placement after `rows` (from SymbolRows, each written from
// its row's first cell): place.columns x place.rows cells, row-major. It reads what the
// renderer writes: cursor positions, colours (16, 256 and direct) and UTF-8 characters.
std::vector<ShownCell> ShowSymbolRows(const std::vector<std::string>& rows, const Placement& place);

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
