// The cell picture: decoding of the rows, the screen it leaves, the check-failure notice,
// the overflow of the half-width, and the file it reads through.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <ostream>
#include <string>

#include "cellfile/CellPicture.h"
#include "codec/CellCodec.h"
#include "platform/Failure.h"
#include "tests/cellfile/CellTesting.h"
#include "tests/fixture/CellFileBuilder.h"

namespace {

using cellfile_testing::CellName;
using cellfile_testing::InProcess;
using cellfile_testing::LitPixels;
using fixture::Bytes;
using platform::ScreenMode;
using testing_support::PixelArt;

// A cell of colour 3 all over the screen: half-width 160, 200 rows.
Bytes WhiteScreenCell() {
  fixture::CellData cell{0, 160, 200, Bytes(160 / 2 * 200, 0xFF)};
  return fixture::CellBytes(cell);
}

// Shows the cell whose header is at `offset` of `file`, as entry "0".
void Show(InProcess& run, const Bytes& file, std::int32_t offset = 0) {
  run.WriteCells(file);
  cellfile::ShowCell(CellName("0"), offset, 0, run.console, run.files, "cells.001");
}

TEST(CellPicture, DrawsTheTwoBytesOfOneRow) {
  InProcess run;
  Show(run, {
                0x00, 0x00,  // checkWord 0
                0x04, 0x00,  // halfWidth 4
                0x01, 0x00,  // rowCount 1
                0x1B,        // right half, x = 4..7: colours 0, 1, 2, 3
                0xE4,        // left half, x = 0..3: colours 3, 2, 1, 0
            });
  EXPECT_EQ(run.Screen().Mode(), ScreenMode::Graphics);
  EXPECT_EQ(PixelArt(run.Screen(), 10, 2), "3210012300\n0000000000\n");
  EXPECT_EQ(LitPixels(run.Screen()), 6);
}

TEST(CellPicture, RoundsTheHalfWidthUpAndReadsRowAfterRow) {
  InProcess run;
  Show(run, {
                0x00,
                0x00,  // checkWord 0
                0x05,
                0x00,  // halfWidth 5, drawn as 8: rows of two pairs, 16 pixels wide
                0x02,
                0x00,  // rowCount 2
                // row 0: pair 0 (right x = 8..11, left x = 0..3), pair 1 (x = 12..15, 4..7)
                0xFF,
                0x55,
                0x1B,
                0xAA,
                // row 1
                0xE4,
                0x00,
                0x00,
                0xFF,
            });
  EXPECT_EQ(PixelArt(run.Screen(), 17, 3),
            "11112222333301230\n"
            "00003333321000000\n"
            "00000000000000000\n");
}

TEST(CellPicture, ClipsAPictureLargerThanTheScreen) {
  // 2 x 164 pixels wide and 203 rows: both halves and the foot reach off the screen.
  const auto colour = [](int x, int y) { return (x / 3 + y) % 4; };
  const fixture::CellData cell = fixture::PictureCell(163, 203, colour);
  InProcess run;
  Show(run, fixture::CellBytes(cell));
  const platform::Screen& screen = run.Screen();
  ASSERT_EQ(screen.Width(), 320);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) ASSERT_EQ(screen.Pixel(x, y), colour(x, y)) << x << "," << y;
}

struct BlankCase {
  std::string name;
  std::int16_t halfWidth;
  std::int16_t rowCount;
};
std::ostream& operator<<(std::ostream& out, const BlankCase& c) {
  return out << c.name;
}

class DrawsNothing : public ::testing::TestWithParam<BlankCase> {};

