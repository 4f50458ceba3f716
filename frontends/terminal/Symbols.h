// The symbols a picture is drawn with in a terminal, each with the shape it shows, and the
// pixels of a picture that belong to lines one pixel thin (which the fit must not lose).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "frontends/terminal/Detection.h"

namespace terminal {

// The pixels chafa gives each symbol cell, across and down.
inline constexpr int kSymbolPixels = 8;

// A symbol with its shape on the 8 x 8 pixels of a cell: bit (y * 8 + x) set where the
// symbol shows its foreground. Blocks are as Unicode defines them; a light line of the
// box-drawing set is the cell's middle row or column (4), a heavy one that and the one before
// (3 and 4), as terminal fonts draw them.
struct SymbolShape {
  char32_t symbol;
  std::uint64_t shape;
};

// The symbols a picture is drawn with in a terminal whose font is `set`: those of the table
// its font holds, the blank first. chafa is given the same, so that each of its choices has a
// known shape.
const std::vector<SymbolShape>& SymbolShapes(SymbolSet set);

// The shape the symbol renderer takes `symbol` to have. Nothing for a symbol it never uses.
std::optional<std::uint64_t> SymbolShapeOf(char32_t symbol);

// Which of `pixels` (palette indices, `width` x `height`) belong to a line one pixel thin,
// across or down: a run of at least three pixels of a colour along the line whose
// neighbours on both sides across it are of other colours (outside the picture counts as
// another colour). Dots and the grain of a pattern are not lines.
std::vector<bool> ThinLinePixels(std::span<const std::uint8_t> pixels, int width, int height);

}  // namespace terminal
