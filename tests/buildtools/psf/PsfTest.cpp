// The PSF reader on small fonts built in code, and gzip inflation.
#include "buildtools/psf/Psf.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace {

using testing_support::Bytes;
using testing_support::TempDir;

// The unicode table of the PSF1 fixture for its first four glyphs; every other glyph has an
// empty entry.
constexpr std::array<std::uint16_t, 16> kPsf1TableStart{
    0x0041, 0xFFFF,                                  // glyph 0: 'A'
    0x0042, 0x0062, 0xFFFE, 0x0065, 0x0301, 0xFFFF,  // glyph 1: 'B', 'b'; sequence e + acute
    0xFFFE, 0x0043, 0xFFFF,                          // glyph 2: only a one-character sequence 'C'
    0x00C5, 0x0041, 0x212B, 0xFFFF,                  // glyph 3: 'Å', 'A' again (glyph 0 keeps it)
    0xFFFF,                                          // glyph 4: nothing
};

// A PSF1 font of 2-row glyphs whose glyph g has rows g and ~g (low bytes).
Bytes Psf1Font(std::uint8_t mode) {
  Bytes bytes{
      0x36, 0x04,  // magic
      mode,        // 0x01: 512 glyphs, 0x02: unicode table, 0x04: table with sequences
      0x02,        // rows per glyph
  };
  const unsigned glyphCount = (mode & 0x01) ? 512 : 256;
  for (unsigned glyph = 0; glyph < glyphCount; ++glyph) {
    bytes.push_back(static_cast<std::uint8_t>(glyph));
    bytes.push_back(static_cast<std::uint8_t>(~glyph));
  }
  if (!(mode & 0x06)) return bytes;
  std::vector<std::uint16_t> table(kPsf1TableStart.begin(), kPsf1TableStart.end());
  table.resize(table.size() + glyphCount - 5, 0xFFFF);
  for (const std::uint16_t value : table) {
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
  }
  return bytes;
}

// A PSF2 font of three 10 x 2 glyphs (two bytes per row) behind a header with padding.
constexpr std::array<std::uint8_t, 70> kPsf2Font{
    0x72, 0xB5, 0x4A, 0x86,  // magic
    0x00, 0x00, 0x00, 0x00,  // version
    0x24, 0x00, 0x00, 0x00,  // header size: 36, four bytes past the fields
    0x01, 0x00, 0x00, 0x00,  // flags: unicode table
    0x03, 0x00, 0x00, 0x00,  // glyph count
    0x04, 0x00, 0x00, 0x00,  // bytes per glyph
    0x02, 0x00, 0x00, 0x00,  // height
    0x0A, 0x00, 0x00, 0x00,  // width
    0xEE, 0xEE, 0xEE, 0xEE,  // header padding, not a glyph
    // glyphs, at 36
    0xFF, 0xC0, 0x80, 0x40,  // glyph 0
    0x12, 0x34, 0x56, 0x78,  // glyph 1
    0xAA, 0x80, 0x55, 0x40,  // glyph 2
    // unicode table, at 48
    'A', 0xFF,                        // glyph 0: 'A'
    0xC3, 0xA9, 0xE2, 0x82, 0xAC,     // glyph 1: 'é', '€'
    0xFE, 'e', 0xCC, 0x81, 0xFF,      //   sequence e + acute
    0xF0, 0x9F, 0x98, 0x80,           // glyph 2: U+1F600
    0xFE, 'x', 0xFE, 'y', 'z', 0xFF,  // two sequences, 'x' and "yz"
};
static_assert(36 + 3 * 4 + 22 == kPsf2Font.size());

Bytes Psf2Font() {
  return Bytes(kPsf2Font.begin(), kPsf2Font.end());
}