// A picture already on show must go: the screen is blanked, then nothing is drawn even though
// bytes of colour 3 follow the header.
TEST_P(DrawsNothing, LeavesTheScreenBlank) {
  Bytes file = WhiteScreenCell();
  const auto offset = static_cast<std::int32_t>(file.size());
  cellcodec::AppendHeader(file, {0, GetParam().halfWidth, GetParam().rowCount});
  file.insert(file.end(), 4000, 0xFF);
  InProcess run;
  Show(run, file);
  ASSERT_EQ(LitPixels(run.Screen()), 320 * 200);
  cellfile::ShowCell(CellName("1"), offset, 0, run.console, run.files, "cells.001");
  EXPECT_EQ(run.Screen().Mode(), ScreenMode::Graphics);
  EXPECT_EQ(LitPixels(run.Screen()), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, DrawsNothing,
    ::testing::Values(BlankCase{"HalfWidthZero", 0, 5}, BlankCase{"HalfWidthMinusOne", -1, 5},
                      BlankCase{"HalfWidthMinusFive", -5, 5},
                      BlankCase{"HalfWidthLowest", -32768, 5}, BlankCase{"RowCountZero", 8, 0},
                      BlankCase{"RowCountMinusOne", 8, -1}, BlankCase{"RowCountLowest", 8, -32768},
                      // Never rounded without rows, so no overflow.
                      BlankCase{"TooWideWithoutRows", 32767, 0}),
    cellfile_testing::CaseName());

TEST(CellPicture, HeaderPastTheEndReadsAsZeros) {
  InProcess run;
  Show(run, WhiteScreenCell());
  cellfile::ShowCell(CellName("1"), 50000, 0, run.console, run.files, "cells.001");
  EXPECT_EQ(run.Screen().Mode(), ScreenMode::Graphics);
  EXPECT_EQ(LitPixels(run.Screen()), 0);
}

struct NoticeCase {
  std::string name;
  std::int16_t checkWord;
  std::string cellName;
  std::string row1;  // the notice's part of each row
  std::string row2;
};
std::ostream& operator<<(std::ostream& out, const NoticeCase& c) {
  return out << c.name;
}

class CheckFailed : public ::testing::TestWithParam<NoticeCase> {};

// The notice is written over the start-up text screen without clearing it.
TEST_P(CheckFailed, PrintsTwoLinesOverTheText) {
  const NoticeCase& c = GetParam();
  Bytes file;
  // halfWidth and rowCount of a picture that must not show
  cellcodec::AppendHeader(file, {c.checkWord, 4, 1});
  file.insert(file.end(), {0xFF, 0xFF});
  InProcess run;
  run.WriteCells(file);
  const std::string filler(40, '#');
  run.console.PrintText(filler);
  run.console.EndLine();
  run.console.PrintText(filler);
  run.console.EndLine();

  cellfile::ShowCell(c.cellName, 0, 8, run.console, run.files, "cells.001");
  const platform::Screen& screen = run.Screen();
  EXPECT_EQ(screen.Mode(), ScreenMode::Text);
  EXPECT_EQ(screen.RowText(1).substr(0, 40), c.row1 + filler.substr(c.row1.size()));
  EXPECT_EQ(screen.RowText(2).substr(0, 40), c.row2 + filler.substr(c.row2.size()));
  EXPECT_EQ(screen.cursorRow, 3);
  EXPECT_EQ(screen.cursorColumn, 1);
}

INSTANTIATE_TEST_SUITE_P(
    CheckWords, CheckFailed,
    ::testing::Values(
        NoticeCase{"Seven", 7, CellName("3"), "check failed: 7 ", "3           "},
        NoticeCase{"MinusTwo", -2, CellName("3"), "check failed:-2 ", "3           "},
        NoticeCase{"Lowest", -32768, CellName("3275"), "check failed:-32768 ", "3275        "},
        NoticeCase{"Highest", 32767, CellName("12"), "check failed: 32767 ", "12          "}),
    cellfile_testing::CaseName());

TEST(CellPicture, NoticeStandsOverThePicture) {
  Bytes file = WhiteScreenCell();
  const auto offset = static_cast<std::int32_t>(file.size());
  cellcodec::AppendHeader(file, {7, 4, 1});
  InProcess run;
  Show(run, file);
  cellfile::ShowCell(CellName("3"), offset, 6, run.console, run.files, "cells.001");
  const platform::Screen& screen = run.Screen();
  EXPECT_EQ(screen.Mode(), ScreenMode::Graphics);
  EXPECT_EQ(screen.RowText(1).substr(0, 16), "check failed: 7 ");
  EXPECT_EQ(screen.RowText(2).substr(0, 12), "3           ");
  // Text rows 1 and 2 are pixel rows 0..15; outside the characters written all stays white.
  EXPECT_EQ(screen.Pixel(16 * 8, 0), 3);
  EXPECT_EQ(screen.Pixel(12 * 8, 8), 3);
  for (int y = 16; y < 200; ++y)
    for (int x = 0; x < 320; ++x) ASSERT_EQ(screen.Pixel(x, y), 3) << x << "," << y;
}

class Overflows : public ::testing::TestWithParam<std::int16_t> {};

TEST_P(Overflows, OnceTheScreenIsBlank) {
  Bytes file = WhiteScreenCell();
  const auto offset = static_cast<std::int32_t>(file.size());
  cellcodec::AppendHeader(file, {0, GetParam(), 1});
  file.insert(file.end(), 100, 0xFF);
  InProcess run;
  Show(run, file);
  try {
    cellfile::ShowCell(CellName("1"), offset, 0, run.console, run.files, "cells.001");
    FAIL() << "no failure";
  } catch (const platform::Failure& failure) {
    EXPECT_STREQ(failure.what(), "Overflow");
  }
  EXPECT_EQ(run.Screen().Mode(), ScreenMode::Graphics);
  EXPECT_EQ(LitPixels(run.Screen()), 0);
}

INSTANTIATE_TEST_SUITE_P(HalfWidths, Overflows, ::testing::Values(32765, 32766, 32767));

// A header just below the last 32-bit position, in a sparse file longer than that: what the
// cell needs lies below it, and reading beyond it would be an "Overflow".
TEST(CellPicture, ACellJustBelowTheLastPositionIsRead) {
  const std::int32_t offset = std::numeric_limits<std::int32_t>::max() - 10;
  for (int checkWord : {0, 7}) {
    SCOPED_TRACE(checkWord);
    InProcess run;
    {
      std::ofstream out(run.dir / "cells.001", std::ios::binary);
      out.seekp(offset);
      const char cell[] = {
          static_cast<char>(checkWord),
          0x00,  // checkWord
          0x04,
          0x00,  // halfWidth 4
          0x01,
          0x00,  // rowCount 1
          0x1B,
          static_cast<char>(0xE4),  // the row's one pair
      };
      out.write(cell, sizeof cell);
    }
    std::filesystem::resize_file(run.dir / "cells.001", std::uintmax_t{3} << 30);
    cellfile::ShowCell(CellName("3"), offset, 0, run.console, run.files, "cells.001");
    if (checkWord == 0) {
      EXPECT_EQ(PixelArt(run.Screen(), 10, 1), "3210012300\n");
    } else {
      EXPECT_EQ(run.Screen().RowText(1).substr(0, 16), "check failed: 7 ");
    }
    EXPECT_EQ(run.files.OpenCount(), 0);
  }
}

TEST(CellPicture, TheWidestHalfWidthDraws) {
  // 32,764 needs no rounding. The first row's left half starts with colour 3.
  Bytes file = {
      0x00, 0x00,  // checkWord 0
      0xFC, 0x7F,  // halfWidth 32,764
      0x01, 0x00,  // rowCount 1
      0x55,        // right half, off the screen
      0xFF,        // left half, x = 0..3
  };
  InProcess run;
  Show(run, file);
  EXPECT_EQ(PixelArt(run.Screen(), 6, 1), "333300\n");
}

// The header's position is the offset + 1, wrapping as 32-bit arithmetic does.
TEST(CellPicture, RefusesPositionsBelowOne) {
  for (std::int32_t offset :
       {-1, std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min()}) {
    InProcess run;
    run.WriteCells(WhiteScreenCell());
    try {
      cellfile::ShowCell(CellName("0"), offset, 0, run.console, run.files, "cells.001");
      FAIL() << "no failure for " << offset;
    } catch (const platform::Failure& failure) {
      EXPECT_STREQ(failure.what(), "Bad record number") << offset;
    }
    EXPECT_EQ(run.Screen().Mode(), ScreenMode::Text);
  }
}

// Number 1 is taken whatever else is open, and every file is closed afterwards.
TEST(CellPicture, ReadsThroughFileOneAndClosesAll) {
  const Bytes notice = {
      0x07, 0x00,  // checkWord 7
      0x00, 0x00, 0x00, 0x00,
  };
  for (const Bytes& file : {WhiteScreenCell(), notice}) {
    InProcess run;
    run.WriteCells(file);
    testing_support::WriteFile(run.dir / "other", std::string("x"));
    run.files.OpenBinary("other", 2);
    cellfile::ShowCell(CellName("0"), 0, 0, run.console, run.files, "cells.001");
    EXPECT_EQ(run.files.OpenCount(), 0);

    run.files.OpenBinary("other", 1);
    try {
      cellfile::ShowCell(CellName("0"), 0, 0, run.console, run.files, "cells.001");
      FAIL() << "no failure";
    } catch (const platform::Failure& failure) {
      EXPECT_STREQ(failure.what(), "File already open");
    }
  }
}

}  // namespace
