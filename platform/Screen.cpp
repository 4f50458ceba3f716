// The emulated PC screen.
#include "platform/Screen.h"

#include <algorithm>
#include <cstring>

#include "platform/Font.h"

namespace platform {

namespace {
constexpr std::uint8_t kBlank = ' ';
constexpr std::uint8_t kTextForeground = 1;
constexpr std::uint8_t kGraphicsForeground = 3;
}  // namespace

std::array<Rgb, 4> Palette(ScreenMode mode) {
  if (mode == ScreenMode::Text)
    return {Rgb{0x00, 0x00, 0x00}, Rgb{0xAA, 0xAA, 0xAA}, Rgb{0xAA, 0xAA, 0xAA},
            Rgb{0xAA, 0xAA, 0xAA}};
  return {Rgb{0x00, 0x00, 0x00}, Rgb{0x55, 0xFF, 0xFF}, Rgb{0xFF, 0x55, 0xFF},
          Rgb{0xFF, 0xFF, 0xFF}};
}

Screen::Screen() {
  SetMode(ScreenMode::Text);
}

void Screen::SetMode(ScreenMode newMode) {
  mode = newMode;
  if (mode == ScreenMode::Text) {
    width = 640, height = 400, columns = 80, cellHeight = 16;
  } else {
    width = 320, height = 200, columns = 40, cellHeight = 8;
  }
  rows = 25;
  pixels.assign(static_cast<std::size_t>(width) * height, 0);
  chars.assign(static_cast<std::size_t>(columns) * rows, kBlank);
  cursorRow = cursorColumn = 1;
}

void Screen::Clear() {
  std::fill(pixels.begin(), pixels.end(), 0);
  std::fill(chars.begin(), chars.end(), kBlank);
  cursorRow = cursorColumn = 1;
}

void Screen::PutChar(int row, int column, std::uint8_t code) {
  if (row < 1 || row > rows || column < 1 || column > columns) return;
  chars[static_cast<std::size_t>(row - 1) * columns + (column - 1)] = code;
  const std::uint8_t foreground = mode == ScreenMode::Text ? kTextForeground : kGraphicsForeground;
  auto glyph = Glyph(code, cellHeight);
  const int left = (column - 1) * 8;
  const int top = (row - 1) * cellHeight;
  for (int y = 0; y < cellHeight; ++y) {
    std::uint8_t* line = &pixels[static_cast<std::size_t>(top + y) * width + left];
    for (int x = 0; x < 8; ++x) line[x] = (glyph[y] & (0x80 >> x)) ? foreground : 0;
  }
}

void Screen::ScrollUp() {
  const std::size_t rowPixels = static_cast<std::size_t>(width) * cellHeight;
  std::memmove(pixels.data(), pixels.data() + rowPixels, rowPixels * 23);
  std::fill_n(pixels.begin() + static_cast<std::ptrdiff_t>(rowPixels * 23), rowPixels, 0);
  const std::size_t rowChars = static_cast<std::size_t>(columns);
  std::memmove(chars.data(), chars.data() + rowChars, rowChars * 23);
  std::fill_n(chars.begin() + static_cast<std::ptrdiff_t>(rowChars * 23), rowChars, kBlank);
}

std::string Screen::RowText(int row) const {
  auto begin = chars.begin() + static_cast<std::ptrdiff_t>(row - 1) * columns;
  return std::string(begin, begin + columns);
}

std::string Screen::Text() const {
  std::string text;
  for (int row = 1; row <= rows; ++row) text += RowText(row) + '\n';
  return text;
}

}  // namespace platform
