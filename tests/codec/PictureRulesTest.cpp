// The rules the tools and the studio share below libpng: decoded pixels matched to the
// palette with their refusals' words, a PNG's header, and what is kept of a raw cell.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codec/ColourMatch.h"
#include "codec/RawCell.h"

namespace {

// A colour's position here is the index MatchRow writes for it, and refusals list the colours in
// this same order, so reordering them changes both kinds of expectation.
constexpr std::uint32_t kPalette[4] = {0x000000, 0x55FFFF, 0xFF55FF, 0xFFFFFF};

struct Matched {
  bool taken = false;
  std::vector<std::uint8_t> indices;
  // Checked only for rows that are not taken.
  cellcodec::RefusedPixel refused;
};

Matched Match(const std::vector<std::uint8_t>& rgba, bool sixteenBits) {
  // A pixel is four samples, RGBA, of one or two bytes each: 16 bytes make 4 pixels at eight bits
  // and 2 at sixteen.
  const int width = static_cast<int>(rgba.size() / (sixteenBits ? 8 : 4));
  Matched matched;
  // 9 is no palette index, so an index MatchRow fails to write cannot pass for a match.
  matched.indices.assign(static_cast<std::size_t>(width), 9);
  matched.taken = cellcodec::MatchRow(rgba.data(), width, sixteenBits, kPalette,
                                      matched.indices.data(), matched.refused);
  return matched;
}

TEST(MatchRow, TakesThePaletteColoursExactlyAndNamesTheFirstOtherPixel) {
  const Matched all = Match(
      {0, 0, 0, 255, 0x55, 0xFF, 0xFF, 255, 0xFF, 0x55, 0xFF, 255, 0xFF, 0xFF, 0xFF, 255}, false);
  ASSERT_TRUE(all.taken);
  EXPECT_EQ(all.indices, (std::vector<std::uint8_t>{0, 1, 2, 3}));

  // Pixels 1 and 2 both miss the palette, pixel 1 by a single step of red (0x56 against 0x55); x =
  // 1 shows that the leftmost is reported.
  const Matched near = Match({0, 0, 0, 255, 0x56, 0xFF, 0xFF, 255, 0x12, 0, 0, 255}, false);
  EXPECT_FALSE(near.taken);
  EXPECT_EQ(near.refused.x, 1);
  EXPECT_EQ(near.refused.problem, "has colour 56FFFF, not one of 000000 55FFFF FF55FF FFFFFF");

  // The colour is the palette's white, so alpha alone causes the refusal.
  const Matched seeThrough = Match({0xFF, 0xFF, 0xFF, 254}, false);
  EXPECT_EQ(seeThrough.refused.problem, "is not opaque (alpha 254); only opaque pixels are read");
}

TEST(MatchRow, SixteenBitSamplesAreExactOnlyAsEightBitTimes257) {
  // Samples are high byte first: 0x55 * 257 = 0x5555, while the 0x5556 below has the same high
  // byte and must still be refused.
  const Matched exact = Match({0x55, 0x55, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, true);
  ASSERT_TRUE(exact.taken);
  EXPECT_EQ(exact.indices[0], 1);

  const Matched off = Match({0x55, 0x56, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, true);
  EXPECT_FALSE(off.taken);
  EXPECT_EQ(off.refused.problem,
            "has colour 5556FFFFFFFF, not one of 000000000000 5555FFFFFFFF FFFF5555FFFF "
            "FFFFFFFFFFFF");
  EXPECT_EQ(Match({0, 0, 0, 0, 0, 0, 0xFF, 0xFE}, true).refused.problem,
            "is not opaque (alpha 65534 of 65535); only opaque pixels are read");
}

TEST(PictureWords, NameTheWidthsThatFitAndThePixel) {
  EXPECT_EQ(cellcodec::WidthProblem(16), "");
  // 12 lies between 8 and 16, so both are named; below 8 the lower multiple would be 0, which is
  // no usable width.
  EXPECT_EQ(cellcodec::WidthProblem(12),
            "width 12 is not a multiple of 8; the nearest valid widths are 8 and 16");
  EXPECT_EQ(cellcodec::WidthProblem(4),
            "width 4 is not a multiple of 8; the nearest valid width is 8");
  // A refusal's text starts with its verb because the pixel's position is put in front of it.
  EXPECT_EQ(cellcodec::PixelWords(3, 4, "has colour 123456"), "pixel (3, 4) has colour 123456");
}

TEST(ReadPngHeader, RefusesWhatIsNoPngOrTooLargeBeforeAnythingElse) {
  // The signature takes bytes 0..7, the chunk's length 8..11 and its name 12..15; then come the
  // big-endian width (0x0140 = 320) and height, with the bit depth at byte 24. The bytes stop
  // before the chunk's checksum, and the header is still accepted.
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0,    0,
                                   0,    13,  'I', 'H', 'D',  'R',  0,    0,    0x01, 0x40,
                                   0,    0,   0,   200, 16,   2,    0,    0,    0};
  cellcodec::PngHeader header;
  EXPECT_EQ(cellcodec::ReadPngHeader(png, header), "");
  EXPECT_EQ(header.width, 320u);
  EXPECT_EQ(header.height, 200u);
  EXPECT_EQ(header.bitDepth, 16);

  // Each edit from here on leaves the earlier ones in place, so the messages also fix the order of
  // the checks: signature, chunk name, then size.
  png[18] = 0x20;  // 8,256 wide
  EXPECT_EQ(cellcodec::ReadPngHeader(png, header),
            "its header declares 8256 x 200 pixels; a side over 8192 is refused");
  png[12] = 'i';
  EXPECT_EQ(cellcodec::ReadPngHeader(png, header), "damaged PNG image (no header chunk)");
  png[1] = 'p';
  EXPECT_EQ(cellcodec::ReadPngHeader(png, header), "not a PNG image");
}

TEST(RawCell, TheExportKeepsItsSliceAndAPackWhatTheViewerReads) {
  // A cell of 8 x 2 pixels (W 4: rows of 2 bytes) whose rows the next cell's offset cuts.
  const std::vector<std::uint8_t> file = {0, 0, 4, 0, 2, 0, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
  const cellcodec::CellHeader header{0, 4, 2};
  // The 6 header bytes plus 2 for each row, with the rows capped by the last argument: 6 + 2 * 2 =
  // 10, and 6 + 1 * 2 = 8.
  EXPECT_EQ(cellcodec::ViewedBytes(header, 200), 10);
  EXPECT_EQ(cellcodec::ViewedBytes(header, 1), 8);
  EXPECT_EQ(cellcodec::ViewedBytes({7, 4, 2}, 200), 6) << "a failed check reads only the header";
  // Cut at 7 by the next cell: the export keeps what the viewer reads, from the file.
  EXPECT_EQ(cellcodec::ExportedRawCell(file, 0, 7, header, 200),
            (std::vector<std::uint8_t>{0, 0, 4, 0, 2, 0, 0xAA, 0xBB, 0xCC, 0xDD}));
  // A header past the file's end reads as zeros.
  EXPECT_EQ(cellcodec::ExportedRawCell(file, 9, 11, {}, 200),
            (std::vector<std::uint8_t>{0xDD, 0xEE, 0, 0, 0, 0}));
  // With another cell packed behind it, this one must be filled up to 10 bytes, or its two rows
  // would be read from that cell's bytes.
  const std::vector<std::uint8_t> headerOnly = {0, 0, 4, 0, 2, 0};
  EXPECT_EQ(cellcodec::PackedRawLength(headerOnly, false, 200), 10u);
  EXPECT_EQ(cellcodec::PackedRawLength(headerOnly, true, 200), 6u)
      << "the last cell's rows read as 0";

  // A slice ends at the next higher offset, whatever the table order, and at the latest at the
  // file's end: 10 ends at 20, while 20 would end at 30 and is cut to 25. Equal offsets do not end
  // each other, and an offset past the end, such as 30, gets an end below itself.
  const std::vector<cellcodec::TableEntry> entries = {{30, 0}, {10, 0}, {30, 0}, {20, 0}};
  EXPECT_EQ(cellcodec::SliceEnds(entries, 25), (std::vector<std::int64_t>{25, 20, 25, 25}));
  // Each refusal below changes one condition of this accepted case: no pixels, a side over 8192
  // (8200 is the next multiple of 8), or a status other than Shown.
  EXPECT_TRUE(cellcodec::KeptAsPicture(cellcodec::CellStatus::Shown, {8, 1}, 8192));
  EXPECT_FALSE(cellcodec::KeptAsPicture(cellcodec::CellStatus::Shown, {0, 0}, 8192));
  EXPECT_FALSE(cellcodec::KeptAsPicture(cellcodec::CellStatus::Shown, {8200, 1}, 8192));
  EXPECT_FALSE(cellcodec::KeptAsPicture(cellcodec::CellStatus::CheckFailed, {8, 1}, 8192));
}

}  // namespace
