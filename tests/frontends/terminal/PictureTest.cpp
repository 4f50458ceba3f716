// The picture for a terminal: its 4:3 place, the nearest-neighbour scaling, the four-colour
// sixel image, and the symbol renderer's bytes against a small golden.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

#include "frontends/terminal/Kitty.h"
#include "frontends/terminal/Picture.h"
#include "frontends/terminal/Sixel.h"
#include "frontends/terminal/Symbols.h"
#include "frontends/terminal/TextLayout.h"
#include "platform/Screen.h"
#include "tests/frontends/terminal/SymbolScreen.h"
#include "tests/support/TestSupport.h"

namespace {

using platform::Screen;
using platform::ScreenMode;
using terminal::ImageMode;
using terminal::Placement;

// Four bands of the four colours, a white frame, and a word on the text grid.
Screen FixedPicture() {
  Screen screen(ScreenMode::Graphics);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      screen.SetPixel(
          x, y, static_cast<std::uint8_t>(x < 4 || y < 4 || x >= 316 || y >= 196 ? 3 : x / 80));
  const std::string word = "cell";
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
  const Placement place{.top = 1, .left = 1, .columns = 24, .rows = 9};
  terminal::PictureRenderer renderer(ImageMode::Symbols, terminal::ColourDepth::TrueColour);
  const std::string first = Visible(renderer.SymbolRows(screen, place));
  EXPECT_EQ(Visible(renderer.SymbolRows(screen, place)), first);
  terminal::PictureRenderer another(ImageMode::Symbols, terminal::ColourDepth::TrueColour);
  EXPECT_EQ(Visible(another.SymbolRows(screen, place)), first);

  const std::string goldenPath =
      CELLVIEW_SOURCE_DIR "/tests/frontends/terminal/golden/symbols-24x9.txt";
  if (std::getenv("CELLVIEW_UPDATE_GOLDEN") != nullptr)
    testing_support::WriteFile(goldenPath, first);
  EXPECT_EQ(first, testing_support::ReadText(goldenPath));
  // Only the four colours appear, and the word sits on its grid row (13 of 25 -> row 5).
  std::set<std::string> colours;
  const std::regex colour("[34]8;2;([0-9]+;[0-9]+;[0-9]+)");
  for (auto it = std::sregex_iterator(first.begin(), first.end(), colour);
       it != std::sregex_iterator(); ++it)
    colours.insert((*it)[1]);
  EXPECT_EQ(colours, (std::set<std::string>{"0;0;0", "85;255;255", "255;85;255", "255;255;255"}));
  std::istringstream lines(first);
  std::string line;
  for (int row = 1; std::getline(lines, line); ++row)
    EXPECT_EQ(line.find("cell") != std::string::npos, row == 5) << "row " << row;
}

using platform::Rgb;
using terminal::ColourDepth;
using testing_support::TerminalCell;

const Rgb kBlack{0, 0, 0}, kWhite{255, 255, 255};

// Whether `colour` shows anywhere in the cell: as the symbol's foreground unless it is the
// blank, as its background unless it is the full block.
bool Shows(const TerminalCell& cell, const Rgb& colour) {
  return (cell.foreground == colour && cell.symbol != U' ') ||
         (cell.background == colour && cell.symbol != U'\u2588');
}

struct TextCase {
  std::string name;
  Placement place;
  ColourDepth depth;
};
std::ostream& operator<<(std::ostream& os, const TextCase& c) {
  return os << c.name;
}

class TextOverPicture : public ::testing::TestWithParam<TextCase> {};

// The glyphs are white on black; the picture under them has no white. So any white beyond
// the text's own characters, where LayOutText puts them, is its glyphs drawn a second time,
// as blocks.
TEST_P(TextOverPicture, ReadsOnceInItsCharactersAndNowhereElse) {
  const TextCase& c = GetParam();
  Screen screen(ScreenMode::Graphics);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      screen.SetPixel(x, y, static_cast<std::uint8_t>(1 + (x / 3 + y / 2) % 2));
  // Two lines on neighbouring rows, the second a whole row wide: on a picture of fewer rows
  // or columns than the grid they are moved apart or wrapped.
  const std::pair<int, std::string> lines[] = {{13, "  check failed: 7"},
                                               {14, "Overflow in module ORVANTEL at address 0"}};
  for (const auto& [gridRow, text] : lines)
    for (std::size_t i = 0; i < text.size(); ++i)
      screen.PutChar(gridRow, 1 + static_cast<int>(i), static_cast<std::uint8_t>(text[i]));
  terminal::PictureRenderer renderer(ImageMode::Symbols, c.depth);
  const std::vector<TerminalCell> cells =
      testing_support::ShowSymbolRows(renderer.SymbolRows(screen, c.place), c.place);

  std::map<std::pair<int, int>, char> expected;  // picture cell -> the character over it
  std::string wanted;
  for (const terminal::TextRun& run : terminal::LayOutText(screen, c.place))
    for (std::size_t i = 0; i < run.text.size(); ++i) {
      const int x = run.column + static_cast<int>(i) - c.place.left, y = run.row - c.place.top;
      if (x >= 0 && x < c.place.columns) expected[{x, y}] = run.text[i];
      if (run.text[i] != ' ') wanted += run.text[i];
    }
  std::string shown;
  for (int y = 0; y < c.place.rows; ++y)
    for (int x = 0; x < c.place.columns; ++x) {
      const TerminalCell& cell = cells[static_cast<std::size_t>(y) * c.place.columns + x];
      const auto text = expected.find({x, y});
      if (text != expected.end()) {
        EXPECT_EQ(cell.symbol, static_cast<char32_t>(text->second)) << "cell " << x << "," << y;
        EXPECT_EQ(cell.background, kBlack);
        if (text->second != ' ') {
          EXPECT_EQ(cell.foreground, kWhite);
          shown += static_cast<char>(cell.symbol);
        }
      } else {
        EXPECT_FALSE(Shows(cell, kWhite)) << "white in cell " << x << "," << y;
      }
    }
  // Every character reads where the picture is as wide as the text's band.
  if (c.place.columns >= 40) {
    EXPECT_EQ(shown, wanted);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, TextOverPicture,
    ::testing::Values(
        TextCase{"At80x25", {1, 7, 67, 25}, ColourDepth::TrueColour},
        TextCase{"At80x25In256Colours", {1, 7, 67, 25}, ColourDepth::Colours256},
        TextCase{"At80x25In16Colours", {1, 7, 67, 25}, ColourDepth::Colours16},
        TextCase{"At100x40", {2, 1, 100, 38, 8, 16, 100, 40}, ColourDepth::TrueColour},
        TextCase{"At200x60", {1, 20, 160, 60, 8, 16, 200, 60}, ColourDepth::TrueColour},
        TextCase{"AtFewerColumnsThanTheText", {1, 1, 24, 9}, ColourDepth::Colours16},
        // Fewer rows than the grid: the second line moves below the first.
        TextCase{"At40x12", {1, 5, 32, 12, 8, 16, 40, 12}, ColourDepth::TrueColour},
        TextCase{"At100x16", {1, 23, 56, 16, 8, 16, 100, 16}, ColourDepth::TrueColour},
        // A terminal narrower than the grid: the long line is wrapped.
        TextCase{"At30x20", {5, 1, 30, 11, 8, 16, 30, 20}, ColourDepth::Colours256}),
    testing_support::CaseName());

struct LineCase {
  std::string name;
  bool across;  // a row of pixels, else a column
  int at;       // its y, or x
  std::uint8_t line, ground;
  terminal::SymbolSet symbols = terminal::SymbolSet::Unicode;
};
std::ostream& operator<<(std::ostream& os, const LineCase& c) {
  return os << c.name;
}

std::vector<LineCase> LoneLines() {
  const char* names[] = {"Black", "Cyan", "Magenta", "White"};
  const std::pair<std::uint8_t, std::uint8_t> colours[] = {{1, 0}, {0, 3}, {2, 1}, {3, 2}};
  std::vector<LineCase> cases;
  for (const auto& [line, ground] : colours) {
    const std::string on = std::string(names[line]) + "On" + names[ground];
    // Every row of a terminal cell (8 pixels high at 80 x 25), and columns at every offset
    // of a cell (the 320 pixels become 536).
    for (int y = 96; y < 104; ++y)
      cases.push_back({"Across" + std::to_string(y) + on, true, y, line, ground});
    for (int x = 160; x < 165; ++x)
      cases.push_back({"Down" + std::to_string(x) + on, false, x, line, ground});
  }
  // The Linux console's font has no half blocks: the lines must show with what it has.
  const std::size_t unicode = cases.size();
  for (std::size_t i = 0; i < unicode; ++i) {
    LineCase console = cases[i];
    console.name += "OnTheConsole";
    console.symbols = terminal::SymbolSet::ConsoleFont;
    cases.push_back(console);
  }
  return cases;
}

class LoneLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(LoneLine, ShowsInEveryCellItCrossesAt80x25) {
  const LineCase& c = GetParam();
  Screen screen(ScreenMode::Graphics);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      screen.SetPixel(x, y, (c.across ? y : x) == c.at ? c.line : c.ground);
  const Placement place{.top = 1, .left = 7, .columns = 67, .rows = 25};
  terminal::PictureRenderer renderer(ImageMode::Symbols, ColourDepth::TrueColour, c.symbols);
  const std::vector<TerminalCell> cells =
      testing_support::ShowSymbolRows(renderer.SymbolRows(screen, place), place);
  const auto palette = platform::Palette(ScreenMode::Graphics);
  const int width = place.columns * 8, height = place.rows * 8;
  std::set<int> crossed;  // the cells holding a pixel of the line, scaled as chafa gets it
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if ((c.across ? y * 200 / height : x * 320 / width) == c.at)
        crossed.insert(y / 8 * place.columns + x / 8);
  ASSERT_EQ(crossed.size(), c.across ? 67u : 25u);
  for (int i = 0; i < static_cast<int>(cells.size()); ++i) {
    const TerminalCell& cell = cells[static_cast<std::size_t>(i)];
    if (crossed.count(i)) {
      EXPECT_TRUE(Shows(cell, palette[c.line]))
          << "cell " << i % place.columns << "," << i / place.columns;
    }
    if (c.symbols == terminal::SymbolSet::ConsoleFont) {
      // The blank, the full block and the box drawing lines (the shades have no shape to fit).
      EXPECT_TRUE(cell.symbol == U' ' || cell.symbol == U'\u2588' ||
                  (cell.symbol >= U'\u2500' && cell.symbol <= U'\u257F'))
          << "U+" << std::hex << static_cast<unsigned>(cell.symbol);
    }
    for (int k = 0; k < 4; ++k) {
      if (k != c.line && k != c.ground) {
        EXPECT_FALSE(Shows(cell, palette[k])) << "a third colour";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AcrossOrDown, LoneLine, ::testing::ValuesIn(LoneLines()),
                         testing_support::CaseName());

// Pictures of 5 x 5 as rows of palette indices; '*' marks the pixels that are thin lines.
TEST(ThinLinePixels, AreRunsOfThreeOnePixelThinAcrossOrDown) {
  const std::pair<const char*, const char*> cases[] = {
      {"00000"
       "00000"
       "11100"
       "00000"
       "00000",
       "....."
       "....."
       "***.."
       "....."
       "....."},
      {"00000"
       "00100"
       "00100"
       "00100"
       "00000",
       "....."
       "..*.."
       "..*.."
       "..*.."
       "....."},
      {"00000"  // two pixels thick, two long, a dot: none is a line
       "01100"
       "01100"
       "00000"
       "22020",
       "....."
       "....."
       "....."
       "....."
       "....."},
  };
  for (const auto& [picture, lines] : cases) {
    std::vector<std::uint8_t> pixels;
    for (const char* p = picture; *p; ++p) pixels.push_back(static_cast<std::uint8_t>(*p - '0'));
    const std::vector<bool> thin = terminal::ThinLinePixels(pixels, 5, 5);
    std::string marked;
    for (bool t : thin) marked += t ? '*' : '.';
    EXPECT_EQ(marked, lines) << picture;
  }
}

TEST(SixelImage, HoldsExactlyTheFourColoursAndTheSize) {
  const std::string sixel = terminal::EncodeSixel(FixedPicture(), 640, 396);
  EXPECT_EQ(sixel.rfind("\x1bP0;1;0q\"1;1;640;396", 0), 0u);
  EXPECT_EQ(sixel.substr(sixel.size() - 2), "\x1b\\");
  std::set<std::string> registers;
  const std::regex definition("#([0-9]+);2;([0-9]+;[0-9]+;[0-9]+)");
  for (auto it = std::sregex_iterator(sixel.begin(), sixel.end(), definition);
       it != std::sregex_iterator(); ++it)
    registers.insert((*it)[1].str() + "=" + (*it)[2].str());
  EXPECT_EQ(registers,
            (std::set<std::string>{"0=0;0;0", "1=33;100;100", "2=100;33;100", "3=100;100;100"}));
  // 396 rows are 66 bands of six.
  EXPECT_EQ(std::count(sixel.begin(), sixel.end(), '-'), 66);
}

// The colours of the first pixel row of a sixel image, read as a terminal reads it: "#N"
// chooses a colour register (its definition "#N;2;..." too), "!N" repeats the sixel after it,
// "$" goes back to the band's start and "-" on to the next band.
std::vector<int> FirstSixelRow(const std::string& sixel, int width) {
  std::vector<int> row(static_cast<std::size_t>(width), -1);
  std::size_t at = sixel.find('q');
  int colour = 0, x = 0;
  while (++at < sixel.size() && sixel[at] != '-') {
    const auto number = [&] {
      std::size_t end = at + 1;
      while (end < sixel.size() && std::isdigit(static_cast<unsigned char>(sixel[end]))) ++end;
      const int value = std::stoi(sixel.substr(at + 1, end - at - 1));
      at = end - 1;
      return value;
    };
    const char c = sixel[at];
    if (c == '"') {
      at = sixel.find_first_of("#", at) - 1;
    } else if (c == '#') {
      colour = number();
      if (sixel[at + 1] == ';') at = sixel.find_first_not_of("0123456789;", at + 1) - 1;
    } else if (c == '$') {
      x = 0;
    } else {
      int repeat = 1;
      if (c == '!') repeat = number(), ++at;
      for (int k = 0; k < repeat; ++k, ++x)
        if (((sixel[at] - 63) & 1) && x < width) row[static_cast<std::size_t>(x)] = colour;
    }
  }
  return row;
}

// Columns of the screen in turn of colours 1 and 2: at every terminal size each is as wide in
// the sixel image as the next, and the image fits the cells it is given.
TEST(SixelImage, GivesEveryColumnOfTheScreenTheSameWidth) {
  Screen screen(ScreenMode::Graphics);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) screen.SetPixel(x, y, static_cast<std::uint8_t>(1 + x % 2));
  const std::tuple<int, int, int, int, terminal::PixelSize> terminals[] = {
      {80, 25, 6, 13, {480, 325}},   {200, 60, 6, 13, {1000, 780}}, {100, 40, 10, 20, {}},
      {120, 40, 9, 18, {1000, 720}}, {80, 24, 7, 15, {}},           {300, 90, 8, 16, {}}};
  for (const auto& [columns, rows, cellWidth, cellHeight, limit] : terminals) {
    SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows) + " of " +
                 std::to_string(cellWidth) + "x" + std::to_string(cellHeight));
    const Placement place =
        terminal::PlacePicture(columns, rows, cellWidth, cellHeight, ImageMode::Sixel, limit);
    const terminal::PixelSize size = terminal::SixelSize(place);
    EXPECT_LE(size.width, place.columns * cellWidth);
    EXPECT_LE(size.height, place.rows * cellHeight);
    EXPECT_GT(size.width, (place.columns - 1) * cellWidth);
    EXPECT_GE(size.height * 4, size.width * 3 - 24);  // 4:3, to a band of six
    const std::vector<int> row =
        FirstSixelRow(terminal::EncodeSixel(screen, size.width, size.height), size.width);
    std::vector<int> runs{1};
    for (std::size_t x = 1; x < row.size(); ++x)
      if (row[x] == row[x - 1])
        ++runs.back();
      else
        runs.push_back(1);
    EXPECT_EQ(runs.size(), 320u);
    EXPECT_EQ(std::count(runs.begin(), runs.end(), runs.front()), 320)
        << "columns of " << runs.front();
  }
}

// The payload of a kitty image: its chunks' data joined, base64 decoded, inflated.
std::vector<std::uint8_t> KittyPixels(const std::string& image, std::string& firstControl,
                                      int width, int height) {
  std::string base64;
  for (std::size_t at = 0; (at = image.find("\x1b_G", at)) != std::string::npos;) {
    const std::size_t data = image.find(';', at);
    const std::size_t end = image.find("\x1b\\", at);
    if (firstControl.empty()) firstControl = image.substr(at + 3, data - at - 3);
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
    word = word << 6 | static_cast<unsigned>(digits.find(c));
    if ((bits += 6) >= 8) packed.push_back(static_cast<std::uint8_t>(word >> (bits -= 8)));
  }
  // A payload longer than the picture fails to inflate into it.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
  uLongf size = pixels.size();
  EXPECT_EQ(uncompress(pixels.data(), &size, packed.data(), packed.size()), Z_OK);
  pixels.resize(size);
  return pixels;
}

TEST(KittyImage, IsTheScaledPictureCompressedInChunks) {
  // The graphics palette as the PC shows it: black, light cyan, light magenta, white.
  const std::array<std::array<std::uint8_t, 3>, 4> colours{
      {{0x00, 0x00, 0x00}, {0x55, 0xFF, 0xFF}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0xFF}}};
  const Screen screen = FixedPicture();
  for (const int factor : {1, 2, 3}) {
    SCOPED_TRACE("scaled by " + std::to_string(factor));
    const int width = 320 * factor;
    const int height = 200 * factor;
    const std::string image = terminal::EncodeKitty(screen, width, height, 80, 25);
    EXPECT_LT(image.size(), 20000u);
    std::string control;  // a small picture fits one chunk, m=0
    const std::vector<std::uint8_t> pixels = KittyPixels(image, control, width, height);
    EXPECT_EQ(control, "a=T,f=24,o=z,s=" + std::to_string(width) + ",v=" + std::to_string(height) +
                           ",c=80,r=25,C=1,q=2," + (factor == 1 ? "m=0" : "m=1"));
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(width) * height * 3);
    // Each of the screen's pixels is a factor x factor block of its colour.
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
        const auto& colour = colours[screen.Pixel(x / factor, y / factor) & 3];
        ASSERT_TRUE(std::equal(colour.begin(), colour.end(), &pixels[at]))
            << "pixel " << x << "," << y;
      }
  }
}

