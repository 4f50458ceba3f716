// The picture for a terminal: its 4:3 place, the nearest-neighbour scaling, the four-colour
// sixel image, and the symbol renderer's bytes against a small golden.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "platform/Screen.h"
#include "platform/terminal/Picture.h"
#include "tests/support/TestSupport.h"

namespace {

using platform::Screen;
using platform::ScreenMode;
using platform::terminal::ImageMode;
using platform::terminal::Placement;

// Four bands of the four colours, a white frame, and a word on the text grid.
Screen FixedPicture() {
  Screen screen(ScreenMode::Graphics);
  // The frame is 4 pixels wide and wins over the bands. Inside it the colour is x / 80, so x = 100
  // gives 1 and x = 250 gives 3, the frame's own colour.
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      screen.SetPixel(
          x, y, static_cast<std::uint8_t>(x < 4 || y < 4 || x >= 316 || y >= 196 ? 3 : x / 80));
  const std::string word = "cell";
  // Puts the four letters side by side in row 13, from column 19 to column 22.
  for (std::size_t i = 0; i < word.size(); ++i)
    screen.PutChar(13, 19 + static_cast<int>(i), static_cast<std::uint8_t>(word[i]));
  return screen;
}

// Escapes made visible, one terminal row per line, so that a diff reads in review.
std::string Visible(const std::vector<std::string>& rows) {
  std::string text;
  for (const std::string& row : rows) {
    for (char c : row) text += c == '\x1b' ? std::string("\\e") : std::string(1, c);
    text += '\n';
  }
  return text;
}

TEST(SymbolRenderer, GivesTheSameBytesEveryTimeAsTheGolden) {
  const Screen screen = FixedPicture();
  // With cells half as wide as they are high, 24 by 9 cells measure 24 to 18, which is 4:3.
  const Placement place{.top = 1, .left = 1, .columns = 24, .rows = 9};
  platform::terminal::PictureRenderer renderer(ImageMode::Symbols,
                                               platform::terminal::ColourDepth::TrueColour);
  const std::string first = Visible(renderer.SymbolRows(screen, place));
  // A second run of the same renderer, and then a new renderer, must give equal bytes, so the
  // output may not depend on what was drawn before.
  EXPECT_EQ(Visible(renderer.SymbolRows(screen, place)), first);
  platform::terminal::PictureRenderer another(ImageMode::Symbols,
                                              platform::terminal::ColourDepth::TrueColour);
  EXPECT_EQ(Visible(another.SymbolRows(screen, place)), first);

  // The path leads into the source tree, so an update rewrites the golden file kept there.
  const std::string goldenPath = CELLVIEW_SOURCE_DIR "/tests/terminal/golden/symbols-24x9.txt";
  // With the variable set, the file is written just before it is read back, so that run accepts
  // the current output as the new golden.
  if (std::getenv("CELLVIEW_UPDATE_GOLDEN") != nullptr)
    testing_support::WriteFile(goldenPath, first);
  EXPECT_EQ(first, testing_support::ReadText(goldenPath));
  // Only the four colours appear, and the word sits on its grid row (13 of 25 -> row 5).
  std::set<std::string> colours;
  // Matches true-colour settings of both kinds, 38 for the foreground and 48 for the background.
  const std::regex colour("[34]8;2;([0-9]+;[0-9]+;[0-9]+)");
  for (auto it = std::sregex_iterator(first.begin(), first.end(), colour);
       it != std::sregex_iterator(); ++it)
    colours.insert((*it)[1]);
  // Requiring the exact set also shows that scaling down blends no colours.
  EXPECT_EQ(colours, (std::set<std::string>{"0;0;0", "85;255;255", "255;85;255", "255;255;255"}));
  std::istringstream lines(first);
  std::string line;
  // Rows count from 1. Finding the word as plain text means that its letters stand together with
  // no escape between them.
  for (int row = 1; std::getline(lines, line); ++row)
    EXPECT_EQ(line.find("cell") != std::string::npos, row == 5) << "row " << row;
}

TEST(SixelImage, HoldsExactlyTheFourColoursAndTheSize) {
  const std::string sixel = platform::terminal::EncodeSixel(FixedPicture(), 640, 396);
  // A search with rfind from position 0 can match only at the start, so this is a prefix test. The
  // last two numbers are the width and the height.
  EXPECT_EQ(sixel.rfind("\x1bP0;1;0q\"1;1;640;396", 0), 0u);
  EXPECT_EQ(sixel.substr(sixel.size() - 2), "\x1b\\");
  std::set<std::string> registers;
  // Sixel colours are percentages: 85 of 255 is 33, so "85;255;255" in the symbol output is
  // "33;100;100" here.
  const std::regex definition("#([0-9]+);2;([0-9]+;[0-9]+;[0-9]+)");
  for (auto it = std::sregex_iterator(sixel.begin(), sixel.end(), definition);
       it != std::sregex_iterator(); ++it)
    registers.insert((*it)[1].str() + "=" + (*it)[2].str());
  EXPECT_EQ(registers,
            (std::set<std::string>{"0=0;0;0", "1=33;100;100", "2=100;33;100", "3=100;100;100"}));
  // 396 rows are 66 bands of six.
  EXPECT_EQ(std::count(sixel.begin(), sixel.end(), '-'), 66);
}

// The payload of a kitty image: its chunks' data joined, base64 decoded, inflated.
std::vector<std::uint8_t> KittyPixels(const std::string& image, std::string& firstControl) {
  std::string base64;
  // Walks from one escape start to the next; each chunk's data lies between its ";" and the
  // closing escape.
  for (std::size_t at = 0; (at = image.find("\x1b_G", at)) != std::string::npos;) {
    const std::size_t data = image.find(';', at);
    const std::size_t end = image.find("\x1b\\", at);
    // Keeps the control part of the first chunk, skipping the three bytes of the opening. The
    // caller must pass an empty string, or nothing is stored.
    if (firstControl.empty()) firstControl = image.substr(at + 3, data - at - 3);
    // The kitty protocol allows at most 4096 bytes of encoded data in a chunk.
    EXPECT_LE(end - data - 1, 4096u);
    base64 += image.substr(data + 1, end - data - 1);
    at = end;
  }
  std::vector<std::uint8_t> packed;
  const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  unsigned word = 0;
  int bits = 0;
  for (char c : base64) {
    if (c == '=') break;
    // A digit's position in the alphabet is its six-bit value. Old bits run off the top of the
    // unsigned word without harm, since only the low ones are still needed.
    word = word << 6 | static_cast<unsigned>(digits.find(c));
    // A byte comes out once eight bits are waiting. Four digits give three bytes: the count goes
    // 6, 12 leaving 4, 10 leaving 2, 8 leaving 0.
    if ((bits += 6) >= 8) packed.push_back(static_cast<std::uint8_t>(word >> (bits -= 8)));
  }
  // Room for a 640 x 400 picture at three bytes a pixel; uncompress reports an error if the data
  // needs more.
  std::vector<std::uint8_t> pixels(640 * 400 * 3);
  uLongf size = pixels.size();
  EXPECT_EQ(uncompress(pixels.data(), &size, packed.data(), packed.size()), Z_OK);
  // Shrinks to what was really unpacked, so that the caller's size check notices a short picture.
  pixels.resize(size);
  return pixels;
}

TEST(KittyImage, IsTheScaledPictureCompressedInChunks) {
  const Screen screen = FixedPicture();
  const std::string image = platform::terminal::EncodeKitty(screen, 640, 400, 80, 25);
  // Unpacked, the picture is 768000 bytes, so this bound holds only if compression works.
  EXPECT_LT(image.size(), 20000u);
  std::string control;
  const std::vector<std::uint8_t> pixels = KittyPixels(image, control);
  // The closing m=1 says that more chunks follow, so the picture has to be large enough to need a
  // second one.
  EXPECT_EQ(control, "a=T,f=24,o=z,s=640,v=400,c=80,r=25,C=1,q=2,m=1");
  const std::vector<std::uint8_t> rgba = platform::terminal::ScaleNearest(screen, 640, 400);
  // The scaled picture has four bytes a pixel and the kitty data three. The sizes must agree
  // before the loop indexes both, hence ASSERT.
  ASSERT_EQ(pixels.size(), rgba.size() / 4 * 3);
  for (std::size_t i = 0; i < pixels.size() / 3; ++i)
    ASSERT_TRUE(std::equal(&pixels[i * 3], &pixels[i * 3 + 3], &rgba[i * 4])) << "pixel " << i;
}

// 960 x 600 is three times 320 x 200, so each source pixel must fill a 3 x 3 block.
TEST(ScaleNearest, RepeatsWholePixels) {
  Screen screen(ScreenMode::Graphics);
  screen.SetPixel(0, 0, 1);
  screen.SetPixel(1, 0, 2);
  const std::vector<std::uint8_t> rgba = platform::terminal::ScaleNearest(screen, 960, 600);
  // Reads the red byte alone, which is enough here: colour 0 has 0x00, colour 1 has 0x55 and
  // colour 2 has 0xFF.
  const auto at = [&](int x, int y) { return rgba[(static_cast<std::size_t>(y) * 960 + x) * 4]; };
  EXPECT_EQ(at(0, 0), 0x55);
  EXPECT_EQ(at(2, 2), 0x55);
  // x = 3 is the first column of the second source pixel, and x = 6 that of the untouched third.
  EXPECT_EQ(at(3, 0), 0xFF);
  EXPECT_EQ(at(6, 0), 0x00);
  EXPECT_EQ(at(0, 3), 0x00);
}

struct PlaceCase {
  std::string name;
  // A cell size of 0 by 0 means unknown; the expected place is then the one for 8 x 16 cells.
  int columns, rows, cellWidth, cellHeight;
  ImageMode mode;
  Placement expected;
};
std::ostream& operator<<(std::ostream& os, const PlaceCase& c) {
  return os << c.name;
}

class Place : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(Place, KeepsFourToThree) {
  const PlaceCase& c = GetParam();
  EXPECT_EQ(platform::terminal::PlacePicture(c.columns, c.rows, c.cellWidth, c.cellHeight, c.mode),
            c.expected);
}

// In the first case 25 rows of 16 are 400 high, which asks for a width of 533, or 67 columns of 8;
// the 13 spare columns put the left edge at 7. The sixel case gets 24 of the 25 rows: 312 high,
// 416 wide, 69 columns. In the tall case the width is the limit: 320 wide gives 240 high, or 15
// rows, starting at row 23.
INSTANTIATE_TEST_SUITE_P(
    Terminals, Place,
    ::testing::Values(
        PlaceCase{
            "Symbols80x25HalfCells", 80, 25, 8, 16, ImageMode::Symbols, {1, 7, 67, 25, 8, 16}},
        PlaceCase{
            "SymbolsCellSizeUnknown", 80, 25, 0, 0, ImageMode::Symbols, {1, 7, 67, 25, 8, 16}},
        PlaceCase{
            "SixelKeepsOffTheBottomRow", 80, 25, 6, 13, ImageMode::Sixel, {1, 6, 69, 24, 6, 13}},
        PlaceCase{"TallTerminal", 40, 60, 8, 16, ImageMode::Symbols, {23, 1, 40, 15, 8, 16}}),
    testing_support::CaseName());

}  // namespace
