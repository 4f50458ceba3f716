// The console services over the emulated screen, driven in-process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "cellfile/CellFileBuilder.h"
#include "platform/Console.h"
#include "platform/Failure.h"
#include "platform/Font.h"
#include "tests/support/ScreenCompare.h"
#include "tests/support/TestSupport.h"

namespace {

using platform::Console;
using platform::FileTable;
using platform::ScreenMode;
using testing_support::ScriptedFrontend;

struct ConsoleFixture : ::testing::Test {
  ScriptedFrontend frontend;
  FileTable files;
  Console console{frontend, files};

  const platform::Screen& screen() const { return console.GetScreen(); }
};

struct NumberCase {
  std::int16_t value;
  std::string form;
};
std::ostream& operator<<(std::ostream& os, const NumberCase& c) {
  return os << c.value;
}

class NumberForm : public ConsoleFixture, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(NumberForm, PrintsSignOrBlankDigitsAndOneBlank) {
  console.PrintText("[");
  console.PrintNumber(GetParam().value);
  console.PrintText("]");
  EXPECT_EQ(screen().RowText(1).substr(0, GetParam().form.size() + 2), "[" + GetParam().form + "]");
  EXPECT_EQ(frontend.echoed, "[" + GetParam().form + "]");
}

INSTANTIATE_TEST_SUITE_P(Values, NumberForm,
                         ::testing::Values(NumberCase{0, " 0 "}, NumberCase{7, " 7 "},
                                           NumberCase{-2, "-2 "}, NumberCase{-32768, "-32768 "},
                                           NumberCase{32767, " 32767 "}));

TEST_F(ConsoleFixture, CheckNoticeLineLeavesCursorOnNextRow) {
  console.SetGraphicsMode();
  console.PrintText("check failed:");
  console.PrintNumber(7);
  console.EndLine();
  EXPECT_EQ(screen().RowText(1), "check failed: 7 " + std::string(24, ' '));
  EXPECT_EQ(screen().cursorRow, 2);
  EXPECT_EQ(screen().cursorColumn, 1);
}

TEST_F(ConsoleFixture, ItemThatDoesNotFitStartsOnNextRow) {
  console.SetGraphicsMode();
  console.MoveCursor(3, 35);
  console.PrintText("abcdefghij");  // 10 characters, 6 columns left
  EXPECT_EQ(screen().RowText(3), std::string(40, ' '));
  EXPECT_EQ(screen().RowText(4).substr(0, 10), "abcdefghij");
  EXPECT_EQ(screen().cursorColumn, 11);
  EXPECT_EQ(frontend.echoed, "\nabcdefghij");
}

TEST_F(ConsoleFixture, ItemThatExactlyFitsStaysOnItsRow) {
  console.SetGraphicsMode();
  console.MoveCursor(3, 35);
  console.PrintText("abcdef");
  EXPECT_EQ(screen().RowText(3).substr(34), "abcdef");
}

TEST_F(ConsoleFixture, ItemLongerThanARowWrapsFromColumnOne) {
  console.SetGraphicsMode();
  console.PrintText(std::string(40, 'a') + "bc");
  EXPECT_EQ(screen().RowText(1), std::string(40, 'a'));
  EXPECT_EQ(screen().RowText(2).substr(0, 3), "bc ");
  EXPECT_EQ(screen().cursorRow, 2);
  EXPECT_EQ(screen().cursorColumn, 3);
}

class EndLineScroll : public ConsoleFixture, public ::testing::WithParamInterface<int> {};

TEST_P(EndLineScroll, ScrollsRowsOneTo24AndKeepsRow25) {
  for (int row : {1, 2, 24, 25}) {
    console.MoveCursor(row, 1);
    console.PrintText("row" + std::to_string(row));
  }
  console.MoveCursor(GetParam(), 10);
  console.EndLine();
  EXPECT_EQ(screen().RowText(1).substr(0, 4), "row2");
  EXPECT_EQ(screen().RowText(23).substr(0, 5), "row24");
  EXPECT_EQ(screen().RowText(24), std::string(80, ' '));
  EXPECT_EQ(screen().RowText(25).substr(0, 5), "row25");
  EXPECT_EQ(screen().cursorRow, 24);
  EXPECT_EQ(screen().cursorColumn, 1);
}

INSTANTIATE_TEST_SUITE_P(FromRow, EndLineScroll, ::testing::Values(24, 25));

TEST_F(ConsoleFixture, EndLineAboveRow24MovesDown) {
  console.PrintText("x");
  console.EndLine();
  EXPECT_EQ(screen().cursorRow, 2);
  EXPECT_EQ(screen().RowText(1).substr(0, 1), "x");
}

TEST_F(ConsoleFixture, PlotPixelOutsideTheScreenDrawsNothing) {
  console.SetGraphicsMode();
  const platform::Screen before = screen();
  for (auto [x, y] : {std::pair{320, 0}, {-1, 5}, {0, 200}, {5, -1}, {32767, 32767}, {-32768, 0}})
    console.PlotPixel(x, y, 3);
  EXPECT_TRUE(testing_support::SameScreen(screen(), before));
}

// Pixel indices of row y from x = 0, one digit each.
std::string RowDigits(const platform::Screen& screen, int y, int width) {
  std::string digits;
  for (int x = 0; x < width; ++x) digits += static_cast<char>('0' + screen.Pixel(x, y));
  return digits;
}

// One row of `bytes`, every `step`-th from the first.
platform::PackedRows Row(std::span<const std::uint8_t> bytes, std::size_t step = 1) {
  return {.bytes = bytes, .count = (bytes.size() - 1) / step + 1, .step = step};
}

// Plots the four pixels of `byte` one by one from (x, y).
void PlotByte(Console& console, int x, int y, std::uint8_t byte) {
  for (int k = 0; k < 4; ++k) console.PlotPixel(x + k, y, byte >> (6 - 2 * k));
}

TEST_F(ConsoleFixture, PlotPackedRowsPutsFourPixelsPerByteLeftmostInTheHighBits) {
  console.SetGraphicsMode();
  const std::uint8_t bytes[] = {0x1B, 0xE4};
  console.PlotPackedRows(0, 3, Row(bytes));
  EXPECT_EQ(RowDigits(screen(), 3, 10), "0123321000");
  console.PlotPackedRows(1, 4, Row(bytes, 2));  // every second byte: 0x1B only
  EXPECT_EQ(RowDigits(screen(), 4, 10), "0012300000");
  console.PlotPackedRows(2, 5, Row(std::span(bytes).subspan(1), 2));  // 0xE4
  EXPECT_EQ(RowDigits(screen(), 5, 10), "0032100000");
  // Two rows from one byte each, a byte apart.
  console.PlotPackedRows(0, 6, {.bytes = bytes, .count = 1, .stride = 1, .rows = 2});
  EXPECT_EQ(RowDigits(screen(), 6, 5), "01230");
  EXPECT_EQ(RowDigits(screen(), 7, 5), "32100");
}

TEST_F(ConsoleFixture, PlotPackedRowsDropsWhatLiesOffEitherEdge) {
  console.SetGraphicsMode();
  const std::uint8_t bytes[] = {0x1B, 0xE4};
  console.PlotPackedRows(-3, 0, Row(bytes));
  EXPECT_EQ(RowDigits(screen(), 0, 6), "332100");
  console.PlotPackedRows(-8, 1, Row(bytes));
  EXPECT_EQ(RowDigits(screen(), 1, 6), "000000");
  console.PlotPackedRows(315, 2, Row(bytes));
  EXPECT_EQ(RowDigits(screen(), 2, 320).substr(312), "00001233");
  // Rows above the top and below the bottom.
  console.PlotPackedRows(0, -1, {.bytes = bytes, .count = 1, .stride = 1, .rows = 2});
  EXPECT_EQ(RowDigits(screen(), 0, 4), "3210");
  console.PlotPackedRows(4, 199, {.bytes = bytes, .count = 1, .stride = 1, .rows = 2});
  EXPECT_EQ(RowDigits(screen(), 199, 8), "00000123");
  const platform::Screen before = screen();
  for (int y : {-1, 200, -32768}) console.PlotPackedRows(0, y, Row(bytes));
  for (int x : {320, 1000, -8, -32768, 32767}) console.PlotPackedRows(x, 7, Row(bytes));
  EXPECT_TRUE(testing_support::SameScreen(screen(), before));
}

TEST_F(ConsoleFixture, PackedRowsThatReachPastTheirBytesAreRefused) {
  const std::uint8_t bytes[] = {0x1B, 0xE4, 0x00};
  EXPECT_THROW(console.PlotPackedRows(0, 0, {.bytes = bytes, .count = 4}), std::out_of_range);
  EXPECT_THROW(console.PlotPackedRows(0, 0, {.bytes = bytes, .count = 2, .step = 3}),
               std::out_of_range);
  EXPECT_THROW(console.PlotPackedRows(0, 0, {.bytes = bytes, .count = 1, .stride = 2, .rows = 3}),
               std::out_of_range);
  EXPECT_THROW(console.PlotPairedRows(0, {.bytes = bytes, .second = {.count = 2}}),
               std::out_of_range);
  EXPECT_NO_THROW(console.PlotPairedRows(0, {.bytes = bytes, .first = {.count = 2}}));
}

// Every pixel as PlotPixel would set it, whatever the rows' place, length and step: runs
// long enough for whole blocks of bytes and short ones, cut at either edge or at both.
TEST_F(ConsoleFixture, PlotPackedRowsIsPlotPixelForEveryPixel) {
  const std::vector<std::uint8_t> bytes = cellfile::PatternBytes(2000, 7);
  for (ScreenMode mode : {ScreenMode::Graphics, ScreenMode::Text}) {
    ScriptedFrontend packedFrontend;
    ScriptedFrontend pixelFrontend;
    Console packed(packedFrontend, files);
    Console pixels(pixelFrontend, files);
    if (mode == ScreenMode::Graphics) {
      packed.SetGraphicsMode();
      pixels.SetGraphicsMode();
    }
    const int width = packed.GetScreen().Width();
    const int height = packed.GetScreen().Height();
    int y = -2;
    for (std::size_t step : {1u, 2u, 3u})
      for (std::size_t count : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 40u, 79u, 80u, 81u, 200u})
        for (int x : {0, 1, 3, -1, -2, -3, -4, -5, -61, -1000, 160, width - 33, width - 2, width}) {
          // Three rows, the last one ending where the bytes do.
          const std::size_t stride = count * step + 5;
          const std::size_t reach = 2 * stride + (count - 1) * step + 1;
          ASSERT_LE(reach, bytes.size());
          const auto rows = std::span(bytes).last(reach);
          packed.PlotPackedRows(
              x, y, {.bytes = rows, .count = count, .step = step, .stride = stride, .rows = 3});
          for (int r = 0; r < 3; ++r)
            for (std::size_t i = 0; i < count; ++i)
              PlotByte(pixels, x + 4 * static_cast<int>(i), y + r, rows[r * stride + i * step]);
          y = y + 3 >= height + 1 ? -2 : y + 3;
        }
    EXPECT_TRUE(testing_support::SameScreen(packed.GetScreen(), pixels.GetScreen()))
        << (mode == ScreenMode::Text ? "text" : "graphics");
  }
}

