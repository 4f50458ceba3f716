// Where the graphics screen's text goes on terminals of many sizes: each line whole, on a row
// of its own, inside the terminal.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "frontends/terminal/TextLayout.h"
#include "platform/Screen.h"
#include "tests/support/TestSupport.h"

namespace {

using platform::Screen;
using platform::ScreenMode;
using terminal::Placement;
using terminal::TextRun;

struct Text {
  int row, column;
  std::string text;
};

struct LayoutCase {
  std::string name;
  std::vector<Text> screen;  // what the program printed, at grid places (1-based)
  Placement place;
  std::vector<TextRun> expected;
};
std::ostream& operator<<(std::ostream& os, const LayoutCase& c) {
  return os << c.name;
}

// The report of a failure over a picture, wrapped at 40 columns as the screen wraps it.
const std::vector<Text> kReport = {{10, 1, "Overflow in module ORVANTEL at address 0"},
                                   {11, 1, "EB4:0006"},
                                   {12, 1, "Hit any key to return to system"}};

const LayoutCase kLayouts[] = {
    // A picture of 67 x 25 cells: each run where its grid place falls.
    {"RoomyPicture",
     {{1, 1, "check failed: 7"}, {2, 1, "0"}, {13, 19, "cell"}},
     {1, 7, 67, 25, 8, 16, 80, 25},
     {{1, 7, "check failed: 7"}, {2, 7, "0"}, {13, 37, "cell"}}},
    // 40 x 12 in tmux: a picture of 32 x 12 cells; rows 10..12 of 25 fall on rows 5, 5, 6.
    {"Small40x12",
     kReport,
     {1, 5, 32, 12, 8, 16, 40, 12},
     {{5, 1, "Overflow in module ORVANTEL at address 0"},
      {6, 5, "EB4:0006"},
      {7, 5, "Hit any key to return to system"}}},
    // Runs apart on the grid that the narrow picture would push together.
    {"RunsKeptApart",
     {{1, 1, "left"}, {1, 7, "middle"}, {1, 34, "right"}},
     {1, 5, 32, 12, 8, 16, 40, 12},
     {{1, 5, "left"}, {1, 10, "middle"}, {1, 31, "right"}}},
    // 30 columns: lines wrapped at blanks.
    {"Narrow30x10",
     kReport,
     {3, 1, 30, 7, 8, 16, 30, 10},
     {{5, 1, "Overflow in module ORVANTEL at"},
      {6, 1, "address 0"},
      {7, 1, "EB4:0006"},
      {8, 1, "Hit any key to return to"},
      {9, 1, "system"}}},
    // Lines at the bottom move up; with more lines than rows the last ones stay.
    {"MoreLinesThanRows",
     {{22, 1, "one"}, {23, 1, "two"}, {24, 1, "three"}, {25, 1, "four"}},
     {1, 1, 24, 3, 8, 16, 24, 3},
     {{1, 1, "two"}, {2, 1, "three"}, {3, 1, "four"}}},
};

class Layout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Layout, KeepsEachLineWholeAndApart) {
  Screen screen(ScreenMode::Graphics);
  for (const Text& text : GetParam().screen)
    for (std::size_t i = 0; i < text.text.size(); ++i)
      screen.PutChar(text.row, text.column + static_cast<int>(i),
                     static_cast<std::uint8_t>(text.text[i]));
  const std::vector<TextRun> runs = terminal::LayOutText(screen, GetParam().place);
  std::string got;
  for (const TextRun& run : runs)
    got += std::to_string(run.row) + "," + std::to_string(run.column) + ": " + run.text + "\n";
  EXPECT_EQ(runs, GetParam().expected) << got;
}

INSTANTIATE_TEST_SUITE_P(Terminals, Layout, ::testing::ValuesIn(kLayouts),
                         testing_support::CaseName());

}  // namespace
