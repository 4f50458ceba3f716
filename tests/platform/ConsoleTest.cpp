// The console services over the emulated screen, driven in-process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "font/Font.h"
#include "platform/Console.h"
#include "platform/Failure.h"
#include "tests/fixture/CellFileBuilder.h"
#include "tests/support/ScreenCompare.h"
#include "tests/support/TestSupport.h"

namespace {

using headless::HeadlessFrontend;
using platform::Console;
using platform::FileTable;
using platform::ScreenMode;
using testing_support::InProcess;

// Drives a Console inside the test process over a headless frontend, then checks the screen it
// leaves and what the frontend recorded. Printing, cursor moves and pixel calls change the
// console's screen; the frontend keeps the echoed text, the presented screens, the failure report
// and the finished screen. Key input comes from a scripted list given to InProcess, one entry per
// poll, with an empty entry for a poll that finds no key. Later tests attach a TextListener, which
// either logs the text events or supplies the cursor that printing starts from. Rows and columns
// count from 1, pixels from 0.
struct ConsoleFixture : ::testing::Test {
  HeadlessFrontend frontend{InProcess()};
  FileTable files;
  // Built from the two members above, so it has to stay declared after them: members are
  // constructed in declaration order.
  Console console{frontend, files};

  // Gives a reference to the live screen, so a test that wants to compare before and after must
  // copy it first.
  const platform::Screen& screen() const { return console.GetScreen(); }
};

struct NumberCase {
  std::int16_t value;
  // The exact text expected on the screen, with the leading blank or minus sign and the trailing
  // blank.
  std::string form;
};
// googletest finds this by argument lookup and uses it to show the parameter in messages, instead
// of dumping the bytes of the struct.
std::ostream& operator<<(std::ostream& os, const NumberCase& c) {
  return os << c.value;
}

class NumberForm : public ConsoleFixture, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(NumberForm, PrintsSignOrBlankDigitsAndOneBlank) {
  // The brackets make the blanks visible: 7 must give "[ 7 ]", so a missing or extra blank moves
  // the closing bracket.
  console.PrintText("[");
  console.PrintNumber(GetParam().value);
  console.PrintText("]");
  // The two extra characters are the brackets. The rest of the row is cut off because RowText
  // gives the row at its full width.
  EXPECT_EQ(screen().RowText(1).substr(0, GetParam().form.size() + 2), "[" + GetParam().form + "]");
  EXPECT_EQ(frontend.Echoed(), "[" + GetParam().form + "]");
}

// The two ends of the 16-bit range are included; -32768 is the value whose positive counterpart
// does not fit in 16 bits.
INSTANTIATE_TEST_SUITE_P(Values, NumberForm,
                         ::testing::Values(NumberCase{0, " 0 "}, NumberCase{7, " 7 "},
                                           NumberCase{-2, "-2 "}, NumberCase{-32768, "-32768 "},
                                           NumberCase{32767, " 32767 "}));

TEST_F(ConsoleFixture, CheckNoticeLineLeavesCursorOnNextRow) {
  console.SetGraphicsMode();
  console.PrintText("check failed:");
  console.PrintNumber(7);
  console.EndLine();
  // In graphics mode a row has 40 columns: 13 characters of text and 3 for " 7 " leave 24 blanks.
  EXPECT_EQ(screen().RowText(1), "check failed: 7 " + std::string(24, ' '));
  EXPECT_EQ(screen().cursorRow, 2);
  EXPECT_EQ(screen().cursorColumn, 1);
}

// An item that does not fit in the rest of its row is moved whole, not split. The line end this
// causes is echoed as a newline, while the cursor move before it leaves no trace in the echo.
TEST_F(ConsoleFixture, ItemThatDoesNotFitStartsOnNextRow) {
  console.SetGraphicsMode();
  console.MoveCursor(3, 35);
  console.PrintText("abcdefghij");  // 10 characters, 6 columns left
  EXPECT_EQ(screen().RowText(3), std::string(40, ' '));
  EXPECT_EQ(screen().RowText(4).substr(0, 10), "abcdefghij");
  EXPECT_EQ(screen().cursorColumn, 11);
  EXPECT_EQ(frontend.Echoed(), "\nabcdefghij");
}

TEST_F(ConsoleFixture, ItemThatExactlyFitsStaysOnItsRow) {
  console.SetGraphicsMode();
  console.MoveCursor(3, 35);
  console.PrintText("abcdef");
  // Index 34 is column 35. Columns 35 to 40 hold exactly six characters, so no line end comes
  // first.
  EXPECT_EQ(screen().RowText(3).substr(34), "abcdef");
}

TEST_F(ConsoleFixture, ItemLongerThanARowWrapsFromColumnOne) {
  console.SetGraphicsMode();
  // With the cursor at column 1 a fresh row would give no more room, so the 42 characters fill row
  // 1 and the last two go on to row 2.
  console.PrintText(std::string(40, 'a') + "bc");
  EXPECT_EQ(screen().RowText(1), std::string(40, 'a'));
  EXPECT_EQ(screen().RowText(2).substr(0, 3), "bc ");
  EXPECT_EQ(screen().cursorRow, 2);
  EXPECT_EQ(screen().cursorColumn, 3);
}

class EndLineScroll : public ConsoleFixture, public ::testing::WithParamInterface<int> {};

// Starting from row 24 or row 25 must give the same result: row 2 moves to row 1, row 24 to row
// 23, row 24 becomes blank, and row 25 stays put.
TEST_P(EndLineScroll, ScrollsRowsOneTo24AndKeepsRow25) {
  for (int row : {1, 2, 24, 25}) {
    console.MoveCursor(row, 1);
    console.PrintText("row" + std::to_string(row));
  }
  // Column 10 rather than 1, so that the final check on the column shows that EndLine moved it.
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
  // A copy, since the reference would follow the changes and compare equal to itself.
  const platform::Screen before = screen();
  // 320 and 200 are the first column and row past the 320 x 200 picture; the large values are the
  // ends of the 16-bit range.
  for (auto [x, y] : {std::pair{320, 0}, {-1, 5}, {0, 200}, {5, -1}, {32767, 32767}, {-32768, 0}})
    console.PlotPixel(x, y, 3);
  EXPECT_TRUE(testing_support::SameScreen(screen(), before));
}

// PlotRect hands out the rectangle's pixels in place: row r at topLeft + r * stride.
TEST_F(ConsoleFixture, PlotRectFillsTheRectangleInPlace) {
  // The same picture is drawn twice, through PlotRect on one console and pixel by pixel on
  // another, and the two screens must match in both modes.
  for (ScreenMode mode : {ScreenMode::Graphics, ScreenMode::Text}) {
    HeadlessFrontend rectFrontend(InProcess());
    Console rect(rectFrontend, files);
    HeadlessFrontend pixelFrontend(InProcess());
    Console pixels(pixelFrontend, files);
    // A new console starts in text mode, so that case needs no call.
    if (mode == ScreenMode::Graphics) {
      rect.SetGraphicsMode();
      pixels.SetGraphicsMode();
    }
    const int width = rect.GetScreen().Width();
    const int height = rect.GetScreen().Height();
    struct Box {
      int x, y, width, height;
    };
    // The boxes pile up on the same two screens, and the whole screens are compared after each
    // one, so a pixel written outside a box shows too. They cover the full screen, an odd offset,
    // the last pixel, a wide strip and an empty box.
    for (const Box& box :
         {Box{0, 0, width, height}, Box{3, 5, 17, 2}, Box{width - 1, height - 1, 1, 1},
          Box{0, 7, 320, 9}, Box{10, 10, 0, 0}}) {
      rect.PlotRect(
          box.x, box.y, box.width, box.height, [&](std::uint8_t* topLeft, std::size_t stride) {
            // The value changes by 1 from row to row and by 3 from column to column, modulo 4, so
            // a wrong stride or swapped axes is noticed. In the box at x 3, row 1, column 2 gives
            // (1 + 6 + 3) & 3 = 2.
            for (int r = 0; r < box.height; ++r)
              for (int c = 0; c < box.width; ++c)
                topLeft[r * stride + c] = static_cast<std::uint8_t>((r + 3 * c + box.x) & 3);
          });
      for (int r = 0; r < box.height; ++r)
        for (int c = 0; c < box.width; ++c)
          pixels.PlotPixel(box.x + c, box.y + r, (r + 3 * c + box.x) & 3);
      EXPECT_TRUE(testing_support::SameScreen(rect.GetScreen(), pixels.GetScreen()))
          << (mode == ScreenMode::Text ? "text " : "graphics ") << box.x << ", " << box.y;
    }
  }
}

TEST_F(ConsoleFixture, PlotRectIsPresentedAtTheNextPoll) {
  // Three empty entries for the three polls below, none of which finds a key.
  HeadlessFrontend polled(InProcess({"", "", ""}));
  Console polling(polled, files);
  polling.SetGraphicsMode();
  polling.PollKey();
  // Taken after the first poll has shown the mode change, so that the checks below count from
  // there.
  const std::size_t presented = polled.Presented().size();
  polling.PollKey();
  EXPECT_EQ(polled.Presented().size(), presented) << "nothing changed";
  // The callback writes straight into the pixels, so this also shows that a change made that way
  // is noticed by the next poll.
  polling.PlotRect(0, 0, 4, 1, [](std::uint8_t* topLeft, std::size_t) { topLeft[2] = 3; });
  polling.PollKey();
  ASSERT_EQ(polled.Presented().size(), presented + 1);
  EXPECT_EQ(polled.Presented().back().Pixel(2, 0), 3);
}

TEST_F(ConsoleFixture, PlotRectRefusesARectangleOffTheScreen) {
  console.SetGraphicsMode();
  // The rectangle has to be refused before the callback gets a pointer; running it at all fails
  // the test.
  const auto never = [](std::uint8_t*, std::size_t) { ADD_FAILURE() << "filled"; };
  // The rectangles pass an edge by little: 317 + 4 = 321 columns, 199 + 2 = 201 rows. In the last
  // one x + width does not fit in an int, so the bounds test must hold without relying on that
  // sum.
  for (const auto& [x, y, width, height] : {std::array{-1, 0, 4, 1},
                                            {0, -1, 4, 1},
                                            {317, 0, 4, 1},
                                            {0, 199, 1, 2},
                                            {0, 0, 321, 1},
                                            {0, 0, -1, 1},
                                            {2147483647, 0, 2, 1}})
    EXPECT_THROW(console.PlotRect(x, y, width, height, never), std::out_of_range)
        << x << ", " << y << ", " << width << " x " << height;
}

TEST_F(ConsoleFixture, ClearScreenAroundKeepsOnlyTheCorner) {
  console.SetGraphicsMode();
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) console.PlotPixel(x, y, 2);
  // The character at row 5, column 5 covers pixels 32 to 39 both ways, outside the 8 x 3 corner,
  // so it must disappear as well.
  console.MoveCursor(5, 5);
  console.PrintText("x");
  console.ClearScreenAround(8, 3);
  // Copied from the screen to get the same mode, then blanked and given back just the 8 x 3 corner
  // in colour 2.
  platform::Screen expected = screen();
  expected.Clear();
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 8; ++x) expected.SetPixel(x, y, 2);
  EXPECT_TRUE(testing_support::SameScreen(screen(), expected));
  // A corner of no size keeps nothing, which makes this a full clear.
  console.ClearScreenAround(0, 0);
  expected.Clear();
  EXPECT_TRUE(testing_support::SameScreen(screen(), expected));
}

