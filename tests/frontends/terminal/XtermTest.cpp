// The real program in a real xterm with sixel graphics (xterm -ti vt340) on a private X
// server: what the terminal says of its limits, and that the picture shows at any width.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixture/CellFileBuilder.h"
#include "tests/support/ScreenCompare.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XServer.h"

namespace {

using namespace std::chrono_literals;
using testing_support::TempDir;

// Colours 1 and 2 as xterm shows them: sixel colours are percentages, 33 % of 255 is 0x54.
bool Cyan(std::uint32_t rgb) {
  return (rgb & 0xFFFF) == 0xFFFF && (rgb >> 16) >= 0x54 && (rgb >> 16) <= 0x55;
}
bool Magenta(std::uint32_t rgb) {
  return (rgb & 0xFF00FF) == 0xFF00FF && (rgb >> 8 & 0xFF) >= 0x54 && (rgb >> 8 & 0xFF) <= 0x55;
}
bool Picture(std::uint32_t rgb) {
  return Cyan(rgb) || Magenta(rgb);
}

// The widths of the runs of one colour along the row of `screen` that holds most of the
// picture.
std::vector<int> ColumnWidths(const testing_support::Image& screen) {
  int best = 0, most = -1;
  for (int y = 0; y < screen.height; ++y) {
    int count = 0;
    for (int x = 0; x < screen.width; ++x) count += Picture(screen.At(x, y));
    if (count > most) best = y, most = count;
  }
  std::vector<int> runs;
  for (int x = 0; x < screen.width; ++x) {
    const std::uint32_t pixel = screen.At(x, best);
    if (!Picture(pixel)) continue;
    if (x > 0 && screen.At(x - 1, best) == pixel)
      ++runs.back();
    else
      runs.push_back(1);
  }
  return runs;
}

struct XtermCase {
  std::string name;
  int columns, rows;
  std::string answer;               // the size limit xterm tells, as --terminal-info says it
  int pictureWidth, pictureHeight;  // the picture's pixels at xterm's 6 x 13 cells
};
std::ostream& operator<<(std::ostream& os, const XtermCase& c) {
  return os << c.name;
}

// How many "write N" lines the trace has: the cursor placed, then the frame.
int Writes(const std::string& trace) {
  std::istringstream lines(trace);
  int count = 0;
  for (std::string kind, size; lines >> kind >> size;) count += kind == "write";
  return count;
}

// Starts `server`; why the tests cannot run there, or nothing.
std::string XtermMissing(testing_support::XServer& server) {
  std::string why;
  if (server.Start(why, false) && testing_support::Which("xterm").empty())
    why = "xterm is not installed";
  return why;
}

// dir/cells.001 of one full-screen picture, pixel x, y of `colour`(x, y).
void WriteOnePicture(const TempDir& dir, const std::function<int(int x, int y)>& colour) {
  testing_support::WriteFile(
      dir / "cells.001",
      fixture::CellFileBuilder().Add(fixture::PictureCell(160, 200, colour)).Build());
}

// The viewer's trace (trace.log in `dir`) once it holds the cursor placed and the frame, or
// as it is after 20 s.
std::string TraceWithAFrame(const TempDir& dir) {
  std::string trace;
  for (int tries = 0; tries < 400 && Writes(trace) < 2; ++tries) {
    std::this_thread::sleep_for(50ms);
    std::ifstream file(dir / "trace.log");
    trace.assign(std::istreambuf_iterator<char>(file), {});
  }
  return trace;
}

class Xterm : public ::testing::TestWithParam<XtermCase> {};

TEST_P(Xterm, ShowsTheSixelPictureWithinTheTerminalsLimit) {
  const XtermCase& c = GetParam();
  testing_support::XServer server(1400, 900);
  if (const std::string why = XtermMissing(server); !why.empty()) {
    if (testing_support::InCi()) FAIL() << why;
    GTEST_SKIP() << why;
  }
  TempDir dir;
  // Columns of colours 1 and 2 in turn.
  WriteOnePicture(dir, [](int x, int) { return 1 + x % 2; });
  const std::string viewer = CELLVIEW_BINARY;
  testing_support::WriteFile(dir / "run.sh", "cd '" + dir.Path().string() + "' && '" + viewer +
                                                 "' --terminal-info > info.txt 2>&1; "
                                                 "CELLVIEW_TRACE_WRITES=trace.log '" +
                                                 viewer + "' --terminal\n");
  pid_t xterm =
      testing_support::Spawn({"xterm", "-ti", "vt340", "-geometry",
                              std::to_string(c.columns) + "x" + std::to_string(c.rows) + "+0+0",
                              "-e", "sh", (dir / "run.sh").string()},
                             server.Display());
  // The frame written, then a moment for xterm to draw it.
  const std::string trace = TraceWithAFrame(dir);
  ASSERT_GE(Writes(trace), 2) << trace;
  std::optional<testing_support::Image> screen;
  const int area = c.pictureWidth * c.pictureHeight;
  int shown = 0;
  for (int tries = 0; tries < 40 && shown < area; ++tries) {
    std::this_thread::sleep_for(100ms);
    screen = testing_support::ParseXwd(server.Tool({"xwd", "-root", "-silent"}).out);
    ASSERT_TRUE(screen);
    shown = static_cast<int>(std::count_if(screen->pixels.begin(), screen->pixels.end(), Picture));
  }
  const std::vector<int> widths = ColumnWidths(*screen);
  const int factor = c.pictureWidth / 320;
  if (shown != area || std::count(widths.begin(), widths.end(), factor) != 320)
    testing_support::WriteCapture(*screen, testing_support::FailureOutputPath("screen.png"));
  // The picture is there, of its size, and every column of the screen as wide as the next.
  EXPECT_EQ(shown, area);
  EXPECT_EQ(widths.size(), 320u);
  EXPECT_EQ(std::count(widths.begin(), widths.end(), factor), 320)
      << "columns not " << factor << " pixels wide";

  const std::string info = testing_support::ReadText(dir / "info.txt");
  EXPECT_NE(info.find("pictures drawn as: sixel images"), std::string::npos) << info;
  EXPECT_NE(info.find("sixel pictures up to " + c.answer + " pixels"), std::string::npos) << info;
  // The size really sent at this terminal's size, not the limit.
  EXPECT_NE(info.find("sixel picture sent: " + std::to_string(c.pictureWidth) + "x" +
                      std::to_string(c.pictureHeight) + " pixels\n"),
            std::string::npos)
      << info;
  testing_support::Stop(xterm);
}

// Symbols in xterm with a common font (Noto Sans Mono, whose full block falls short of the
// cell's height): bands of the four colours after a white edge, so that cells of a band follow
// others whose colours are not the band's. An even area must show its colour whole, with no
// seam of another between the terminal's rows.
TEST(XtermSymbols, ShowAnEvenAreaWithNoSeamBetweenRows) {
  testing_support::XServer server(1400, 900);
  if (const std::string why = XtermMissing(server); !why.empty()) {
    if (testing_support::InCi()) FAIL() << why;
    GTEST_SKIP() << why;
  }
  TempDir dir;
  WriteOnePicture(dir, [](int x, int) { return x < 4 ? 3 : x / 80; });
  testing_support::WriteFile(dir / "run.sh", "cd '" + dir.Path().string() +
                                                 "' && TERM=xterm-256color COLORTERM=truecolor "
                                                 "CELLVIEW_TRACE_WRITES=trace.log '" +
                                                 std::string(CELLVIEW_BINARY) +
                                                 "' --terminal --terminal-mode=symbols\n");
  pid_t xterm = testing_support::Spawn({"xterm", "-fa", "Noto Sans Mono", "-fs", "12", "-geometry",
                                        "80x25+0+0", "-e", "sh", (dir / "run.sh").string()},
                                       server.Display());
  // The frame written, then a moment for xterm to draw it.
  const std::string trace = TraceWithAFrame(dir);
  ASSERT_GE(Writes(trace), 2) << trace;
  constexpr std::uint32_t kColours[] = {0x000000, 0x55FFFF, 0xFF55FF, 0xFFFFFF};
  const int middle = 25 * 24 / 2;  // xterm's cells of Noto Sans Mono 12 are about 24 high
  // The cyan band, drawn as blanks on cyan whatever the font: a quarter of the picture's width
  // from its left edge, and as tall as it.
  std::optional<testing_support::Image> screen;
  int left = 0, right = 0, top = 0, bottom = 0;
  for (int tries = 0; tries < 40 && bottom - top < 300; ++tries) {
    std::this_thread::sleep_for(100ms);
    screen = testing_support::ParseXwd(server.Tool({"xwd", "-root", "-silent"}).out);
    ASSERT_TRUE(screen);
    left = right = 0;
    for (int x = 0, from = 0; x < screen->width; ++x) {
      if (screen->At(x, middle) != kColours[1]) from = x + 1;
      if (x + 1 - from > right - left) left = from, right = x + 1;
    }
    const int x = (left + right) / 2;
    for (top = middle; top > 0 && screen->At(x, top - 1) == kColours[1];) --top;
    for (bottom = middle; bottom < screen->height && screen->At(x, bottom) == kColours[1];)
      ++bottom;
  }
  ASSERT_GT(bottom - top, 300) << "no picture";
  const int quarter = right - left;
  // Inside each band, a cell's width off its sides and off the white edge: its own colour.
  int seams = 0;
  for (int band = 0; band < 4 && seams == 0; ++band)
    for (int y = top; y < bottom && seams == 0; ++y)
      for (int x = left + (band - 1) * quarter + 16; x < left + band * quarter - 16; ++x)
        if (screen->At(x, y) != kColours[band]) {
          ADD_FAILURE() << "band " << band << " shows " << std::hex << screen->At(x, y) << std::dec
                        << " at " << x << "," << y;
          ++seams;
          break;
        }
  if (seams > 0)
    testing_support::WriteCapture(*screen, testing_support::FailureOutputPath("seams.png"));
  testing_support::Stop(xterm);
}

INSTANTIATE_TEST_SUITE_P(Widths, Xterm,
                         ::testing::Values(
                             // Wider than 1000 pixels, xterm's largest sixel picture.
                             XtermCase{"Wide200x60", 200, 60, "1000x780", 960, 720},
                             XtermCase{"Pc80x25", 80, 25, "480x325", 320, 240}),
                         testing_support::CaseName());

}  // namespace
