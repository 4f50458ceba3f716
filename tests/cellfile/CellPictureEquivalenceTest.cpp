// The cell picture against the step-by-step yardstick, screen for screen, on cells chosen
// where reading only the visible part could go wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "cellfile/CellPicture.h"
#include "codec/CellCodec.h"
#include "platform/Failure.h"
#include "tests/cellfile/CellTesting.h"
#include "tests/fixture/CellFileBuilder.h"
#include "tests/reference/ReferenceShowCell.h"

namespace {

using cellfile_testing::CellName;
using cellfile_testing::InProcess;
using cellfile_testing::SameScreen;
using fixture::Bytes;

using ShowFunction = void (*)(std::string_view, std::int32_t, std::int32_t, platform::Console&,
                              platform::FileTable&, const std::string&);

// A header and then `dataBytes` bytes of pattern, however many the header asks for.
Bytes Cell(std::int16_t halfWidth, std::int16_t rowCount, std::size_t dataBytes,
           std::int16_t checkWord = 0) {
  return fixture::CellBytes({checkWord, halfWidth, rowCount, fixture::PatternBytes(dataBytes)});
}

// Rows of data enough for `rows` full rows of the given half-width (none for a width or
// count below 1).
std::size_t RowBytes(int halfWidth, int rows) {
  return static_cast<std::size_t>(
      std::max(0, cellcodec::RoundedHalfWidth(static_cast<std::int16_t>(halfWidth)) / 2) *
      std::max(0, rows));
}

struct Case {
  std::string name;
  Bytes body;               // the end of the file, from where the cell's bytes begin
  std::int32_t offset = 0;  // of the header, counted from the start of `body`
};
std::ostream& operator<<(std::ostream& out, const Case& c) {
  return out << c.name;
}

Case Fits(std::string name, std::int16_t halfWidth, std::int16_t rowCount) {
  return {std::move(name), Cell(halfWidth, rowCount, RowBytes(halfWidth, rowCount))};
}

// A picture of colour 2 on show first, which the cell must clear or print over.
Bytes Prelude() {
  return fixture::CellBytes({0, 160, 200, Bytes(16000, 0xAA)});
}

struct Outcome {
  platform::Screen screen;
  std::optional<std::string> failure;
};

Outcome RunCell(ShowFunction show, const Case& c) {
  InProcess run;
  Bytes file = Prelude();
  const auto offset = static_cast<std::int32_t>(file.size()) + c.offset;
  file.insert(file.end(), c.body.begin(), c.body.end());
  run.WriteCells(file);
  Outcome outcome;
  try {
    show(CellName("0"), 0, 0, run.console, run.files, "cells.001");
    show(CellName("1"), offset, 1, run.console, run.files, "cells.001");
  } catch (const platform::Failure& failure) {
    outcome.failure = failure.what();
  }
  outcome.screen = run.Screen();
  return outcome;
}

class AgainstReference : public ::testing::TestWithParam<Case> {};

TEST_P(AgainstReference, SameScreen) {
  const Outcome expected = RunCell(&cellfile::reference::ShowCell, GetParam());
  const Outcome actual = RunCell(&cellfile::ShowCell, GetParam());
  EXPECT_EQ(actual.failure, expected.failure);
  EXPECT_TRUE(SameScreen(actual.screen, expected.screen));
}

Case ReadsIntoNextCell() {
  // The first cell holds one row but asks for 30; the rest come from the cell behind it.
  Bytes body = Cell(40, 30, RowBytes(40, 1));
  const Bytes next = Cell(60, 10, RowBytes(60, 10));
  body.insert(body.end(), next.begin(), next.end());
  return {"ReadsIntoTheNextCell", body};
}

INSTANTIATE_TEST_SUITE_P(
    OddCells, AgainstReference,
    ::testing::Values(
        Fits("OnePair", 4, 1), Fits("HalfWidthOne", 1, 3), Fits("HalfWidth79", 79, 4),
        Fits("HalfWidth80", 80, 4), Fits("HalfWidth81", 81, 4), Fits("HalfWidth157", 157, 3),
        Fits("HalfWidth160", 160, 3), Fits("HalfWidth162", 162, 3), Fits("HalfWidth164", 164, 3),
        Fits("HalfWidth316", 316, 3), Fits("HalfWidth318", 318, 3), Fits("HalfWidth320", 320, 3),
        Fits("HalfWidth321", 321, 3), Fits("HalfWidth324", 324, 3), Fits("HalfWidth1001", 1001, 4),
        Fits("FullScreen", 160, 200), Fits("Rows199", 40, 199), Fits("Rows201", 40, 201),
        Fits("WideAndTall", 330, 230), Fits("NegativeHalfWidth", -7, 5),
        Fits("NegativeRowCount", 8, -3), Case{"RunsPastTheEnd", Cell(100, 50, 1001)},
        Case{"WideRunsPastTheEnd", Cell(400, 30, 2100)}, Case{"NoRowsInTheFile", Cell(40, 20, 0)},
        Case{"HeaderCutByTheEnd", {0x00, 0x00, 0x09}},
        Case{"OffsetPastTheEnd", Cell(8, 8, 32), 500},
        Case{"OffsetInsideACell", fixture::PatternBytes(300, 7), 33},
        Case{"CheckFailed", Cell(8, 8, 32, -2)}, Case{"Overflow", Cell(32766, 2, 100)},
        ReadsIntoNextCell(),
        // Rows far enough apart to be read in several pieces, all there or cut by the end.
        Fits("RowsInPieces", 2000, 200), Case{"PiecesRunPastTheEnd", Cell(2000, 200, 150000)}),
    cellfile_testing::CaseName());

// Rows from 200 on are never read: the widest, tallest header gives what its first rows
// give. Its data ends 5 bytes into the fourth row, so the rest of the screen must stay blank.
TEST(WidestCell, ShowsWhatItsFirstRowsShow) {
  const Bytes data = fixture::PatternBytes(RowBytes(32764, 3) + 5);
  const Outcome expected =
      RunCell(&cellfile::reference::ShowCell, {"", fixture::CellBytes({0, 32764, 4, data})});
  const Outcome actual =
      RunCell(&cellfile::ShowCell, {"", fixture::CellBytes({0, 32764, 32767, data})});
  EXPECT_FALSE(actual.failure);
  EXPECT_TRUE(SameScreen(actual.screen, expected.screen));
}

}  // namespace