// Asking for the mode already in force must leave picture and cursor alone; ClearScreen is what
// blanks the picture and sends the cursor home. Opposite corners are plotted so that a partial
// clear is noticed.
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

// 320 / 40 and 200 / 25 both give 8, the cell size the glyph test below relies on.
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
  // Pixel row 9 runs through text row 2, so the glyph's unlit pixels have something to overwrite
  // with 0.
  for (int x = 0; x < 320; ++x) console.PlotPixel(x, 9, 1);  // under row 2's glyphs
  console.MoveCursor(2, 3);
  console.PrintText("A");
  auto glyph = font::Glyph('A', 8);
  int lit = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      // Each glyph byte is one pixel row with its leftmost pixel in the top bit. Row 2, column 3
      // starts at pixel 16, 8.
      const bool on = glyph[static_cast<std::size_t>(y)] & (0x80 >> x);
      lit += on;
      EXPECT_EQ(screen().Pixel(16 + x, 8 + y), on ? 3 : 0) << x << "," << y;
    }
  EXPECT_EQ(screen().Pixel(24, 9), 1) << "the next cell is untouched";
  EXPECT_EQ(screen().Char(2, 3), 'A');
  // Guards against an empty glyph, with which the loop would pass without a lit pixel.
  EXPECT_GT(lit, 0);
}

