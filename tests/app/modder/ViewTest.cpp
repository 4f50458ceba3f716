// Fitting by whole factors, as every frontend places the screen.
#include "app/modder/View.h"

#include <gtest/gtest.h>

#include <ostream>

#include "tests/support/TestSupport.h"

namespace {

using modder::Rect;
using modder::Scale;
using modder::Size;

// Checks how a picture of a given size is scaled and placed in a window. The table cases run
// FitRect from window and screen to the final rectangle, with expected values worked out by hand,
// while the plain tests pin RowsFor, FitScale and KeptInView on their own. A failing whole-rows
// case is best read beside the scale tests, which use several of the same windows.
constexpr Size kText{640, 400};
// Shown at 4:3, 320 columns go with 240 rows, so each of the 200 rows is 6/5 as tall as a column
// is wide. 640 x 400 gives the same ratio.
constexpr Size kGraphics{320, 200};

struct RectCase {
  const char* name;
  Size window;
  Size screen;
  bool squarePixels;
  // In a 960 x 720 window, false stretches 200 rows over all 720 lines, while true stops at 3
  // lines a row, 600 in all.
  bool wholeRows;
  // The leftover space is halved, rounding down: a picture 133 wide in a 400 wide window leaves
  // 267, so x is 133.
  Rect expected;
};

// GoogleTest prints a failing parameter through this operator; without it the struct would show as
// raw bytes.
std::ostream& operator<<(std::ostream& out, const RectCase& c) {
  return out << c.name;
}

class FitRectTest : public testing::TestWithParam<RectCase> {};

TEST_P(FitRectTest, PlacesThePicture) {
  const RectCase& c = GetParam();
  const Rect got = modder::FitRect(c.window, c.screen, c.squarePixels, c.wholeRows);
  EXPECT_EQ(got, c.expected) << "got " << got.x << "," << got.y << " " << got.width << "x"
                             << got.height;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Windows, FitRectTest, testing::Values(
  // Whole rows: a pixel whole columns wide and rows tall, near 4:3.
  RectCase{"WholeThreeTimesWindow",         {960, 800},   kGraphics, false, true,  {0, 0, 960, 800}},
  RectCase{"WholeRowsIn4To3Window",         {960, 720},   kGraphics, false, true,  {0, 60, 960, 600}},
  RectCase{"WholeFullHdDesktop",            {1920, 1080}, kGraphics, false, true,  {320, 40, 1280, 1000}},
  RectCase{"WholeSquare",                   {960, 720},   kGraphics, true,  true,  {0, 60, 960, 600}},
  RectCase{"WholeBelowOneScreen",           {200, 300},   kGraphics, false, true,  {0, 75, 200, 150}},
  // Not whole (the text screen): the 4:3 frame.
  RectCase{"GraphicsFillsThreeTimesWindow", {960, 720},   kGraphics, false, false, {0, 0, 960, 720}},
  RectCase{"TextInThreeTimesWindow",        {960, 720},   kText,     false, false, {160, 120, 640, 480}},
  RectCase{"TextFillsFourTimesWindow",      {1280, 960},  kText,     false, false, {0, 0, 1280, 960}},
  RectCase{"SquareGraphics",                {960, 600},   kGraphics, true,  false, {0, 0, 960, 600}},
  RectCase{"SquareTextTwice",               {1280, 800},  kText,     true,  false, {0, 0, 1280, 800}},
  RectCase{"WiderWindowSideBars",           {1000, 720},  kGraphics, false, false, {20, 0, 960, 720}},
  RectCase{"TallerWindowTopBars",           {960, 800},   kGraphics, false, false, {0, 40, 960, 720}},
  RectCase{"FullHdDesktop",                 {1920, 1080}, kGraphics, false, false, {320, 60, 1280, 960}},
  RectCase{"FullHdDesktopText",             {1920, 1080}, kText,     false, false, {320, 60, 1280, 960}},
  RectCase{"NarrowWindowBelowOneFrame",     {200, 300},   kGraphics, false, false, {0, 75, 200, 150}},
  RectCase{"FlatWindowBelowOneFrame",       {400, 100},   kGraphics, false, false, {133, 0, 133, 100}},
  RectCase{"TinyWindow",                    {1, 1},       kGraphics, false, false, {0, 0, 1, 1}}),
  testing_support::CaseName());
// clang-format on

TEST(WholeScale, RowsAreSixFifthsOfTheColumnsRounded) {
  // 6/5 of 2 is 2.4, giving 2, and of 3 is 3.6, giving 4. Entry 0 is for one column.
  const int expected[] = {1, 2, 4, 5, 6, 7, 8, 10, 11, 12};
  for (int columns = 1; columns <= 10; ++columns)
    EXPECT_EQ(modder::RowsFor(columns, false), expected[columns - 1]) << columns;
  EXPECT_EQ(modder::RowsFor(7, true), 7);
}

TEST(WholeScale, FitTakesTheTallestRowsTheViewHolds) {
  EXPECT_EQ(modder::FitScale({960, 800}, kGraphics, false), (Scale{3, 4}));
  // 720 / 200 allows 3 rows; 3 * 5/6 is 2.5 columns, which rounds up to 3.
  EXPECT_EQ(modder::FitScale({960, 720}, kGraphics, false), (Scale{3, 3}));
  EXPECT_EQ(modder::FitScale({1920, 1080}, kGraphics, false), (Scale{4, 5}));
  EXPECT_EQ(modder::FitScale({2560, 1440}, kGraphics, false), (Scale{6, 7}));
  EXPECT_EQ(modder::FitScale({1000, 1000}, kGraphics, true), (Scale{3, 3}));
  // Not even one column fits, so the scale is the default one; FitRect then gives the 4:3 frame of
  // WholeBelowOneScreen.
  EXPECT_EQ(modder::FitScale({200, 300}, kGraphics, false), (Scale{}));
}

TEST(Pan, AnEdgeStopsWhereItMeetsTheView) {
  const Size view{960, 720};
  EXPECT_EQ(modder::KeptInView({100, 50, 1280, 960}, view), (Rect{0, 0, 1280, 960}));
  // The lowest x is 960 - 1280 = -320 and the lowest y is 720 - 960 = -240; the highest of both is
  // 0.
  EXPECT_EQ(modder::KeptInView({-900, -900, 1280, 960}, view), (Rect{-320, -240, 1280, 960}));
  EXPECT_EQ(modder::KeptInView({-100, -100, 1280, 960}, view), (Rect{-100, -100, 1280, 960}));
}

}  // namespace