TEST_F(ConsoleFixture, PlotPairedRowsDrawsTheFirstAndTheSecondBytesOfEachPair) {
  console.SetGraphicsMode();
  const std::uint8_t bytes[] = {0x1B, 0xE4, 0xFF, 0x55};
  console.PlotPairedRows(0, {.bytes = bytes,
                             .stride = 2,
                             .rows = 2,
                             .first = {.x = 4, .count = 1},
                             .second = {.x = 0, .count = 1}});
  EXPECT_EQ(RowDigits(screen(), 0, 10), "3210012300");
  EXPECT_EQ(RowDigits(screen(), 1, 10), "1111333300");
}

// Both runs as PlotPixel would draw them, whichever of them is longer or lies further off
// the screen, and the second over the first where they overlap.
TEST_F(ConsoleFixture, PlotPairedRowsIsPlotPixelForEveryPixel) {
  const std::vector<std::uint8_t> bytes = cellfile::PatternBytes(2000, 7);
  ScriptedFrontend pairedFrontend;
  ScriptedFrontend pixelFrontend;
  Console paired(pairedFrontend, files);
  Console pixels(pixelFrontend, files);
  paired.SetGraphicsMode();
  pixels.SetGraphicsMode();
  struct Runs {
    int firstX;
    std::size_t firstCount;
    int secondX;
    std::size_t secondCount;
  };
  int y = -1;
  for (const Runs& runs : std::initializer_list<Runs>{
           {160, 40, 0, 40},  // a full screen
           {4, 1, 0, 1},
           {28, 7, 0, 7},
           {32, 8, 0, 8},
           {36, 9, 0, 9},
           {164, 39, 0, 41},
           {320, 0, 0, 80},
           {300, 5, 0, 80},
           {-2, 20, 61, 20},
           {-40, 50, -3, 50},
           {-100, 12, 100, 30},
           {316, 30, -6, 30},
           {-6, 30, 120, 30},
           {200, 40, 40, 40},
           {120, 40, -40, 40},
           {161, 30, 1, 30},
           {0, 100, 0, 100},
       }) {
    const std::size_t pairs = std::max(runs.firstCount, runs.secondCount);
    const std::size_t stride = 2 * pairs + 3;
    const auto rows = std::span(bytes).last(2 * stride + 2 * pairs);
    paired.PlotPairedRows(y, {.bytes = rows,
                              .stride = stride,
                              .rows = 3,
                              .first = {.x = runs.firstX, .count = runs.firstCount},
                              .second = {.x = runs.secondX, .count = runs.secondCount}});
    for (int r = 0; r < 3; ++r) {
      for (std::size_t j = 0; j < runs.firstCount; ++j)
        PlotByte(pixels, runs.firstX + 4 * static_cast<int>(j), y + r, rows[r * stride + 2 * j]);
      for (std::size_t j = 0; j < runs.secondCount; ++j)
        PlotByte(pixels, runs.secondX + 4 * static_cast<int>(j), y + r,
                 rows[r * stride + 2 * j + 1]);
    }
    EXPECT_TRUE(testing_support::SameScreen(paired.GetScreen(), pixels.GetScreen()))
        << "runs at " << runs.firstX << " and " << runs.secondX;
    y += 3;
  }
  // Off the bottom as well.
  paired.PlotPairedRows(198, {.bytes = bytes,
                              .stride = 80,
                              .rows = 5,
                              .first = {.x = 160, .count = 40},
                              .second = {.x = 0, .count = 40}});
  for (int r = 0; r < 2; ++r)
    for (std::size_t j = 0; j < 40; ++j) {
      PlotByte(pixels, 160 + 4 * static_cast<int>(j), 198 + r, bytes[80 * r + 2 * j]);
      PlotByte(pixels, 4 * static_cast<int>(j), 198 + r, bytes[80 * r + 2 * j + 1]);
    }
  EXPECT_TRUE(testing_support::SameScreen(paired.GetScreen(), pixels.GetScreen()));
}

