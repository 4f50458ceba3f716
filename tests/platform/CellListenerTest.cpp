// The status line's wording for each status, and before any cell.
#include <gtest/gtest.h>

#include <string>

#include "platform/CellListener.h"
#include "tests/support/TestSupport.h"

namespace {

// Pins the exact text of the viewer's status line. Each named case pairs a cell's values with the
// full line expected from them, and the parameterised test compares the two; the plain tests cover
// the lines made from a name alone and names holding bytes that can't be shown.
struct LineCase {
  std::string name;
  platform::ShownCell cell;
  std::string line;
};
// GoogleTest prints a failing parameter through this, so a failure shows the case's name rather
// than the struct's raw bytes.
std::ostream& operator<<(std::ostream& os, const LineCase& c) {
  return os << c.name;
}

class StatusLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(StatusLines, ReadAsTheViewerSaysThem) {
  EXPECT_EQ(platform::StatusLine(GetParam().cell), GetParam().line);
}

// Cells count from 0, so cell 2 of 3 is the last, and a count of 1 takes the singular "cell". The
// seventh value, even -49960, never appears in the line.
INSTANTIATE_TEST_SUITE_P(
    CellListener, StatusLines,
    ::testing::Values(
        LineCase{"Shown",
                 {"cells.001", 3, 8, 32, 16, 16260, 262, "shown"},
                 "cells.001 \u2014 cell 3 (8 cells) \u00b7 32x16 \u00b7 offset 16260 \u00b7 shown"},
        LineCase{"CheckFailed",
                 {"data/cells.001", 0, 1, 8, 1, 10, 8, "check failed"},
                 "data/cells.001 \u2014 cell 0 (1 cell) \u00b7 8x1 \u00b7 offset 10 \u00b7 check "
                 "failed"},
        LineCase{
            "PastEnd",
            {"cells.001", 2, 3, 0, 0, 50000, -49960, "past end"},
            "cells.001 \u2014 cell 2 (3 cells) \u00b7 0x0 \u00b7 offset 50000 \u00b7 past end"},
        LineCase{"Overflow",
                 {"cells.001", 1, 2, 65536, 1, 40, 6, "overflow"},
                 "cells.001 \u2014 cell 1 (2 cells) \u00b7 65536x1 \u00b7 offset 40 \u00b7 "
                 "overflow"}),
    testing_support::CaseName());

TEST(CellListener, BeforeAnyCellTheLineIsTheFileNameAlone) {
  EXPECT_EQ(platform::StatusLine("some dir/cells.001"), "some dir/cells.001");
  EXPECT_EQ(platform::GoToPromptLine("cells.001", "12"), "cells.001 \u2014 go to cell: 12");
  EXPECT_EQ(platform::ProblemLine("ex", "ex/cell-0001.png: not a PNG image"),
            "ex \u2014 ex/cell-0001.png: not a PNG image");
}

// A title that a terminal reads inside an escape sequence: a name's Esc must not end it.
TEST(CellListener, ShowsControlsAndStrayBytesOfTheNameAsReplacements) {
  // 0xE9 opens a three-byte UTF-8 sequence, but "." can't continue it, so that byte alone is
  // replaced; the printable backslash stays.
  const std::string name = "x\x1b\\\a\xE9.001";
  const std::string shown = "x\uFFFD\\\uFFFD\uFFFD.001";
  EXPECT_EQ(platform::StatusLine(name), shown);
  EXPECT_EQ(platform::GoToPromptLine(name, "1"), shown + " \u2014 go to cell: 1");
  platform::ShownCell cell{name, 0, 1, 8, 1, 10, 8, "shown"};
  // The 4 extra bytes are the space and the three-byte dash.
  EXPECT_EQ(platform::StatusLine(cell).substr(0, shown.size() + 4), shown + " \u2014");
}

}  // namespace