// The PSF2 fixture with `patch` written over it at `offset`.
Bytes Psf2With(std::size_t offset, std::initializer_list<std::uint8_t> patch) {
  Bytes bytes = Psf2Font();
  std::copy(patch.begin(), patch.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
  return bytes;
}

Bytes Glyph(const psf::Font& font, std::size_t index) {
  const std::span<const std::uint8_t> bitmap = font.GlyphBitmap(index);
  return Bytes(bitmap.begin(), bitmap.end());
}

TEST(Psf1, ReadsGlyphsAndSingleCodePoints) {
  for (const std::uint8_t mode : {std::uint8_t{0x02}, std::uint8_t{0x04}, std::uint8_t{0x06}}) {
    SCOPED_TRACE(mode);
    const psf::Result<psf::Font> parsed = psf::Parse(Psf1Font(mode));
    ASSERT_TRUE(parsed.value) << parsed.error;
    const psf::Font& font = *parsed.value;
    EXPECT_EQ(font.width, 8u);
    EXPECT_EQ(font.height, 2u);
    EXPECT_EQ(font.glyphCount, 256u);
    EXPECT_EQ(Glyph(font, 3), (Bytes{0x03, 0xFC}));
    EXPECT_EQ(font.GlyphIndex(U'A'), 0u);
    EXPECT_EQ(font.GlyphIndex(U'B'), 1u);
    EXPECT_EQ(font.GlyphIndex(U'b'), 1u);
    EXPECT_EQ(font.GlyphIndex(U'Å'), 3u);
    EXPECT_EQ(font.GlyphIndex(U'\u212B'), 3u);
    // Code points inside sequences are not mapped.
    EXPECT_EQ(font.GlyphIndex(U'e'), std::nullopt);
    EXPECT_EQ(font.GlyphIndex(U'\u0301'), std::nullopt);
    EXPECT_EQ(font.GlyphIndex(U'C'), std::nullopt);
    EXPECT_EQ(font.glyphOfCodePoint.size(), 5u);
  }
}

TEST(Psf1, Reads512GlyphsWithAndWithoutTable) {
  const psf::Result<psf::Font> plain = psf::Parse(Psf1Font(0x01));
  ASSERT_TRUE(plain.value) << plain.error;
  EXPECT_EQ(plain.value->glyphCount, 512u);
  EXPECT_EQ(Glyph(*plain.value, 511), (Bytes{0xFF, 0x00}));
  EXPECT_TRUE(plain.value->glyphOfCodePoint.empty());

  const psf::Result<psf::Font> mapped = psf::Parse(Psf1Font(0x03));
  ASSERT_TRUE(mapped.value) << mapped.error;
  EXPECT_EQ(mapped.value->glyphCount, 512u);
  EXPECT_EQ(mapped.value->GlyphIndex(U'b'), 1u);
}

TEST(Psf2, ReadsGlyphsAndSingleCodePoints) {
  const psf::Result<psf::Font> parsed = psf::Parse(Psf2Font());
  ASSERT_TRUE(parsed.value) << parsed.error;
  const psf::Font& font = *parsed.value;
  EXPECT_EQ(font.width, 10u);
  EXPECT_EQ(font.height, 2u);
  EXPECT_EQ(font.RowBytes(), 2u);
  EXPECT_EQ(font.glyphCount, 3u);
  EXPECT_EQ(Glyph(font, 0), (Bytes{0xFF, 0xC0, 0x80, 0x40}));
  EXPECT_EQ(Glyph(font, 2), (Bytes{0xAA, 0x80, 0x55, 0x40}));
  EXPECT_EQ(font.GlyphIndex(U'A'), 0u);
  EXPECT_EQ(font.GlyphIndex(U'é'), 1u);
  EXPECT_EQ(font.GlyphIndex(U'€'), 1u);
  EXPECT_EQ(font.GlyphIndex(U'\U0001F600'), 2u);
  EXPECT_EQ(font.glyphOfCodePoint.size(), 4u);  // none of e, U+0301, x, y, z
}

TEST(Psf2, WithoutTableMapsNothing) {
  const psf::Result<psf::Font> parsed = psf::Parse(Psf2With(12, {0x00}));
  ASSERT_TRUE(parsed.value) << parsed.error;
  EXPECT_EQ(parsed.value->glyphCount, 3u);
  EXPECT_TRUE(parsed.value->glyphOfCodePoint.empty());
}

// Every cut of a font with a unicode table loses part of what its header promises.
TEST(PsfTruncated, EveryShortPrefixIsAnError) {
  for (const Bytes& whole : {Psf1Font(0x02), Psf1Font(0x05), Psf2Font()}) {
    for (std::size_t size = 0; size < whole.size(); ++size) {
      const psf::Result<psf::Font> parsed = psf::Parse(std::span(whole).first(size));
      EXPECT_FALSE(parsed.value) << size << " of " << whole.size() << " bytes";
      EXPECT_FALSE(parsed.error.empty());
    }
  }
}

struct BadFont {
  const char* name;
  Bytes bytes;
  const char* error;  // part of the reason given
};
std::ostream& operator<<(std::ostream& out, const BadFont& bad) {
  return out << bad.name;
}

class PsfMalformed : public testing::TestWithParam<BadFont> {};

TEST_P(PsfMalformed, IsAnError) {
  const psf::Result<psf::Font> parsed = psf::Parse(GetParam().bytes);
  EXPECT_FALSE(parsed.value);
  EXPECT_NE(parsed.error.find(GetParam().error), std::string::npos) << parsed.error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PsfMalformed,
    testing::Values(BadFont{"NotPsf", {0x00, 0x01, 0x02, 0x03, 0x04, 0x05}, "not a PSF"},
                    BadFont{"Psf1NoRows", {0x36, 0x04, 0x00, 0x00}, "no rows"},
                    BadFont{"Psf2Version1", Psf2With(4, {0x01}), "version"},
                    BadFont{"Psf2HeaderBelowFields", Psf2With(8, {0x1C}), "header size"},
                    BadFont{"Psf2HeaderPastEnd", Psf2With(8, {0xF0, 0xFF, 0xFF, 0xFF}),
                            "header size"},
                    BadFont{"Psf2NoGlyphs", Psf2With(16, {0x00}), "no pixels"},
                    BadFont{"Psf2GlyphsPastEnd", Psf2With(16, {0x10}), "truncated PSF2 glyphs"},
                    // 0x40000001 glyphs of 4 bytes overflow 32 bits.
                    BadFont{"Psf2GlyphBytesOverflow", Psf2With(16, {0x01, 0x00, 0x00, 0x40}),
                            "truncated PSF2 glyphs"},
                    BadFont{"Psf2GlyphSizeMismatch", Psf2With(20, {0x03}), "glyph size"},
                    BadFont{"Psf2NoRows", Psf2With(24, {0x00}), "no pixels"},
                    // 2^28 rows of one byte each: consistent, and far past the end.
                    BadFont{"Psf2HugeGlyphs",
                            Psf2With(20,
                                     {
                                         0x00, 0x00, 0x00, 0x10,  // bytes per glyph
                                         0x00, 0x00, 0x00, 0x10,  // height
                                         0x08, 0x00, 0x00, 0x00,  // width
                                     }),
                            "truncated PSF2 glyphs"},
                    BadFont{"Psf2LoneContinuationByte", Psf2With(48, {0x80}), "byte 48"},
                    BadFont{"Psf2OverlongA", Psf2With(50, {0xC1, 0x81}), "byte 50"},
                    BadFont{"Psf2Surrogate", Psf2With(52, {0xED, 0xA0, 0x80}), "byte 52"},
                    BadFont{"Psf2BadContinuation", Psf2With(52, {0xE2, 0x82, 'x'}), "byte 52"},
                    BadFont{"Psf2PastU10FFFF", Psf2With(60, {0xF4, 0x90, 0x80, 0x80}), "byte 60"},
                    BadFont{"Psf2FiveByteLead", Psf2With(60, {0xF8}), "byte 60"},
                    // The last separator lost inside a character: its lead byte runs off the end.
                    BadFont{"Psf2TableEndsInCharacter", Psf2With(69, {0xC3}), "byte 69"}),
    testing_support::CaseName());

// Writes `contents` gzip-compressed to `path`.
void WriteGzip(const std::filesystem::path& path, const Bytes& contents) {
  gzFile file = gzopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(gzwrite(file, contents.data(), static_cast<unsigned>(contents.size())),
            static_cast<int>(contents.size()));
  ASSERT_EQ(gzclose(file), Z_OK);
}

TEST(ReadGzipFile, InflatesAndLoadsAFont) {
  const TempDir dir;
  const Bytes contents = Psf1Font(0x06);
  WriteGzip(dir / "font.psf.gz", contents);
  const psf::Result<Bytes> read = psf::ReadGzipFile(dir / "font.psf.gz");
  ASSERT_TRUE(read.value) << read.error;
  EXPECT_EQ(*read.value, contents);

  const psf::Result<psf::Font> font = psf::LoadFont(dir / "font.psf.gz");
  ASSERT_TRUE(font.value) << font.error;
  EXPECT_EQ(font.value->GlyphIndex(U'b'), 1u);
}

TEST(ReadGzipFile, ReadsAnUncompressedFileAsItIs) {
  const TempDir dir;
  testing_support::WriteFile(dir / "font.psf", Psf2Font());
  const psf::Result<Bytes> read = psf::ReadGzipFile(dir / "font.psf");
  ASSERT_TRUE(read.value) << read.error;
  EXPECT_EQ(*read.value, Psf2Font());
}

TEST(ReadGzipFile, RefusesTruncatedOversizedAndMissingFiles) {
  const TempDir dir;
  const Bytes contents = Psf1Font(0x06);
  WriteGzip(dir / "whole.gz", contents);
  Bytes compressed = testing_support::ReadFile(dir / "whole.gz");
  compressed.resize(compressed.size() / 2);
  testing_support::WriteFile(dir / "cut.gz", compressed);

  const psf::Result<Bytes> cut = psf::ReadGzipFile(dir / "cut.gz");
  EXPECT_FALSE(cut.value);
  EXPECT_FALSE(cut.error.empty());

  const psf::Result<Bytes> oversized = psf::ReadGzipFile(dir / "whole.gz", contents.size() - 1);
  EXPECT_FALSE(oversized.value);
  EXPECT_FALSE(oversized.error.empty());
  EXPECT_TRUE(psf::ReadGzipFile(dir / "whole.gz", contents.size()).value);

  const psf::Result<psf::Font> missing = psf::LoadFont(dir / "absent.psf.gz");
  EXPECT_FALSE(missing.value);
  EXPECT_NE(missing.error.find("absent.psf.gz"), std::string::npos) << missing.error;
}

}  // namespace
