// Where the screen goes in the window and how it is scaled there, on surfaces in memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "frontends/window/Layout.h"
#include "platform/Screen.h"
#include "tests/support/TestSupport.h"

namespace {

using platform::Screen;
using platform::ScreenMode;
using window::Rect;
using window::Size;

// Checks the window's placement arithmetic on plain rectangles and its drawing on pixel buffers in
// memory, so no display is needed. The placement and zoom tests pass sizes in and compare whole
// rectangles. In the drawing tests Painted fills a screen from a formula, DrawScaled copies it
// into the buffer behind MemorySurface::View, and At reads pixels back to compare with what the
// formula predicts. Unless pixels are square, a frame is stretched to 4:3, so one multiple of the
// 320 x 200 frame covers 320 x 240.
constexpr Size kText{640, 400};
constexpr Size kGraphics{320, 200};

struct RectCase {
  const char* name;
  Size window;
  Size screen;
  bool squarePixels;
  Rect expected;
};

// GoogleTest finds this operator by argument type and prints the case's name in its messages
// instead of a dump of its bytes.
std::ostream& operator<<(std::ostream& out, const RectCase& c) {
  return out << c.name;
}

class PictureRectTest : public testing::TestWithParam<RectCase> {};

// The expected picture is the largest whole multiple that fits, centred: 1920 x 1080 holds 320 x
// 240 four times, giving 1280 x 960 at (320, 60). Where not even one frame fits, the picture
// shrinks and keeps its shape: 400 x 100 gives 133 x 100, at x = (400 - 133) / 2 = 133, rounded
// down. A 1 x 1 window still gets one pixel.
TEST_P(PictureRectTest, PlacesThePicture) {
  const RectCase& c = GetParam();
  const Rect got = window::PictureRect(c.window, c.screen, c.squarePixels);
  EXPECT_EQ(got, c.expected) << "got " << got.x << "," << got.y << " " << got.width << "x"
                             << got.height;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Windows, PictureRectTest, testing::Values(
  RectCase{"GraphicsFillsThreeTimesWindow", {960, 720},   kGraphics, false, {0, 0, 960, 720}},
  RectCase{"TextInThreeTimesWindow",        {960, 720},   kText,     false, {160, 120, 640, 480}},
  RectCase{"TextFillsFourTimesWindow",      {1280, 960},  kText,     false, {0, 0, 1280, 960}},
  RectCase{"SquareGraphics",                {960, 600},   kGraphics, true,  {0, 0, 960, 600}},
  RectCase{"SquareTextTwice",               {1280, 800},  kText,     true,  {0, 0, 1280, 800}},
  RectCase{"WiderWindowSideBars",           {1000, 720},  kGraphics, false, {20, 0, 960, 720}},
  RectCase{"TallerWindowTopBars",           {960, 800},   kGraphics, false, {0, 40, 960, 720}},
  RectCase{"FullHdDesktop",                 {1920, 1080}, kGraphics, false, {320, 60, 1280, 960}},
  RectCase{"FullHdDesktopText",             {1920, 1080}, kText,     false, {320, 60, 1280, 960}},
  RectCase{"NarrowWindowBelowOneFrame",     {200, 300},   kGraphics, false, {0, 75, 200, 150}},
  RectCase{"FlatWindowBelowOneFrame",       {400, 100},   kGraphics, false, {133, 0, 133, 100}},
  RectCase{"TinyWindow",                    {1, 1},       kGraphics, false, {0, 0, 1, 1}}),
  testing_support::CaseName());
// clang-format on

TEST(InitialWindowSizeTest, IsTheScaleTimesTheGraphicsFrame) {
  // 3 * 320 by 3 * 240; with square pixels the height is 3 * 200 instead.
  EXPECT_EQ(window::InitialWindowSize(3, false), (Size{960, 720}));
  EXPECT_EQ(window::InitialWindowSize(3, true), (Size{960, 600}));
  EXPECT_EQ(window::InitialWindowSize(1, false), (Size{320, 240}));
  EXPECT_EQ(window::InitialWindowSize(2, true), (Size{640, 400}));
}

// A surface in memory with a row pitch wider than its pixels, the spare bytes set to a
// sentinel that drawing must leave alone.
class MemorySurface {
 public:
  static constexpr std::uint8_t kSentinel = 0xEE;
  static constexpr int kSpareBytes = 12;