TEST_F(ConsoleFixture, ClearScreenAroundKeepsOnlyTheCorner) {
  console.SetGraphicsMode();
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) console.PlotPixel(x, y, 2);
  console.MoveCursor(5, 5);
  console.PrintText("x");
  console.ClearScreenAround(8, 3);
  platform::Screen expected = screen();
  expected.Clear();
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 8; ++x) expected.SetPixel(x, y, 2);
  EXPECT_TRUE(testing_support::SameScreen(screen(), expected));
  console.ClearScreenAround(0, 0);
  expected.Clear();
  EXPECT_TRUE(testing_support::SameScreen(screen(), expected));
}

TEST_F(ConsoleFixture, SecondSetGraphicsModeKeepsPictureClearScreenBlanks) {
  console.SetGraphicsMode();
  console.PlotPixel(0, 0, 1);
  console.PlotPixel(319, 199, 2);
  console.MoveCursor(5, 5);
  console.SetGraphicsMode();
  EXPECT_EQ(screen().Pixel(0, 0), 1);
  EXPECT_EQ(screen().Pixel(319, 199), 2);
  EXPECT_EQ(screen().cursorRow, 5);
  console.ClearScreen();
  EXPECT_EQ(screen().Pixel(0, 0), 0);
  EXPECT_EQ(screen().Pixel(319, 199), 0);
  EXPECT_EQ(screen().cursorRow, 1);
  EXPECT_EQ(screen().cursorColumn, 1);
}

