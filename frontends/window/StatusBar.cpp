// The status bar's characters and their glyphs.
#include "frontends/window/StatusBar.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "font/Font.h"
#include "pc/Cp437.h"

namespace window {

namespace {

constexpr int kGlyphHeight = 16;
// (20 - 16) / 2 leaves 2 rows above the glyphs and 2 below.
constexpr int kMargin = (kStatusBarHeight - kGlyphHeight) / 2;

// The next character of `utf8` from `at`, moving `at` past it; U+FFFD for a stray byte.
char32_t NextCharacter(std::string_view utf8, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
  const unsigned char lead = byte(at);
  // The lead byte's high bits give the sequence length: 0xE2 >> 4 is 14, so 3 bytes. A
  // continuation byte such as 0x94 matches none and gives 0.
  const int length = lead < 0x80       ? 1
                     : lead >> 5 == 6  ? 2
                     : lead >> 4 == 14 ? 3
                     : lead >> 3 == 30 ? 4
                                       : 0;
  // A sequence cut off by the end of the text also counts as stray. Stepping one byte keeps the
  // caller's loop moving.
  if (length == 0 || at + length > utf8.size()) return ++at, U'\uFFFD';
  // The mask drops the length bits: for E2 80 94, 0x7F >> 3 keeps 2, and the two following bytes
  // add six bits each, giving U+2014.
  char32_t code = length == 1 ? lead : lead & (0x7F >> length);
  for (int i = 1; i < length; ++i) code = code << 6 | (byte(at + i) & 0x3F);
  at += length;
  return code;
}

template <int kBytes>
void Put(std::uint8_t* at, std::uint32_t value) {
  std::memcpy(at, &value, kBytes);
}

void PutPixel(const Surface& surface, int x, int y, std::uint32_t value) {
  std::uint8_t* at = surface.pixels + y * surface.pitch + x * surface.bytesPerPixel;
  switch (surface.bytesPerPixel) {
    case 1:
      return Put<1>(at, value);
    case 2:
      return Put<2>(at, value);
    case 3:
      return Put<3>(at, value);
    default:
      return Put<4>(at, value);
  }
}

}  // namespace

std::string StatusCharacters(std::string_view utf8) {
  std::string codes;
  for (std::size_t at = 0; at < utf8.size();) {
    char32_t code = NextCharacter(utf8, at);
    // The dash between the name and the rest: the font's horizontal line.
    if (code == U'\u2014') code = U'\u2500';
    // The position in the table is the character code. Starting at 1 means code 0 is never
    // produced.
    const std::size_t found = pc::kCp437.find(code, 1);
    codes += found == std::u32string_view::npos ? '?' : static_cast<char>(found);
  }
  return codes;
}

void DrawStatusBar(std::string_view utf8, std::uint32_t ink, const SurfaceColours& colours,
                   const Surface& surface) {
  // On a surface lower than the bar, the bar starts at row 0 and its glyph rows are cut at the
  // bottom.
  const int top = std::max(0, surface.height - kStatusBarHeight);
  for (int y = top; y < surface.height; ++y)
    for (int x = 0; x < surface.width; ++x) PutPixel(surface, x, y, colours.black);
  const std::string codes = StatusCharacters(utf8);
  int left = 4;
  for (const char code : codes) {
    // Only whole glyphs are drawn: a width of 20 holds two, at 4 and 12.
    if (left + 8 > surface.width) break;
    const std::span<const std::uint8_t> glyph =
        font::Glyph(static_cast<std::uint8_t>(code), kGlyphHeight);
    for (int row = 0; row < kGlyphHeight; ++row) {
      const int y = top + kMargin + row;
      if (y >= surface.height) break;
      // The highest bit is the leftmost pixel. Clear bits keep the black already filled in.
      for (int column = 0; column < 8; ++column)
        if ((glyph[row] & (0x80 >> column)) != 0) PutPixel(surface, left + column, y, ink);
    }
    left += 8;
  }
}

}  // namespace window
