// The emulated PC screen: a plain value holding the mode, the pixels as palette indices,
// the grid of characters printed on it, and the cursor.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "pc/Display.h"

namespace platform {

enum class ScreenMode {
  Text,      // 80 x 25 characters of 8 x 16 pixels (640 x 400), light grey on black
  Graphics,  // 320 x 200 pixels in four colours, 40 x 25 characters of 8 x 8 pixels
};

using Rgb = pc::Rgb;

// Palette index -> colour. Text mode uses 0 (black) and 1 (light grey); graphics mode 0..3.
std::array<Rgb, 4> Palette(ScreenMode mode);

// A plain value whose sizes follow from its mode: the pixels and the character grid are
// always as large as the mode says, so no field can disagree with another.
class Screen {
 public:
  Screen();                          // the start-up text screen, blank, cursor at row 1, column 1
  explicit Screen(ScreenMode mode);  // a blank screen in `mode`, cursor at row 1, column 1

  bool operator==(const Screen&) const = default;

  ScreenMode Mode() const { return mode_; }
  int Width() const { return text() ? pc::kTextWidth : pc::kGraphicsWidth; }  // pixels
  int Height() const { return text() ? pc::kTextHeight : pc::kGraphicsHeight; }
  int Columns() const { return text() ? pc::kTextColumns : pc::kGraphicsColumns; }  // characters
  int Rows() const { return pc::kRows; }
  // Character cells are pc::kGlyphWidth wide and this high.
  int CellHeight() const { return text() ? pc::kTextGlyphHeight : pc::kGraphicsGlyphHeight; }

  // Width() * Height() palette indices, row-major; writable in place, never resized.
  std::span<const std::uint8_t> Pixels() const { return pixels_; }
  std::span<std::uint8_t> Pixels() { return pixels_; }
  // Columns() * Rows() character codes, row-major, blank where nothing was written.
  std::span<const std::uint8_t> Chars() const { return chars_; }

  int cursorRow = 1;     // 1-based
  int cursorColumn = 1;  // 1-based; one past the last column after a row was filled

  // Switches to `newMode`, blanking pixels and characters and homing the cursor.
  void SetMode(ScreenMode newMode);
  // Every pixel to index 0, every character to a blank, cursor to row 1, column 1.
  void Clear();
  // As Clear, but the pixels of the top-left keepWidth x keepHeight corner stay as they are.
  void ClearAround(int keepWidth, int keepHeight);

  std::uint8_t Pixel(int x, int y) const {
    return pixels_[static_cast<std::size_t>(y) * Width() + x];
  }
  // Sets a pixel inside the screen; positions outside it are ignored.
  void SetPixel(int x, int y, std::uint8_t index) {
    if (x >= 0 && y >= 0 && x < Width() && y < Height())
      pixels_[static_cast<std::size_t>(y) * Width() + x] = index;
  }
  std::uint8_t Char(int row, int column) const {  // 1-based
    return chars_[static_cast<std::size_t>(row - 1) * Columns() + (column - 1)];
  }
  // Draws `code` into the cell at (row, column), 1-based, and records it in the grid.
  void PutChar(int row, int column, std::uint8_t code);
  // Moves rows 1..24 up one row (pixels and characters); row 24 becomes blank, row 25 stays.
  void ScrollUp();

  // Row `row` (1-based) of the character grid, its full width.
  std::string RowText(int row) const;
  // The whole grid, one line per row, each ending in '\n'.
  std::string Text() const;

 private:
  bool text() const { return mode_ == ScreenMode::Text; }

  ScreenMode mode_ = ScreenMode::Text;
  std::vector<std::uint8_t> pixels_;
  std::vector<std::uint8_t> chars_;
};

}  // namespace platform