TEST_F(ConsoleFixture, GraphicsModeIsFourColours320x200With40x25Text) {
  console.SetGraphicsMode();
  EXPECT_EQ(screen().Mode(), ScreenMode::Graphics);
  EXPECT_EQ(screen().Width(), 320);
  EXPECT_EQ(screen().Height(), 200);
  EXPECT_EQ(screen().Columns(), 40);
  EXPECT_EQ(screen().Rows(), 25);
  EXPECT_EQ(platform::Palette(ScreenMode::Graphics)[1], (platform::Rgb{0x55, 0xFF, 0xFF}));
  EXPECT_EQ(platform::Palette(ScreenMode::Graphics)[2], (platform::Rgb{0xFF, 0x55, 0xFF}));
  EXPECT_EQ(platform::Palette(ScreenMode::Text)[1], (platform::Rgb{0xAA, 0xAA, 0xAA}));
}

TEST_F(ConsoleFixture, PrintedCharacterFillsItsCellInColourThreeOnZero) {
  console.SetGraphicsMode();
  for (int x = 0; x < 320; ++x) console.PlotPixel(x, 9, 1);  // under row 2's glyphs
  console.MoveCursor(2, 3);
  console.PrintText("A");
  auto glyph = platform::Glyph('A', 8);
  int lit = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool on = glyph[static_cast<std::size_t>(y)] & (0x80 >> x);
      lit += on;
      EXPECT_EQ(screen().Pixel(16 + x, 8 + y), on ? 3 : 0) << x << "," << y;
    }
  EXPECT_EQ(screen().Pixel(24, 9), 1) << "the next cell is untouched";
  EXPECT_EQ(screen().Char(2, 3), 'A');
  EXPECT_GT(lit, 0);
}