TEST(ScaleNearest, RepeatsWholePixels) {
  Screen screen(ScreenMode::Graphics);
  screen.SetPixel(0, 0, 1);
  screen.SetPixel(1, 0, 2);
  const std::vector<std::uint8_t> rgba = terminal::ScaleNearest(screen, 960, 600);
  const auto at = [&](int x, int y) { return rgba[(static_cast<std::size_t>(y) * 960 + x) * 4]; };
  EXPECT_EQ(at(0, 0), 0x55);
  EXPECT_EQ(at(2, 2), 0x55);
  EXPECT_EQ(at(3, 0), 0xFF);
  EXPECT_EQ(at(6, 0), 0x00);
  EXPECT_EQ(at(0, 3), 0x00);
}

struct PlaceCase {
  std::string name;
  int columns, rows, cellWidth, cellHeight;
  ImageMode mode;
  terminal::PixelSize limit;
  Placement expected;
};
std::ostream& operator<<(std::ostream& os, const PlaceCase& c) {
  return os << c.name;
}

class Place : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(Place, KeepsFourToThree) {
  const PlaceCase& c = GetParam();
  const Placement place =
      terminal::PlacePicture(c.columns, c.rows, c.cellWidth, c.cellHeight, c.mode, c.limit);
  EXPECT_EQ(place, c.expected);
  if (c.limit.width > 0) {
    EXPECT_LE(place.columns * place.cellWidth, c.limit.width);
    EXPECT_LE(place.rows * place.cellHeight, c.limit.height);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, Place,
    ::testing::Values(
        PlaceCase{"Symbols80x25HalfCells",
                  80,
                  25,
                  8,
                  16,
                  ImageMode::Symbols,
                  {},
                  {1, 7, 67, 25, 8, 16, 80, 25}},
        PlaceCase{"SymbolsCellSizeUnknown",
                  80,
                  25,
                  0,
                  0,
                  ImageMode::Symbols,
                  {},
                  {1, 7, 67, 25, 8, 16, 80, 25}},
        PlaceCase{"SixelKeepsOffTheBottomRow",
                  80,
                  25,
                  6,
                  13,
                  ImageMode::Sixel,
                  {},
                  {3, 14, 54, 19, 6, 13, 80, 25}},
        PlaceCase{
            "TallTerminal", 40, 60, 8, 16, ImageMode::Symbols, {}, {23, 1, 40, 15, 8, 16, 40, 60}},
        // xterm at 200 x 60 takes at most 1000 pixels across; the window is 1200.
        PlaceCase{"SixelWithinXtermsLimit",
                  200,
                  60,
                  6,
                  13,
                  ImageMode::Sixel,
                  {1000, 1000},
                  {2, 21, 160, 56, 6, 13, 200, 60}},
        PlaceCase{"SixelWithinASmallLimit",
                  200,
                  60,
                  6,
                  13,
                  ImageMode::Sixel,
                  {480, 325},
                  {21, 74, 54, 19, 6, 13, 200, 60}}),
    testing_support::CaseName());

}  // namespace