  // The pitch is in bytes: 330 pixels of 3 bytes give 990 + 12 = 1002, so code that takes the
  // pitch for width times depth lands in the wrong place from the second row on.
  MemorySurface(int width, int height, int bytesPerPixel)
      : width_(width),
        height_(height),
        bytes_(bytesPerPixel),
        pitch_(width * bytesPerPixel + kSpareBytes),
        memory_(static_cast<std::size_t>(pitch_) * height, kSentinel) {}

  // The view points into this object's memory, so it must not outlive the surface.
  window::Surface View() { return {memory_.data(), width_, height_, pitch_, bytes_}; }

  std::uint32_t At(int x, int y) const {
    // Starts at zero because the copy fills only the pixel's own bytes, at most four. On a
    // little-endian machine these are the low ones, so a 2-byte pixel reads back as a value below
    // 0x10000.
    std::uint32_t value = 0;
    std::memcpy(&value, &memory_[static_cast<std::size_t>(y) * pitch_ + x * bytes_], bytes_);
    return value;
  }

  // Looks at the bytes after the last pixel of each row, where a write that runs past the right
  // edge would show.
  bool SpareBytesUntouched() const {
    for (int y = 0; y < height_; ++y)
      for (int i = 0; i < kSpareBytes; ++i)
        if (memory_[static_cast<std::size_t>(y) * pitch_ + width_ * bytes_ + i] != kSentinel)
          return false;
    return true;
  }