TEST_F(ConsoleFixture, PollKeyPresentsOnlyAChangedScreen) {
  frontend = ScriptedFrontend({"", "", "a"});
  console.PollKey();
  console.PollKey();
  EXPECT_EQ(frontend.presented.size(), 1u);
  console.PrintText("x");
  EXPECT_EQ(console.PollKey(), "a");
  ASSERT_EQ(frontend.presented.size(), 2u);
  EXPECT_EQ(frontend.presented[1].Char(1, 1), 'x');
}

TEST_F(ConsoleFixture, EndProgramRestoresStartModeAfterShowingTheLastScreen) {
  console.SetGraphicsMode();
  console.PlotPixel(1, 1, 2);
  try {
    console.EndProgram();
    FAIL() << "EndProgram returned";
  } catch (const platform::ProgramEnd& end) {
    EXPECT_EQ(end.Status(), 0);
  }
  ASSERT_TRUE(frontend.finished);
  EXPECT_EQ(frontend.finished->Mode(), ScreenMode::Graphics);
  EXPECT_EQ(frontend.finished->Pixel(1, 1), 2);
  EXPECT_EQ(screen().Mode(), ScreenMode::Text);
  EXPECT_TRUE(testing_support::SameScreen(screen(), platform::Screen()));
}

TEST_F(ConsoleFixture, FailureReportTextAndStatus) {
  console.SetGraphicsMode();
  console.PlotPixel(100, 100, 2);
  try {
    console.ReportFailure(platform::message::Overflow);
  } catch (const platform::ProgramEnd& end) {
    EXPECT_EQ(end.Status(), 1);
  }
  const std::string report = "\nOverflow in module ORVANTEL at address 0EB4:0006\n";
  EXPECT_EQ(frontend.echoed, report);
  EXPECT_EQ(frontend.reported, report);
  ASSERT_TRUE(frontend.finished);
  EXPECT_EQ(frontend.finished->RowText(2), "Overflow in module ORVANTEL at address 0");
  EXPECT_EQ(frontend.finished->RowText(3).substr(0, 9), "EB4:0006 ");
  EXPECT_EQ(frontend.finished->Pixel(100, 100), 2) << "the report is drawn over the picture";
}

TEST_F(ConsoleFixture, InteractiveFailureReportPromptsAndWaitsForAKey) {
  frontend = ScriptedFrontend({"a"}, /*interactive=*/true);
  EXPECT_THROW(console.ReportFailure(platform::message::FileNotFound), platform::ProgramEnd);
  ASSERT_TRUE(frontend.finished);
  EXPECT_NE(frontend.finished->Text().find("Hit any key to return to system"), std::string::npos);
  EXPECT_EQ(frontend.reported, "\nFile not found in module ORVANTEL at address 0EB4:0035\n");
}

TEST(FailureLocation, IsTwoGroupsOfFourUpperCaseHexDigits) {
  for (auto message : {platform::message::PathFileAccessError, platform::message::DiskMediaError})
    EXPECT_TRUE(::testing::internal::RE::FullMatch(
        platform::FailureLocation(message),
        "[0-9A-F][0-9A-F][0-9A-F][0-9A-F]:[0-9A-F][0-9A-F][0-9A-F][0-9A-F]"));
}

TEST(KeyBuffer, HoldsFifteenKeysInOrderAndDropsTheSixteenth) {
  platform::KeyBuffer keys;
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(keys.Push(std::string(1, static_cast<char>('a' + i))));
  EXPECT_FALSE(keys.Push("z"));
  for (int i = 0; i < 15; ++i) EXPECT_EQ(keys.Pop(), std::string(1, static_cast<char>('a' + i)));
  EXPECT_EQ(keys.Pop(), "");
  EXPECT_TRUE(keys.Push("q"));
  EXPECT_EQ(keys.Pop(), "q");
}

