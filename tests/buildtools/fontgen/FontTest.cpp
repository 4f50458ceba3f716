// The glyphs embedded in the viewer, against the console fonts they come from.
#include "font/Font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "buildtools/psf/Psf.h"

namespace {

using Rows = std::vector<std::uint8_t>;

Rows GlyphRows(std::uint8_t code, int height) {
  const std::span<const std::uint8_t> glyph = font::Glyph(code, height);
  return Rows(glyph.begin(), glyph.end());
}

bool Blank(const Rows& rows) {
  return std::all_of(rows.begin(), rows.end(), [](std::uint8_t row) { return row == 0; });
}

class GlyphAtHeight : public testing::TestWithParam<int> {};

TEST_P(GlyphAtHeight, HasOneByteARow) {
  for (int code = 0; code < 256; ++code)
    EXPECT_EQ(font::Glyph(static_cast<std::uint8_t>(code), GetParam()).size(),
              static_cast<std::size_t>(GetParam()))
        << "code " << code;
}

TEST_P(GlyphAtHeight, DrawsLettersAndLeavesSpaceAndCodeZeroBlank) {
  const int height = GetParam();
  EXPECT_FALSE(Blank(GlyphRows('A', height)));
  EXPECT_NE(GlyphRows('A', height), GlyphRows('B', height));
  EXPECT_TRUE(Blank(GlyphRows(' ', height)));
  EXPECT_TRUE(Blank(GlyphRows(0x00, height)));
}

// Shapes any VGA font draws the same way.
TEST_P(GlyphAtHeight, DrawsBlockAndLineShapes) {
  const auto height = static_cast<std::size_t>(GetParam());
  EXPECT_EQ(GlyphRows(0xDB, GetParam()), Rows(height, 0xFF));  // full block
  EXPECT_EQ(GlyphRows(0xB3, GetParam()), Rows(height, 0x18));  // vertical line
}

// A few codes of each part of code page 437, against the font's glyph for its character.
TEST_P(GlyphAtHeight, IsTheFontsGlyphForTheCodesCharacter) {
  const int height = GetParam();
  const psf::Result<psf::Font> font = psf::LoadFont(height == 8 ? CELLVIEW_FONT8 : CELLVIEW_FONT16);
  ASSERT_TRUE(font.value) << font.error;
  struct Case {
    std::uint8_t code;
    char32_t character;
  };
  for (const Case& entry :
       {Case{0x03, U'♥'}, Case{0x18, U'↑'}, Case{'0', U'0'}, Case{'z', U'z'}, Case{'~', U'~'},
        Case{0x7F, U'⌂'}, Case{0x82, U'é'}, Case{0x9C, U'£'}, Case{0xAB, U'½'}, Case{0xC4, U'─'},
        Case{0xC9, U'╔'}, Case{0xE1, U'ß'}, Case{0xE6, U'µ'}, Case{0xF8, U'°'}, Case{0xFD, U'²'}}) {
    const std::optional<std::size_t> index = font.value->GlyphIndex(entry.character);
    const std::span<const std::uint8_t> expected =
        index ? font.value->GlyphBitmap(*index) : std::span<const std::uint8_t>();
    const Rows rows = GlyphRows(entry.code, height);
    if (index)
      EXPECT_TRUE(std::ranges::equal(rows, expected)) << "code " << int{entry.code};
    else
      EXPECT_TRUE(Blank(rows)) << "code " << int{entry.code} << " is not in the font";
  }
}

INSTANTIATE_TEST_SUITE_P(TextAndGraphics, GlyphAtHeight, testing::Values(8, 16));

// Heights the screen never asks for take the 16-row glyphs when taller than 8 rows, else the
// 8-row ones.
TEST(Glyph, OtherHeightsTakeOneOfTheFonts) {
  struct Case {
    int height;
    int font;
  };
  for (const Case& entry :
       {Case{-1, 8}, Case{0, 8}, Case{7, 8}, Case{9, 16}, Case{14, 16}, Case{32, 16}}) {
    EXPECT_EQ(font::Glyph('A', entry.height).data(), font::Glyph('A', entry.font).data())
        << "height " << entry.height;
    EXPECT_EQ(font::Glyph('A', entry.height).size(), static_cast<std::size_t>(entry.font));
  }
}

}  // namespace
