// The emulated PC screen: a plain value holding the mode, the pixels as palette indices,
// the grid of characters printed on it, and the cursor.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum class ScreenMode {
  Text,      // 80 x 25 characters of 8 x 16 pixels (640 x 400), light grey on black
  Graphics,  // 320 x 200 pixels in four colours, 40 x 25 characters of 8 x 8 pixels
};

struct Rgb {
  std::uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

// Palette index -> colour. Text mode uses 0 (black) and 1 (light grey); graphics mode 0..3.
std::array<Rgb, 4> Palette(ScreenMode mode);

struct Screen {
  ScreenMode mode = ScreenMode::Text;
  int width = 640;  // pixels
  int height = 400;
  int columns = 80;  // character cells
  int rows = 25;
  int cellHeight = 16;               // pixel rows per character cell (cells are 8 wide)
  std::vector<std::uint8_t> pixels;  // width * height palette indices, row-major
  std::vector<std::uint8_t> chars;   // columns * rows character codes, blank when unwritten
  int cursorRow = 1;                 // 1-based
  int cursorColumn = 1;              // 1-based

  Screen();  // the start-up text screen, blank, cursor at row 1, column 1

  bool operator==(const Screen&) const = default;

  // Switches to `newMode`, blanking pixels and characters and homing the cursor.
  void SetMode(ScreenMode newMode);
  // Every pixel to index 0, every character to a blank, cursor to row 1, column 1.
  void Clear();

  std::uint8_t Pixel(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  // Sets a pixel inside the screen; positions outside it are ignored.
  void SetPixel(int x, int y, std::uint8_t index) {
    if (x >= 0 && y >= 0 && x < width && y < height)
      pixels[static_cast<std::size_t>(y) * width + x] = index;
  }
  std::uint8_t Char(int row, int column) const {  // 1-based
    return chars[static_cast<std::size_t>(row - 1) * columns + (column - 1)];
  }
  // Draws `code` into the cell at (row, column), 1-based, and records it in the grid.
  void PutChar(int row, int column, std::uint8_t code);
  // Moves rows 1..24 up one row (pixels and characters); row 24 becomes blank, row 25 stays.
  void ScrollUp();

  // Row `row` (1-based) of the character grid, its full width.
  std::string RowText(int row) const;
  // The whole grid, one line per row, each ending in '\n'.
  std::string Text() const;
};

}  // namespace platform
