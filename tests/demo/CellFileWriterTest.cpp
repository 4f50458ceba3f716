// The cell file writer against an independent decoder and byte fixtures.
#include "tools/demo/CellFileWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <stdexcept>

#include "tests/demo/CellDecoder.h"

namespace {

using cellfile::Picture;

// Colours that follow no pattern of the packing, the same on every run.
Picture NoisePicture(int width, int height) {
  Picture picture(width, height);
  std::uint32_t state = 12345;
  for (std::uint8_t& pixel : picture.pixels) {
    state = state * 1103515245u + 12345u;
    pixel = static_cast<std::uint8_t>(state >> 16 & 3);
  }
  return picture;
}

struct RoundTripCase {
  const char* label;
  int halfWidth;
  int width;  // of the picture, which the cell cuts or pads to 2W
  int height;
  int drawnWidth;  // 2W
};

std::ostream& operator<<(std::ostream& out, const RoundTripCase& c) {
  return out << c.label;
}

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, DecodesToThePicture) {
  const RoundTripCase& c = GetParam();
  const Picture picture = NoisePicture(c.width, c.height);
  const auto body = cellfile::PictureBody(picture, static_cast<std::int16_t>(c.halfWidth));
  const demo_test::DecodedCell cell = demo_test::DecodeCell(body);

  EXPECT_EQ(cell.checkWord, 0);
  EXPECT_EQ(cell.halfWidth, c.halfWidth);
  EXPECT_EQ(cell.rowCount, c.height);
  ASSERT_EQ(cell.width, c.drawnWidth);
  EXPECT_EQ(cell.bytesRead, body.size()) << "the rows hold exactly W / 2 bytes each";
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < cell.width; ++x)
      ASSERT_EQ(cell.At(x, y), picture.At(x, y)) << "at x " << x << ", y " << y;
}

INSTANTIATE_TEST_SUITE_P(Cells, RoundTrip,
                         ::testing::Values(RoundTripCase{"one_pair", 4, 8, 1, 8},
                                           RoundTripCase{"five_rounds_to_eight", 5, 16, 3, 16},
                                           RoundTripCase{"narrow_picture_padded", 13, 26, 2, 32},
                                           RoundTripCase{"wide_picture_cut", 4, 12, 2, 8},
                                           RoundTripCase{"full_screen", 160, 320, 200, 320},
                                           RoundTripCase{"zero_half_width", 0, 5, 3, 0},
                                           RoundTripCase{"negative_half_width", -5, 5, 2, 0}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.label); });

// Two cells, one drawn from a picture, one crafted from header words alone.
TEST(LayOutCellFile, WritesHeaderTableAndBodies) {
  Picture row(8, 1);
  for (int x = 0; x < 4; ++x) {
    row.Set(x, 0, static_cast<std::uint8_t>(3 - x));
    row.Set(4 + x, 0, static_cast<std::uint8_t>(x));
  }
  const std::vector<std::vector<std::uint8_t>> bodies{cellfile::PictureBody(row),
                                                      cellfile::CellBody(-2, 5, 258, {})};

  constexpr std::array<std::uint8_t, 30> kExpected{
      0x00,              // byte 0, not read
      0xFF, 0xFF, 0xFF,  // terminator
      0x00, 0x00, 0x00,  // bytes 4..6, not read
      0x10, 0x00, 0x00,  // entry 0: cell 0 at 16
      0x18, 0x00, 0x00,  // entry 1: cell 1 at 24
      0xFF, 0xFF, 0xFF,  // the terminator entry
      0x00, 0x00,        // cell 0: checkWord 0
      0x04, 0x00,        //   halfWidth 4
      0x01, 0x00,        //   rowCount 1
      0x1B,              //   right half, x 4..7: colours 0, 1, 2, 3
      0xE4,              //   left half, x 0..3: colours 3, 2, 1, 0
      0xFE, 0xFF,        // cell 1: checkWord -2
      0x05, 0x00,        //   halfWidth 5
      0x02, 0x01,        //   rowCount 258, and no rows
  };
  static_assert(kExpected.size() == 7 + 3 * 3 + 8 + 6);

  const cellfile::CellFileImage image = cellfile::LayOutCellFile(bodies);
  EXPECT_EQ(image.bytes, std::vector<std::uint8_t>(kExpected.begin(), kExpected.end()));
  EXPECT_EQ(image.terminator, 0xFFFFFFu);
  EXPECT_EQ(image.offsets, (std::vector<std::uint32_t>{16, 24}));
}

// A cell that starts at 0xFFFFFF takes the usual terminator, so the table ends on the next
// value; one more cell could not be reached by a 24-bit entry.
TEST(LayOutCellFile, KeepsTheTerminatorApartFromEveryOffset) {
  const std::vector<std::uint8_t> filler(0xFFFFFF - 16);
  const std::vector<std::vector<std::uint8_t>> bodies{filler, cellfile::CellBody(0, 0, 0, {})};
  const cellfile::CellFileImage image = cellfile::LayOutCellFile(bodies);
  EXPECT_EQ(image.offsets, (std::vector<std::uint32_t>{16, 0xFFFFFF}));
  EXPECT_EQ(image.terminator, 0xFFFFFEu);
  EXPECT_EQ(demo_test::TableOffsets(image.bytes), image.offsets);

  const std::vector<std::vector<std::uint8_t>> tooMany{filler, filler, {}};
  EXPECT_THROW(cellfile::LayOutCellFile(tooMany), std::length_error);
}

TEST(ChooseTerminator, TakesTheHighestFreeValue) {
  struct Case {
    std::vector<std::uint32_t> offsets;
    std::uint32_t terminator;
  };
  for (const Case& c : {Case{{}, 0xFFFFFF}, Case{{16, 0xFFFFFF}, 0xFFFFFE},
                        Case{{0xFFFFFE, 16, 0xFFFFFF}, 0xFFFFFD}})
    EXPECT_EQ(cellfile::ChooseTerminator(c.offsets), c.terminator)
        << ::testing::PrintToString(c.offsets);
}

// A crafted file: terminator 0, one entry and no terminator entry, a header placed past a gap.
TEST(RawCellFile, WritesWhatItIsGiven) {
  std::vector<std::uint8_t> file = cellfile::RawCellFile(0, std::array<std::uint32_t, 1>{14});
  cellfile::PlaceBytes(file, 14, cellfile::CellBody(7, 0, 0, {}));
  constexpr std::array<std::uint8_t, 20> kExpected{
      0x00,                                // byte 0
      0x00, 0x00, 0x00,                    // terminator 0
      0x00, 0x00, 0x00,                    // bytes 4..6
      0x0E, 0x00, 0x00,                    // entry 0: 14
      0x00, 0x00, 0x00, 0x00,              // the gap, zero-filled
      0x07, 0x00, 0x00, 0x00, 0x00, 0x00,  // the cell at 14: checkWord 7, halfWidth 0, rowCount 0
  };
  EXPECT_EQ(file, std::vector<std::uint8_t>(kExpected.begin(), kExpected.end()));

  EXPECT_THROW(cellfile::RawCellFile(0x1000000, {}), std::length_error);
}

TEST(EncodeRows, RefusesColoursAboveThree) {
  Picture picture(8, 1);
  picture.Set(6, 0, 4);
  EXPECT_THROW(cellfile::EncodeRows(picture, 4), std::invalid_argument);
}

}  // namespace
