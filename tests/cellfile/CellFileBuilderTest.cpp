// The cell file builder: what it lays out is what the viewer reads back.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "cellfile/CellIndex.h"
#include "cellfile/CellPicture.h"
#include "codec/CellCodec.h"
#include "tests/cellfile/CellTesting.h"
#include "tests/fixture/CellFileBuilder.h"
#include "tests/reference/ReferenceCodec.h"

namespace {

using cellfile_testing::CellName;
using cellfile_testing::InProcess;
using fixture::Bytes;

Bytes Fixture(std::span<const std::uint8_t> bytes) {
  return Bytes(bytes.begin(), bytes.end());
}

// Colours that follow no pattern of the packing, the same on every run.
int NoiseColour(int x, int y) {
  std::uint32_t state = static_cast<std::uint32_t>(x * 7919 + y * 104729 + 12345);
  state = state * 1103515245u + 12345u;
  return static_cast<int>(state >> 16 & 3);
}

struct RoundTripCase {
  const char* label;
  int halfWidth;
  int rowCount;
  int drawnWidth;  // 2W
};

std::ostream& operator<<(std::ostream& out, const RoundTripCase& c) {
  return out << c.label;
}

class PictureCellRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// The independent decoder reads back what PictureCell packed, and nothing past its rows.
TEST_P(PictureCellRoundTrip, DecodesToTheColours) {
  const RoundTripCase& c = GetParam();
  const Bytes body = fixture::CellBytes(fixture::PictureCell(
      static_cast<std::int16_t>(c.halfWidth), static_cast<std::int16_t>(c.rowCount), NoiseColour));
  const reference::Cell cell = reference::DecodeCell(body);

  EXPECT_EQ(cell.checkWord, 0);
  EXPECT_EQ(cell.halfWidth, c.halfWidth);
  EXPECT_EQ(cell.rowCount, c.rowCount);
  ASSERT_EQ(cell.width, c.drawnWidth);
  EXPECT_EQ(cell.bytesRead, body.size()) << "the rows hold exactly W / 2 bytes each";
  for (int y = 0; y < c.rowCount; ++y)
    for (int x = 0; x < cell.width; ++x)
      ASSERT_EQ(cell.At(x, y), NoiseColour(x, y)) << "at x " << x << ", y " << y;
}

INSTANTIATE_TEST_SUITE_P(Cells, PictureCellRoundTrip,
                         ::testing::Values(RoundTripCase{"one_pair", 4, 1, 8},
                                           RoundTripCase{"five_rounds_to_eight", 5, 3, 16},
                                           RoundTripCase{"thirteen_rounds_to_sixteen", 13, 2, 32},
                                           RoundTripCase{"full_screen", 160, 200, 320},
                                           RoundTripCase{"zero_half_width", 0, 3, 0},
                                           RoundTripCase{"negative_half_width", -5, 2, 0}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.label); });

// Two cells, one drawn from colours, one crafted from header words alone; the terminator is
// the highest 24-bit value, which no offset takes.
TEST(CellFileBuilder, WritesHeaderTableAndBodies) {
  const auto colour = [](int x, int) { return x < 4 ? 3 - x : x - 4; };
  fixture::CellFileBuilder builder;
  builder.Add(fixture::PictureCell(4, 1, colour)).Add({-2, 5, 258, {}});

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

  EXPECT_EQ(builder.Build(), Fixture(kExpected));
  EXPECT_EQ(builder.Offsets(), (std::vector<std::int32_t>{16, 24}));
}

// A cell that starts at 0xFFFFFF takes the usual terminator, so the table ends on the next
// value; one more cell could not be reached by a 24-bit entry.
TEST(CellFileBuilder, KeepsTheTerminatorApartFromEveryOffset) {
  const Bytes filler(0xFFFFFF - 16);
  fixture::CellFileBuilder builder;
  builder.AddBytes(filler).Add({0, 0, 0, {}});
  const std::vector<std::int32_t> offsets = builder.Offsets();
  ASSERT_EQ(offsets, (std::vector<std::int32_t>{16, 0xFFFFFF}));
  const std::int32_t terminator = cellcodec::ChooseTerminator(offsets);
  EXPECT_EQ(terminator, 0xFFFFFE);
  const Bytes file = builder.Terminator(terminator).Build();
  EXPECT_EQ(reference::ReadTable(file, cellfile::kMaxCells).offsets,
            (std::vector<std::int32_t>{16, 0xFFFFFF}));

  fixture::CellFileBuilder tooMany;
  tooMany.AddBytes(filler).AddBytes(filler).AddBytes({});
  EXPECT_THROW(tooMany.Build(), std::length_error);
}

// A crafted file: terminator 0, one entry and no terminator entry, a header placed past a gap.
TEST(TableBytes, WritesWhatItIsGiven) {
  Bytes file = fixture::TableBytes(0, std::array<std::uint32_t, 1>{14}, false);
  file.resize(14, 0);
  const Bytes cell = fixture::CellBytes({7, 0, 0, {}});
  file.insert(file.end(), cell.begin(), cell.end());
  constexpr std::array<std::uint8_t, 20> kExpected{
      0x00,                                // byte 0
      0x00, 0x00, 0x00,                    // terminator 0
      0x00, 0x00, 0x00,                    // bytes 4..6
      0x0E, 0x00, 0x00,                    // entry 0: 14
      0x00, 0x00, 0x00, 0x00,              // the gap, zero-filled
      0x07, 0x00, 0x00, 0x00, 0x00, 0x00,  // the cell at 14: checkWord 7, halfWidth 0, rowCount 0
  };
  EXPECT_EQ(file, Fixture(kExpected));
}

TEST(CellFileBuilder, IndexFindsEveryCell) {
  fixture::CellFileBuilder builder;
  builder.Add({0, 4, 1, {0x1B, 0xE4}}).AddBytes({1, 2, 3}).Add({5, 0, 0, {}});
  const Bytes file = builder.Build();
  InProcess run;
  run.WriteCells(file);
  cellfile::CellIndex index;
  cellfile::BuildCellIndex(index, run.files, "cells.001");

  const std::vector<std::int32_t> offsets = builder.Offsets();
  ASSERT_EQ(offsets, (std::vector<std::int32_t>{19, 27, 30}));
  ASSERT_EQ(index.size(), 3u);
  const std::vector<std::int32_t> sizes = {8, 3, 6};
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(index[k].offset, offsets[k]);
    EXPECT_EQ(index[k].size, sizes[k]);
  }
  EXPECT_EQ(file.size(), 36u);
}

TEST(CellFileBuilder, PictureCellDrawsItsColours) {
  // Half-width 6 is drawn as 8: 16 pixels a row.
  const auto colour = [](int x, int y) { return (x + 2 * y) % 4; };
  const Bytes file = fixture::CellFileBuilder().Add(fixture::PictureCell(6, 3, colour)).Build();
  InProcess run;
  run.WriteCells(file);
  cellfile::ShowCell(CellName("0"), 13, 0, run.console, run.files, "cells.001");
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 20; ++x)
      EXPECT_EQ(run.Screen().Pixel(x, y), x < 16 && y < 3 ? colour(x, y) : 0) << x << "," << y;
}

}  // namespace