 private:
  // The pitch must stay declared before the memory, whose size is computed from it; members are
  // initialised in order of declaration.
  int width_, height_, bytes_, pitch_;
  std::vector<std::uint8_t> memory_;
};

// Distinct surface values, so that a bar (black) and palette index 0 can be told apart.
constexpr window::SurfaceColours kColours{0xB1AC, {0x1000, 0x1001, 0x1002, 0x1003}};

Screen Painted(ScreenMode mode, const std::function<int(int x, int y)>& index) {
  Screen screen;
  // The mode is set first because the loops below take their bounds from the screen.
  screen.SetMode(mode);
  for (int y = 0; y < screen.Height(); ++y)
    for (int x = 0; x < screen.Width(); ++x)
      screen.SetPixel(x, y, static_cast<std::uint8_t>(index(x, y)));
  return screen;
}

TEST(DrawScaledTest, WholeMultipleRepeatsEveryColumnAlike) {
  const Screen screen = Painted(ScreenMode::Graphics, [](int x, int) { return x % 4; });
  MemorySurface surface(960, 720, 4);
  window::DrawScaled(screen, kColours, {0, 0, 960, 720}, surface.View());
  // Surface columns 0 to 2 show screen column 0, columns 3 to 5 show column 1, and column 12
  // starts the four colours again. One row is enough, as the colour depends on x alone.
  for (int x = 0; x < 960; ++x)
    ASSERT_EQ(surface.At(x, 0), kColours.palette[(x / 3) % 4]) << "at x = " << x;
}

TEST(DrawScaledTest, FourToThreeRowsAreInOrderAndNoneIsLost) {
  const Screen screen = Painted(ScreenMode::Graphics, [](int, int y) { return y % 4; });
  MemorySurface surface(320, 240, 4);
  window::DrawScaled(screen, kColours, {0, 0, 320, 240}, surface.View());
  // Follow the stripes down the surface: each screen row shows once or twice, in order.
  int row = 0;
  // Row 0 has already been seen once, at y = 0.
  int run = 1;
  ASSERT_EQ(surface.At(0, 0), kColours.palette[0]);
  for (int y = 1; y < 240; ++y) {
    // Neighbouring screen rows differ in colour, so an unchanged colour means the same row is
    // repeated.
    if (surface.At(0, y) == surface.At(0, y - 1)) {
      ASSERT_LE(++run, 2) << "screen row " << row << " shown more than twice";
    } else {
      ++row;
      run = 1;
      ASSERT_EQ(surface.At(0, y), kColours.palette[row % 4]) << "at y = " << y;
    }
  }
  // All 200 rows were met, so 40 of the 240 surface rows are repeats. The count also catches a
  // jump of four rows, which the colours alone would miss because they recur every four.
  EXPECT_EQ(row, 199);
}

TEST(DrawScaledTest, BarsAroundThePictureAreBlack) {
  const Screen screen = Painted(ScreenMode::Graphics, [](int, int) { return 0; });
  MemorySurface surface(1000, 760, 4);
  const Rect picture{20, 20, 960, 720};
  window::DrawScaled(screen, kColours, picture, surface.View());
  for (int y = 0; y < 760; ++y) {
    for (int x = 0; x < 1000; ++x) {
      // The right and bottom edges are exclusive: 20 + 960 = 980 and 20 + 720 = 740.
      const bool inside = x >= 20 && x < 980 && y >= 20 && y < 740;
      ASSERT_EQ(surface.At(x, y), inside ? kColours.palette[0] : kColours.black)
          << "at " << x << "," << y;
    }
  }
  EXPECT_TRUE(surface.SpareBytesUntouched());
}

// At half size the centre of surface column x falls on screen column 2x + 1, so column 5 shows
// column 11. Sampling at the left edge would read column 10 and give colour 0.
TEST(DrawScaledTest, ShrinkingTakesThePixelUnderEachCentre) {
  // Odd columns and rows are 3, even ones 0: halving hits only odd ones at the centres.
  const Screen screen =
      Painted(ScreenMode::Text, [](int x, int y) { return (x % 2 == 1 && y % 2 == 1) ? 3 : 0; });
  MemorySurface surface(320, 200, 4);
  window::DrawScaled(screen, kColours, {0, 0, 320, 200}, surface.View());
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      ASSERT_EQ(surface.At(x, y), kColours.palette[3]) << "at " << x << "," << y;
}

class DrawScaledDepthTest : public testing::TestWithParam<int> {};

TEST_P(DrawScaledDepthTest, WritesPixelsOfTheSurfaceDepth) {
  const int bytes = GetParam();
  const Screen screen = Painted(ScreenMode::Graphics, [](int x, int y) { return (x + y) % 4; });
  // Ten columns wider than the picture, which leaves bars of five on the left and right and none
  // above or below.
  MemorySurface surface(330, 200, bytes);
  window::DrawScaled(screen, kColours, {5, 0, 320, 200}, surface.View());
  // Keeps the low bytes that fit the depth: 2 bytes give 0xFFFF, and 1 byte turns 0xB1AC into
  // 0xAC. Four bytes are a case apart, since shifting a 32-bit value by 32 is undefined.
  const std::uint32_t mask = bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1;
  // Steps of 7 share no factor with the 4-colour pattern, so the sampled rows still meet it in all
  // its phases.
  for (int y = 0; y < 200; y += 7)
    for (int x = 0; x < 330; ++x) {
      const std::uint32_t expected =
          (x < 5 || x >= 325) ? kColours.black
                              : kColours.palette[static_cast<std::size_t>(x - 5 + y) % 4];
      ASSERT_EQ(surface.At(x, y), expected & mask) << "at " << x << "," << y;
    }
  EXPECT_TRUE(surface.SpareBytesUntouched());
}

INSTANTIATE_TEST_SUITE_P(Depths, DrawScaledDepthTest, testing::Values(1, 2, 3, 4),
                         [](const testing::TestParamInfo<int>& caseInfo) {
                           return std::to_string(caseInfo.param) + "BytesPerPixel";
                         });

struct ZoomCase {
  const char* name;
  // The picture before the zoom, in window coordinates; it may begin left of or above the window.
  Rect current;
  int multiple;
  bool squarePixels;
  // In window pixels, not picture pixels.
  int anchorX, anchorY;
  Size window;
  Rect expected;
};

std::ostream& operator<<(std::ostream& out, const ZoomCase& c) {
  return out << c.name;
}

class ZoomTest : public testing::TestWithParam<ZoomCase> {};

// The picture point under the anchor stays under it, but no bar opens on one side only.
TEST_P(ZoomTest, KeepsThePointUnderTheAnchor) {
  const ZoomCase& c = GetParam();
  // With the anchor at 480, a 960-wide picture at 0 growing to 1280 moves to 480 - 480 * 1280 /
  // 960 = -160. In ZoomOutKeepsCovering the anchor alone would give -640 * 1280 / 1600 = -512, but
  // the right edge would then leave the window's, so x stops at 960 - 1280 = -320. A picture
  // narrower than the window is centred whatever the anchor: (1920 - 1600) / 2 = 160.
  const Rect got = window::ZoomedAround(c.current, c.multiple, kGraphics, c.squarePixels, c.anchorX,
                                        c.anchorY, c.window);
  EXPECT_EQ(got, c.expected) << "got " << got.x << "," << got.y << " " << got.width << "x"
                             << got.height;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Zooms, ZoomTest, testing::Values(
  ZoomCase{"CentreOfAFittedPicture", {0, 0, 960, 720},       4, false, 480, 360, {960, 720},
           {-160, -120, 1280, 960}},
  ZoomCase{"TopLeftCornerStays",     {0, 0, 960, 720},       4, false, 0, 0,     {960, 720},
           {0, 0, 1280, 960}},
  ZoomCase{"BottomRightCornerStays", {0, 0, 960, 720},       5, false, 959, 719, {960, 720},
           {-639, -479, 1600, 1200}},
  ZoomCase{"ZoomOutKeepsCovering",   {-640, -480, 1600, 1200}, 4, false, 0, 0,  {960, 720},
           {-320, -240, 1280, 960}},
  ZoomCase{"SquarePixels",           {0, 0, 960, 600},       4, true,  480, 300, {960, 600},
           {-160, -100, 1280, 800}},
  ZoomCase{"NarrowerThanTheWindowIsCentred", {0, 60, 1280, 960}, 5, false, 640, 540,
           {1920, 1080}, {160, -60, 1600, 1200}}),
  testing_support::CaseName());
// clang-format on

TEST(Zoom, FitIsTheMultiplePictureRectShows) {
  EXPECT_EQ(window::FitMultiple({960, 720}, kGraphics, false), 3);
  // The tighter direction decides: 1000 / 320 gives 3, although 1000 / 200 would allow 5.
  EXPECT_EQ(window::FitMultiple({1000, 1000}, kGraphics, true), 3);
  EXPECT_EQ(window::FitMultiple({1920, 1080}, kGraphics, false), 4);
  // Zero means that not even one whole frame fits.
  EXPECT_EQ(window::FitMultiple({200, 300}, kGraphics, false), 0);
}

TEST(Zoom, PanningStopsWhereAnEdgeMeetsTheWindow) {
  const Size window{960, 720};
  // For a picture larger than the window, x stays between 960 - 1280 = -320 and 0, and y between
  // 720 - 960 = -240 and 0.
  EXPECT_EQ(window::KeptInWindow({100, 50, 1280, 960}, window), (Rect{0, 0, 1280, 960}));
  EXPECT_EQ(window::KeptInWindow({-900, -900, 1280, 960}, window), (Rect{-320, -240, 1280, 960}));
  EXPECT_EQ(window::KeptInWindow({-100, -100, 1280, 960}, window), (Rect{-100, -100, 1280, 960}));
}

}  // namespace