TEST(ConsolePolls, PresentOnlyAChangedScreen) {
  // The key comes on the third poll, so the two polls before it return without one.
  HeadlessFrontend frontend(InProcess({"", "", "a"}));
  FileTable files;
  Console console(frontend, files);
  console.PollKey();
  console.PollKey();
  // The first poll shows the starting screen; the second finds it unchanged and presents nothing.
  EXPECT_EQ(frontend.Presented().size(), 1u);
  console.PrintText("x");
  EXPECT_EQ(console.PollKey(), "a");
  ASSERT_EQ(frontend.Presented().size(), 2u);
  EXPECT_EQ(frontend.Presented()[1].Char(1, 1), 'x');
}

TEST_F(ConsoleFixture, EndProgramRestoresStartModeAfterShowingTheLastScreen) {
  console.SetGraphicsMode();
  console.PlotPixel(1, 1, 2);
  try {
    // EndProgram leaves by throwing, so reaching the next line is a failure.
    console.EndProgram();
    FAIL() << "EndProgram returned";
  } catch (const platform::ProgramEnd& end) {
    EXPECT_EQ(end.Status(), 0);
  }
  // Finished holds the last picture in graphics mode, while the console's own screen is already
  // back to a blank text screen. The picture therefore has to be handed over before the mode is
  // restored.
  ASSERT_TRUE(frontend.Finished());
  EXPECT_EQ(frontend.Finished()->Mode(), ScreenMode::Graphics);
  EXPECT_EQ(frontend.Finished()->Pixel(1, 1), 2);
  EXPECT_EQ(screen().Mode(), ScreenMode::Text);
  EXPECT_TRUE(testing_support::SameScreen(screen(), platform::Screen()));
}

