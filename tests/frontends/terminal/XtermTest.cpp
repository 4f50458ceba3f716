// The real program in a real xterm with sixel graphics (xterm -ti vt340) on a private X
// server: what the terminal says of its limits, and that the picture shows at any width.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/fixture/CellFileBuilder.h"
#include "tests/support/ScreenCompare.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XServer.h"

namespace {

using namespace std::chrono_literals;
using testing_support::TempDir;

// Colour 1 as xterm shows it: sixel colours are percentages, 33 % of 255 is 0x54.
bool Cyan(std::uint32_t rgb) {
  return (rgb & 0xFFFF) == 0xFFFF && (rgb >> 16) >= 0x54 && (rgb >> 16) <= 0x55;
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

class Xterm : public ::testing::TestWithParam<XtermCase> {};

TEST_P(Xterm, ShowsTheSixelPictureWithinTheTerminalsLimit) {
  const XtermCase& c = GetParam();
  testing_support::XServer server(1400, 900);
  std::string why;
  const bool started = server.Start(why, false);
  if (started && testing_support::Which("xterm").empty()) why = "xterm is not installed";
  if (!started || !why.empty()) {
    if (testing_support::InCi()) FAIL() << why;
    GTEST_SKIP() << why;
  }
  TempDir dir;
  testing_support::WriteFile(dir / "cells.001",
                             fixture::CellFileBuilder()
                                 .Add(fixture::PictureCell(160, 200, [](int, int) { return 1; }))
                                 .Build());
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
  std::string trace;
  for (int tries = 0; tries < 400 && Writes(trace) < 2; ++tries) {
    std::this_thread::sleep_for(50ms);
    std::ifstream file(dir / "trace.log");
    trace.assign(std::istreambuf_iterator<char>(file), {});
  }
  ASSERT_GE(Writes(trace), 2) << trace;
  std::optional<testing_support::Image> screen;
  int cyan = 0;
  for (int tries = 0; tries < 40 && cyan < c.pictureWidth * c.pictureHeight * 9 / 10; ++tries) {
    std::this_thread::sleep_for(100ms);
    screen = testing_support::ParseXwd(server.Tool({"xwd", "-root", "-silent"}).out);
    ASSERT_TRUE(screen);
    cyan = static_cast<int>(std::count_if(screen->pixels.begin(), screen->pixels.end(), Cyan));
  }
  if (cyan < c.pictureWidth * c.pictureHeight * 9 / 10)
    testing_support::WriteCapture(*screen, testing_support::FailureOutputPath("screen.png"));
  // The picture is there, and no larger than it should be.
  EXPECT_GE(cyan, c.pictureWidth * c.pictureHeight * 9 / 10);
  EXPECT_LE(cyan, c.pictureWidth * c.pictureHeight);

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

INSTANTIATE_TEST_SUITE_P(Widths, Xterm,
                         ::testing::Values(
                             // Wider than 1000 pixels, xterm's largest sixel picture.
                             XtermCase{"Wide200x60", 200, 60, "1000x780", 996, 750},
                             XtermCase{"Pc80x25", 80, 25, "480x325", 414, 312}),
                         testing_support::CaseName());

}  // namespace
