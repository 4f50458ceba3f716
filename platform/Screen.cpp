// The emulated PC screen.
#include "platform/Screen.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "font/Font.h"

namespace platform {

namespace {
constexpr std::uint8_t kBlank = ' ';
constexpr std::uint8_t kTextForeground = 1;
constexpr std::uint8_t kGraphicsForeground = 3;
}  // namespace

std::array<Rgb, 4> Palette(ScreenMode mode) {
  // Text mode repeats its foreground so that indices 2 and 3 have a colour too.
  if (mode == ScreenMode::Text)
    return {pc::kTextBackground, pc::kTextForeground, pc::kTextForeground, pc::kTextForeground};
  return pc::kGraphicsPalette;
}

Screen::Screen() : Screen(ScreenMode::Text) {}

Screen::Screen(ScreenMode mode) {
  SetMode(mode);
}

void Screen::SetMode(ScreenMode newMode) {
  // The mode is set first, since Width(), Height() and Columns() below depend on it.
  mode_ = newMode;
  pixels_.assign(static_cast<std::size_t>(Width()) * Height(), 0);
  chars_.assign(static_cast<std::size_t>(Columns()) * Rows(), kBlank);
  cursorRow = cursorColumn = 1;
}

void Screen::Clear() {
  ClearAround(0, 0);
}

void Screen::ClearAround(int keepWidth, int keepHeight) {
  // Clamping keeps the fills inside the buffer. Keeping 100 x 50 of a 320 x 200 screen clears 220
  // pixels from x = 100 in rows 0 to 49, then everything from index 16000 on.
  const auto keptWidth = static_cast<std::size_t>(std::clamp(keepWidth, 0, Width()));
  const auto keptRows = static_cast<std::size_t>(std::clamp(keepHeight, 0, Height()));
  const auto rowPixels = static_cast<std::size_t>(Width());
  if (keptWidth < rowPixels)
    for (std::size_t y = 0; y < keptRows; ++y)
      std::fill_n(pixels_.begin() + static_cast<std::ptrdiff_t>(y * rowPixels + keptWidth),
                  rowPixels - keptWidth, 0);
  std::fill(pixels_.begin() + static_cast<std::ptrdiff_t>(keptRows * rowPixels), pixels_.end(), 0);
  // The character grid is blanked whole, even under the kept corner, whose pixels stay.
  std::fill(chars_.begin(), chars_.end(), kBlank);
  cursorRow = cursorColumn = 1;
}

void Screen::PutChar(int row, int column, std::uint8_t code) {
  // Also covers a cursor left one past the last column: nothing is drawn or recorded there.
  if (row < 1 || row > Rows() || column < 1 || column > Columns()) return;
  chars_[static_cast<std::size_t>(row - 1) * Columns() + (column - 1)] = code;
  const std::uint8_t foreground = mode_ == ScreenMode::Text ? kTextForeground : kGraphicsForeground;
  auto glyph = font::Glyph(code, CellHeight());
  const int left = (column - 1) * 8;
  const int top = (row - 1) * CellHeight();
  for (int y = 0; y < CellHeight(); ++y) {
    std::uint8_t* line = &pixels_[static_cast<std::size_t>(top + y) * Width() + left];
    // Bit 7 is the leftmost pixel, so a glyph byte of 0xC0 lights x = 0 and 1. Clear bits write 0,
    // which erases whatever the cell showed before.
    for (int x = 0; x < 8; ++x) line[x] = (glyph[y] & (0x80 >> x)) ? foreground : 0;
  }
}

void Screen::ScrollUp() {
  const std::size_t rowPixels = static_cast<std::size_t>(Width()) * CellHeight();
  // Rows 2 to 24 land on rows 1 to 23. The ranges overlap, hence memmove. The cursor is left to
  // the caller.
  std::memmove(pixels_.data(), pixels_.data() + rowPixels, rowPixels * 23);
  // Offset 23 rows is the start of row 24; filling just one row leaves row 25 alone.
  std::fill_n(pixels_.begin() + static_cast<std::ptrdiff_t>(rowPixels * 23), rowPixels, 0);
  const std::size_t rowChars = static_cast<std::size_t>(Columns());
  std::memmove(chars_.data(), chars_.data() + rowChars, rowChars * 23);
  std::fill_n(chars_.begin() + static_cast<std::ptrdiff_t>(rowChars * 23), rowChars, kBlank);
}

std::string Screen::RowText(int row) const {
  // The row must lie in 1..Rows(), as it is used unchecked.
  auto begin = chars_.begin() + static_cast<std::ptrdiff_t>(row - 1) * Columns();
  return std::string(begin, begin + Columns());
}

std::string Screen::Text() const {
  std::string text;
  for (int row = 1; row <= Rows(); ++row) text += RowText(row) + '\n';
  return text;
}

}  // namespace platform