TEST_F(ConsoleFixture, FailureReportTextAndStatus) {
  console.SetGraphicsMode();
  console.PlotPixel(100, 100, 2);
  try {
    console.ReportFailure(pc::message::Overflow);
  } catch (const platform::ProgramEnd& end) {
    EXPECT_EQ(end.Status(), 1);
  }
  // The leading newline puts the report on row 2. Its first 40 characters fill that row up to the
  // "0" of the address, and "EB4:0006" goes on to row 3.
  const std::string report = "\nOverflow in module ORVANTEL at address 0EB4:0006\n";
  EXPECT_EQ(frontend.Echoed(), report);
  EXPECT_EQ(frontend.Reported(), report);
  ASSERT_TRUE(frontend.Finished());
  EXPECT_EQ(frontend.Finished()->RowText(2), "Overflow in module ORVANTEL at address 0");
  EXPECT_EQ(frontend.Finished()->RowText(3).substr(0, 9), "EB4:0006 ");
  EXPECT_EQ(frontend.Finished()->Pixel(100, 100), 2) << "the report is drawn over the picture";
}

TEST(ConsoleFailureReport, PromptsAndWaitsForAKeyWhenInteractive) {
  // The single key "a" answers the prompt. The prompt appears on the finished screen but is not
  // part of the reported text.
  HeadlessFrontend frontend(InProcess({"a"}, /*interactive=*/true));
  FileTable files;
  Console console(frontend, files);
  EXPECT_THROW(console.ReportFailure(pc::message::FileNotFound), platform::ProgramEnd);
  ASSERT_TRUE(frontend.Finished());
  EXPECT_NE(frontend.Finished()->Text().find("Hit any key to return to system"), std::string::npos);
  EXPECT_EQ(frontend.Reported(), "\nFile not found in module ORVANTEL at address 0EB4:0035\n");
}

TEST(FailureLocation, IsTwoGroupsOfFourUpperCaseHexDigits) {
  for (auto message : {pc::message::PathFileAccessError, pc::message::DiskMediaError})
    EXPECT_TRUE(::testing::internal::RE::FullMatch(
        platform::FailureLocation(message),
        "[0-9A-F][0-9A-F][0-9A-F][0-9A-F]:[0-9A-F][0-9A-F][0-9A-F][0-9A-F]"));
}

