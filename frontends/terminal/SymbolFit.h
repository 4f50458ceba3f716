// Fitting a terminal cell's symbol and two colours to the four-colour picture under it.
#pragma once

#include <cstdint>
#include <vector>

#include "frontends/terminal/Symbols.h"
#include "platform/Screen.h"

namespace terminal {

// The picture at the size chafa is given, as palette indices, each pixel marked where it
// belongs to a line one pixel thin on the screen (ThinLinePixels).
struct SymbolPixels {
  int width = 0, height = 0;
  std::vector<std::uint8_t> index;
  std::vector<bool> thin;
};

// The screen scaled by nearest neighbour to `width` x `height`, its cells of text blanked to
// the black they are written on (the text is written over the picture as characters).
SymbolPixels ScaleForSymbols(const platform::Screen& screen, int width, int height);

// A cell as fitted: its symbol and the palette indices of its two colours.
struct FittedCell {
  char32_t symbol = U' ';
  int foreground = 0, background = 0;
};

// Gives each cell of `pixels` (columns x rows cells of kSymbolPixels square, row-major) two of
// the four colours and the shape that fits its pixels best. chafa chooses its symbols
// (`proposed`) for colours of its own (averages, medians) that the four-colour picture does
// not have, so its choice is only the first candidate: every shape is weighed with each pair
// of palette colours by the squared error over the cell's pixels, chafa's choice winning a
// tie. A line one pixel thin would lose that count against the blank around it wherever no
// shape has a stroke in its place, and vanish; so each pixel of such a line whose colour shows
// nowhere in the cell counts twice more, and a stroke of the line's colour a pixel or two off
// its place wins. An even area is the blank in its colour, never the full block over another
// colour, which a font may draw short of the cell's height. The cells of `underText` are written
// over by text: each is left blank on black, the black the text is written on, so that nothing of
// the picture is sent for it.
std::vector<FittedCell> FitCells(const SymbolPixels& pixels, const std::vector<SymbolShape>& shapes,
                                 const std::vector<char32_t>& proposed,
                                 const std::vector<bool>& underText, int columns, int rows);

}  // namespace terminal