TEST(KeyTexts, ExtendedKeysAreNulAndScanCode) {
  EXPECT_EQ(platform::key::Right, std::string("\0M", 2));
  EXPECT_EQ(platform::key::Home, std::string("\0G", 2));
  EXPECT_EQ(platform::key::Function(1), std::string("\0;", 2));
  EXPECT_EQ(platform::key::Function(12), std::string("\0\x86", 2));
  EXPECT_NE(platform::key::Right, "M");
}

}  // namespace

// --- the text stream a terminal frontend follows --------------------------------------------

// Writes each frontend event as one short line, so that a run reads as a list.
class StreamRecorder : public ScriptedFrontend {
 public:
  void TextPrinted(std::string_view text, int row, int column) override {
    log += "text " + std::to_string(row) + "," + std::to_string(column) + " " + std::string(text) +
           "\n";
  }
  void LineEnded(int row, bool scrolled, bool wrapped) override {
    log += std::string(wrapped ? "wrap " : "line ") + std::to_string(row) +
           (scrolled ? " scrolled" : "") + "\n";
  }
  void CursorMoved(int row, int column) override {
    log += "cursor " + std::to_string(row) + "," + std::to_string(column) + "\n";
  }
  void ModeChanged(ScreenMode mode) override {
    log += mode == ScreenMode::Graphics ? "mode graphics\n" : "mode text\n";
  }
  std::string log;
};

TEST(ConsoleStream, ReportsEachRowsTextWrapsScrollsMovesAndModes) {
  StreamRecorder frontend;
  FileTable files;
  Console console(frontend, files);
  console.MoveCursor(24, 79);
  console.PrintText("abc");  // does not fit: a line end first, then on row 24 after a scroll
  console.SetGraphicsMode();
  console.MoveCursor(1, 39);
  console.PrintNumber(7);  // " 7 " needs three columns, two are left: a line end first
  console.MoveCursor(2, 40);
  console.PrintText("x");
  console.PrintText("yz");  // column 41: wraps to row 3
  console.EndLine();
  EXPECT_EQ(frontend.log,
            "cursor 24,79\n"
            "line 24 scrolled\n"
            "text 24,1 abc\n"
            "mode graphics\n"
            "cursor 1,39\n"
            "line 2\n"
            "text 2,1  7 \n"
            "cursor 2,40\n"
            "text 2,40 x\n"
            "line 3\n"
            "text 3,1 yz\n"
            "line 4\n");
}

TEST(ConsoleStream, ALongTextWrapsOnceForEveryRowItFills) {
  StreamRecorder frontend;
  FileTable files;
  Console console(frontend, files);
  console.PrintText(std::string(85, 'a'));
  EXPECT_EQ(frontend.log, "text 1,1 " + std::string(80, 'a') + "\nwrap 2\ntext 2,1 aaaaa\n");
}

namespace {

// A screen that was showing something already: printing starts at its cursor.
class StartedFrontend : public ScriptedFrontend {
 public:
  explicit StartedFrontend(std::pair<int, int> start) : start_(start) {}
  std::pair<int, int> StartCursor() const override { return start_; }

 private:
  std::pair<int, int> start_;
};

struct StartCase {
  std::string name;
  std::pair<int, int> start;
  std::pair<int, int> printedAt;
};
std::ostream& operator<<(std::ostream& os, const StartCase& c) {
  return os << c.name;
}

class StartCursor : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartCursor, PrintingBeginsThereAndOnRow24FromRow25) {
  StartedFrontend frontend(GetParam().start);
  FileTable files;
  Console console(frontend, files);
  console.PrintText("Quillmere.");
  const auto [row, column] = GetParam().printedAt;
  EXPECT_EQ(console.GetScreen().RowText(row).substr(column - 1, 10), "Quillmere.");
  EXPECT_EQ(console.GetScreen().cursorRow, row);
}

INSTANTIATE_TEST_SUITE_P(Places, StartCursor,
                         ::testing::Values(StartCase{"Home", {1, 1}, {1, 1}},
                                           StartCase{"Row10", {10, 1}, {10, 1}},
                                           StartCase{"Row10Column5", {10, 5}, {10, 5}},
                                           StartCase{"Row25", {25, 1}, {24, 1}}),
                         testing_support::CaseName());

}  // namespace