TEST(KeyBuffer, HoldsFifteenKeysInOrderAndDropsTheSixteenth) {
  platform::KeyBuffer keys;
  // The buffer holds fifteen keys; the next push returns false and leaves them as they were, as
  // the pops below show.
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(keys.Push(std::string(1, static_cast<char>('a' + i))));
  EXPECT_FALSE(keys.Push("z"));
  for (int i = 0; i < 15; ++i) EXPECT_EQ(keys.Pop(), std::string(1, static_cast<char>('a' + i)));
  EXPECT_EQ(keys.Pop(), "");
  // A key can be stored again once the buffer has been filled and emptied.
  EXPECT_TRUE(keys.Push("q"));
  EXPECT_EQ(keys.Pop(), "q");
}

TEST(KeyTexts, ExtendedKeysAreNulAndScanCode) {
  // The length is passed because the literal starts with a NUL; without it the string would end
  // before its first character.
  EXPECT_EQ(platform::key::Right, std::string("\0M", 2));
  EXPECT_EQ(platform::key::Home, std::string("\0G", 2));
  EXPECT_EQ(platform::key::Function(1), std::string("\0;", 2));
  EXPECT_EQ(platform::key::Function(12), std::string("\0\x86", 2));
  EXPECT_NE(platform::key::Right, "M");
}

}  // namespace

// --- the text stream a terminal frontend follows --------------------------------------------

// Writes each event of the stream as one short line, so that a run reads as a list.
class StreamRecorder : public platform::TextListener {
 public:
  // Row and column are those of the first character of the text.
  void TextPrinted(std::string_view text, int row, int column) override {
    log += "text " + std::to_string(row) + "," + std::to_string(column) + " " + std::string(text) +
           "\n";
  }
  // The row is the one the cursor lands on, after any scroll. A wrap is a row filled in the middle
  // of one text; other line ends are logged as "line".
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
  HeadlessFrontend frontend(InProcess());
  StreamRecorder stream;
  FileTable files;
  Console console(frontend, files, &stream);
  console.MoveCursor(24, 79);
  console.PrintText("abc");  // does not fit: a line end first, then on row 24 after a scroll
  console.SetGraphicsMode();
  console.MoveCursor(1, 39);
  console.PrintNumber(7);  // " 7 " needs three columns, two are left: a line end first
  console.MoveCursor(2, 40);
  console.PrintText("x");
  console.PrintText("yz");  // column 41: wraps to row 3
  console.EndLine();
  EXPECT_EQ(stream.log,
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
  HeadlessFrontend frontend(InProcess());
  StreamRecorder stream;
  FileTable files;
  Console console(frontend, files, &stream);
  console.PrintText(std::string(85, 'a'));
  // 85 characters are 80 on row 1 and 5 on row 2, reported as two texts with one wrap between
  // them.
  EXPECT_EQ(stream.log, "text 1,1 " + std::string(80, 'a') + "\nwrap 2\ntext 2,1 aaaaa\n");
}

namespace {

// A screen that was showing something already: printing starts at its cursor.
class StartedScreen : public platform::TextListener {
 public:
  explicit StartedScreen(std::pair<int, int> start) : start_(start) {}
  std::pair<int, int> StartCursor() const override { return start_; }

 private:
  std::pair<int, int> start_;
};

struct StartCase {
  std::string name;
  std::pair<int, int> start;
  // Differs from start when that is row 25, the row that does not scroll: printing then begins on
  // row 24.
  std::pair<int, int> printedAt;
};
std::ostream& operator<<(std::ostream& os, const StartCase& c) {
  return os << c.name;
}

class StartCursor : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartCursor, PrintingBeginsThereAndOnRow24FromRow25) {
  HeadlessFrontend frontend(InProcess());
  StartedScreen started(GetParam().start);
  FileTable files;
  Console console(frontend, files, &started);
  console.PrintText("Quillmere.");
  const auto [row, column] = GetParam().printedAt;
  // Columns count from 1 and string positions from 0. The text is ten characters long and fits on
  // its row in all the cases.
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
