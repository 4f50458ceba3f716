// The real program in its window on a private X server: what the window shows, what keys do,
// and how the program ends. Typed with xdotool, captured with xwd.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixture/CellFileBuilder.h"
#include "tests/support/PngImage.h"
#include "tests/support/ScreenCompare.h"
#include "tests/support/SystemCalls.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XServer.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::Bytes;
using testing_support::Image;
using testing_support::InCi;
using testing_support::ParseXwd;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::WriteCapture;
using testing_support::XServer;

constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kGrey = 0xAAAAAA;
constexpr std::uint32_t kCyan = 0x55FFFF;
constexpr std::uint32_t kMagenta = 0xFF55FF;
constexpr std::uint32_t kWhite = 0xFFFFFF;

// The X server's screen: room for a window at 4 times, and a fullscreen picture at 4 times
// (1280 x 960) with bars on all four sides.
constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;

Bytes CellFile(std::initializer_list<fixture::CellData> cells) {
  fixture::CellFileBuilder builder;
  for (const auto& cell : cells) builder.Add(cell);
  return builder.Build();
}

// Whole-screen cells: the left half in one colour, the right half in another.
fixture::CellData Halves(int left, int right) {
  return fixture::PictureCell(160, 200, [=](int x, int) { return x < 160 ? left : right; });
}
fixture::CellData Plain(int colour) {
  return Halves(colour, colour);
}
fixture::CellData FailingCheck(std::int16_t checkWord) {
  return {checkWord, 4, 1, {0, 0}};
}

class WindowTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!server_.Start(why)) {
      if (InCi()) FAIL() << "cannot start the X server: " << why;
      GTEST_SKIP() << "cannot start the X server: " << why;
    }
  }

  void TearDown() override {
    // Taking the display away ends a viewer that a failed test left running.
    server_.Shutdown();
    if (viewer_.valid()) viewer_.wait();
  }

  void WriteCells(const Bytes& bytes) { testing_support::WriteFile(dir_ / "cells.001", bytes); }

  // Starts the viewer in the test's directory and waits for its window to show.
  void StartViewer(std::vector<std::string> flags = {}) {
    std::vector<std::string> argv{CELLVIEW_BINARY};
    argv.insert(argv.end(), flags.begin(), flags.end());
    testing_support::RunOptions options;
    options.workingDirectory = dir_.Path();
    options.timeout = 60s;
    options.extraEnv = {"DISPLAY=" + server_.Display()};
    viewer_ = std::async(std::launch::async,
                         [argv, options] { return testing_support::Run(argv, options); });
    RunResult found;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    do {
      found = server_.Tool({"xdotool", "search", "--onlyvisible", "--class", "^cellview$"});
      window_ = found.out.substr(0, found.out.find('\n'));
    } while (window_.empty() && viewer_.wait_for(20ms) == std::future_status::timeout &&
             std::chrono::steady_clock::now() < deadline);
    ASSERT_FALSE(window_.empty()) << "no window showed: " << found.err;
    server_.Tool({"xdotool", "mousemove", "--window", window_, "1", "1"});
    server_.Tool({"xdotool", "windowfocus", "--sync", window_});
  }

  // Types xdotool key names separated by blanks, such as "ctrl+c Right".
  void Type(const std::string& keys) {
    std::vector<std::string> argv{"xdotool", "key"};
    std::size_t start = 0;
    while (start < keys.size()) {
      const std::size_t end = std::min(keys.find(' ', start), keys.size());
      argv.push_back(keys.substr(start, end - start));
      start = end + 1;
    }
    const RunResult typed = server_.Tool(argv);
    ASSERT_EQ(typed.status, 0) << typed.err;
  }

  std::optional<Image> Capture() const {
    return ParseXwd(server_.Tool({"xwd", "-id", window_, "-silent"}).out);
  }

  // Captures the window until `shows` holds. On failure the last capture is written as
  // <test>-actual.png where failing tests leave their files.
  testing::AssertionResult WaitFor(const std::string& what,
                                   const std::function<bool(const Image&)>& shows,
                                   std::chrono::milliseconds limit = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::optional<Image> last;
    do {
      if (auto image = Capture()) {
        if (shows(*image)) return testing::AssertionSuccess();
        last = std::move(image);
      }
      std::this_thread::sleep_for(40ms);
    } while (std::chrono::steady_clock::now() < deadline);
    if (!last) return testing::AssertionFailure() << "never captured the window for: " << what;
    const fs::path path = testing_support::FailureOutputPath("actual.png");
    WriteCapture(*last, path);
    return testing::AssertionFailure()
           << "the window never showed " << what << "; last capture " << last->width << "x"
           << last->height << ", centre " << std::hex << last->At(last->width / 2, last->height / 2)
           << std::dec << ", written to " << path.string();
  }

  // The viewer's process id, from its window.
  std::optional<pid_t> ViewerPid() const {
    const RunResult pid = server_.Tool({"xdotool", "getwindowpid", window_});
    if (pid.status != 0) return {};
    return static_cast<pid_t>(std::stol(pid.out));
  }

  // Whether the viewer comes to wait asleep, as at a prompt once a timed pause (the failure
  // report's, which throws away keys typed in it) is over, or over a picture once the
  // window's events are taken.
  testing::AssertionResult FallsAsleep() const {
    const std::optional<pid_t> pid = ViewerPid();
    if (!pid) return testing::AssertionFailure() << "the window names no process";
    if (!testing_support::FallsAsleep(*pid, 5s))
      return testing::AssertionFailure() << "the viewer never fell asleep";
    return testing::AssertionSuccess();
  }

  // Waits for the viewer to end with `status`.
  void ExpectEnded(int status) {
    const RunResult result = Ended();
    EXPECT_EQ(result.status, status) << "standard error: " << result.err;
  }

  // Waits for the viewer to end and gives its result.
  RunResult Ended(std::chrono::milliseconds limit = 5s) {
    if (viewer_.wait_for(limit) != std::future_status::ready) {
      ADD_FAILURE() << "the viewer did not end";
      server_.Shutdown();
    }
    return viewer_.get();
  }

  XServer server_{kScreenWidth, kScreenHeight};
  TempDir dir_;
  std::future<RunResult> viewer_;
  std::string window_;
};

bool SizeIs(const Image& image, int width, int height) {
  return image.width == width && image.height == height;
}

// Where a picture lies in a capture: [left, right) x [top, bottom).
struct Place {
  int left, top, right, bottom;
};

// A cyan-and-white cell's halves exactly within `place`, black bars all around it.
bool ShowsHalvesAt(const Image& image, Place place) {
  const auto [left, top, right, bottom] = place;
  const int middle = (left + right) / 2;
  return image.All(0, 0, image.width, top, kBlack) &&
         image.All(0, bottom, image.width, image.height, kBlack) &&
         image.All(0, top, left, bottom, kBlack) &&
         image.All(right, top, image.width, bottom, kBlack) &&
         image.All(left, top, middle, bottom, kCyan) &&
         image.All(middle, top, right, bottom, kWhite);
}

bool ShowsHalvesFilling(const Image& image) {
  return ShowsHalvesAt(image, {0, 0, image.width, image.height});
}

TEST_F(WindowTest, TextScreenShowsTheBannerUntilAKey) {
  ASSERT_NO_FATAL_FAILURE(StartViewer());
  EXPECT_TRUE(WaitFor("grey text in the top rows on black, nothing below", [](const Image& image) {
    const int w = image.width, h = image.height;
    return SizeIs(image, 960, 720) && image.Count(0, 0, w, h / 5, kGrey) > 100 &&
           image.Count(0, 0, w, h, kGrey) + image.Count(0, 0, w, h, kBlack) == w * h &&
           image.All(0, h / 2, w, h, kBlack);
  }));
  ASSERT_NO_FATAL_FAILURE(Type("space"));
  const RunResult result = Ended();
  EXPECT_EQ(result.status, 1) << "the missing-file message ends with status 1";
  EXPECT_EQ(result.out, "") << "only a failure report goes to standard output";
  EXPECT_FALSE(fs::exists(dir_ / "cells.001"));
}

TEST_F(WindowTest, BrowsesPicturesAndEndsWithEsc) {
  WriteCells(CellFile({Halves(1, 3), Plain(2), FailingCheck(7)}));
  ASSERT_NO_FATAL_FAILURE(StartViewer());
  ASSERT_TRUE(WaitFor("the first picture filling the 960 x 720 window", [](const Image& image) {
    return SizeIs(image, 960, 720) && ShowsHalvesFilling(image);
  }));

  ASSERT_NO_FATAL_FAILURE(Type("Right"));
  ASSERT_TRUE(WaitFor("the second picture", [](const Image& image) {
    return image.All(0, 0, image.width, image.height, kMagenta);
  }));

  ASSERT_NO_FATAL_FAILURE(Type("Right"));
  // Two rows of 8 x 8 cells at 3 times, 4:3: "check failed: 7 " over row 1, "2" over row 2.
  ASSERT_TRUE(WaitFor("the check-failure notice over the second picture", [](const Image& image) {
    const int w = image.width, h = image.height;
    return image.Count(0, 0, 16 * 24, 2 * 29, kWhite) > 100 &&
           image.Count(0, 0, 16 * 24, 2 * 29, kBlack) > 1000 &&
           image.All(0, h / 4, w, h, kMagenta) && image.All(17 * 24, 0, w, h, kMagenta);
  }));

  ASSERT_NO_FATAL_FAILURE(Type("alt+Return"));
  // 4 times the 4:3 frame fits the 1920 x 1080 screen: 1280 x 960 at (320, 60).
  ASSERT_TRUE(WaitFor("the notice fullscreen, 1280 x 960 between bars", [](const Image& image) {
    return SizeIs(image, kScreenWidth, kScreenHeight) &&
           image.All(0, 0, kScreenWidth, 60, kBlack) &&
           image.All(0, 1020, kScreenWidth, kScreenHeight, kBlack) &&
           image.All(0, 0, 320, kScreenHeight, kBlack) &&
           image.All(1600, 0, kScreenWidth, kScreenHeight, kBlack) &&
           image.All(320, 540, 1600, 1020, kMagenta) &&
           image.Count(320, 60, 320 + 16 * 32, 60 + 2 * 38, kWhite) > 100;
  }));
  ASSERT_NO_FATAL_FAILURE(Type("alt+Return"));
  ASSERT_TRUE(WaitFor("the notice back in the 960 x 720 window", [](const Image& image) {
    return SizeIs(image, 960, 720) && image.All(0, 360, 960, 720, kMagenta) &&
           image.Count(0, 0, 16 * 24, 2 * 29, kWhite) > 100;
  }));

  ASSERT_NO_FATAL_FAILURE(Type("Home"));
  ASSERT_TRUE(WaitFor("the first picture again", [](const Image& image) {
    return SizeIs(image, 960, 720) && ShowsHalvesFilling(image);
  }));
  ASSERT_NO_FATAL_FAILURE(Type("Escape"));
  const RunResult result = Ended();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
}

struct KeyCase {
  const char* name;
  const char* keys;     // xdotool key names, typed at the first of three cells
  std::uint32_t shows;  // the colour of the cell on show afterwards
};

std::ostream& operator<<(std::ostream& out, const KeyCase& c) {
  return out << c.name;
}

class WindowKeyTest : public WindowTest, public testing::WithParamInterface<KeyCase> {};

// Cells in cyan, magenta and white: a key that moves shows magenta (Right) or white (End);
// a key that must do nothing, followed by Right, leaves magenta and the viewer running.
TEST_P(WindowKeyTest, ShowsTheCellTheKeysLeadTo) {
  const KeyCase& c = GetParam();
  WriteCells(CellFile({Plain(1), Plain(2), Plain(3)}));
  ASSERT_NO_FATAL_FAILURE(StartViewer());
  ASSERT_TRUE(WaitFor("the first picture", [](const Image& image) {
    return image.All(0, 0, image.width, image.height, kCyan);
  }));
  ASSERT_NO_FATAL_FAILURE(Type(c.keys));
  const auto showsExpected = [&](const Image& image) {
    return image.All(0, 0, image.width, image.height, c.shows);
  };
  ASSERT_TRUE(WaitFor("the picture the keys lead to", showsExpected));
  // A key taken wrongly would have moved on by now.
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(WaitFor("the same picture a moment later", showsExpected, 0ms));
  EXPECT_EQ(viewer_.wait_for(0s), std::future_status::timeout) << "the viewer ended";
  ASSERT_NO_FATAL_FAILURE(Type("Escape"));
  ExpectEnded(0);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Keys, WindowKeyTest, testing::Values(
  KeyCase{"Right",              "Right",            kMagenta},
  KeyCase{"KeypadRight",        "KP_Right",         kMagenta},
  KeyCase{"End",                "End",              kWhite},
  KeyCase{"KeypadEnd",          "KP_End",           kWhite},
  KeyCase{"RightTwiceThenLeft", "Right Right Left", kMagenta},
  KeyCase{"CtrlCIsNoBreak",     "ctrl+c Right",     kMagenta},
  KeyCase{"CtrlBreakIsDropped", "ctrl+Pause Right", kMagenta},
  KeyCase{"CapitalMIsNoRight",  "M Right",          kMagenta},
  KeyCase{"CtrlRightIsNoRight", "ctrl+Right Right", kMagenta},
  KeyCase{"UpAndF1AreIgnored",  "Up F1 Right",      kMagenta}),
  testing_support::CaseName());
// clang-format on

struct SizeCase {
  const char* name;
  std::vector<std::string> flags;
  int width, height;  // of the window
  Place picture;
};

std::ostream& operator<<(std::ostream& out, const SizeCase& c) {
  return out << c.name;
}

class WindowSizeTest : public WindowTest, public testing::WithParamInterface<SizeCase> {};

TEST_P(WindowSizeTest, OpensAtTheSizeAskedForFilledByThePicture) {
  const SizeCase& c = GetParam();
  WriteCells(CellFile({Halves(1, 3)}));
  ASSERT_NO_FATAL_FAILURE(StartViewer(c.flags));
  EXPECT_TRUE(WaitFor("the window and the picture in it", [&](const Image& image) {
    return SizeIs(image, c.width, c.height) && ShowsHalvesAt(image, c.picture);
  }));
  ASSERT_NO_FATAL_FAILURE(Type("Escape"));
  ExpectEnded(0);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Options, WindowSizeTest, testing::Values(
  SizeCase{"Default",        {},                                   960,  720,  {0, 0, 960, 720}},
  SizeCase{"ScaleTwo",       {"--scale", "2"},                     640,  480,  {0, 0, 640, 480}},
  SizeCase{"ScaleFour",      {"--scale", "4"},                     1280, 960,  {0, 0, 1280, 960}},
  SizeCase{"SquarePixels",   {"--square-pixels"},                  960,  600,  {0, 0, 960, 600}},
  SizeCase{"ScaleOneSquare", {"--scale", "1", "--square-pixels"},  320,  200,  {0, 0, 320, 200}},
  SizeCase{"Fullscreen",     {"--fullscreen"},                     1920, 1080, {320, 60, 1600, 1020}}),
  testing_support::CaseName());
// clang-format on

struct ResizeCase {
  const char* name;
  int width, height;
  Place picture;  // in the resized window
};

std::ostream& operator<<(std::ostream& out, const ResizeCase& c) {
  return out << c.name;
}

class WindowResizeTest : public WindowTest, public testing::WithParamInterface<ResizeCase> {};

TEST_P(WindowResizeTest, RedrawsAtAWholeMultipleBetweenBlackBars) {
  const ResizeCase& c = GetParam();
  WriteCells(CellFile({Halves(1, 3)}));
  ASSERT_NO_FATAL_FAILURE(StartViewer());
  ASSERT_TRUE(
      WaitFor("the first picture", [](const Image& image) { return ShowsHalvesFilling(image); }));
  // At the screen's corner, so that the window manager lets it grow to every size here.
  server_.Tool({"xdotool", "windowmove", window_, "0", "0"});
  server_.Tool(
      {"xdotool", "windowsize", window_, std::to_string(c.width), std::to_string(c.height)});
  EXPECT_TRUE(WaitFor("the picture between bars", [&](const Image& image) {
    return SizeIs(image, c.width, c.height) && ShowsHalvesAt(image, c.picture);
  }));
  ASSERT_NO_FATAL_FAILURE(Type("Escape"));
  ExpectEnded(0);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Sizes, WindowResizeTest, testing::Values(
  ResizeCase{"WiderThanThreeTimes", 1000, 720,  {20, 0, 980, 720}},
  ResizeCase{"JustBelowFourTimes",  1279, 1000, {159, 140, 1119, 860}},
  ResizeCase{"FourTimes",           1300, 1000, {10, 20, 1290, 980}},
  ResizeCase{"BelowOneFrame",       200,  300,  {0, 75, 200, 225}}),
  testing_support::CaseName());
// clang-format on

TEST_F(WindowTest, CtrlF5SavesTheScreenUnderANewName) {
  const Bytes cells = CellFile({Halves(1, 3)});
  WriteCells(cells);
  testing_support::WriteFile(dir_ / "cellview-0001.png", std::string("an older picture"));
  ASSERT_NO_FATAL_FAILURE(StartViewer());
  ASSERT_TRUE(
      WaitFor("the first picture", [](const Image& image) { return ShowsHalvesFilling(image); }));
  ASSERT_NO_FATAL_FAILURE(Type("ctrl+F5"));
  const fs::path shot = dir_ / "cellview-0002.png";
  for (int tries = 0; tries < 100 && !fs::exists(shot); ++tries) std::this_thread::sleep_for(50ms);
  ASSERT_NO_FATAL_FAILURE(Type("Escape"));
  ExpectEnded(0);

  ASSERT_TRUE(fs::exists(shot));
  const Bytes png = testing_support::ReadFile(shot);
  ASSERT_GE(png.size(), 24u);
  // The header chunk's width and height, big-endian after the signature and chunk head.
  EXPECT_EQ((Bytes(png.begin() + 16, png.begin() + 24)), (Bytes{0, 0, 1, 64, 0, 0, 0, 200}))
      << "the screen unscaled, 320 x 200";
  EXPECT_EQ(testing_support::ReadText(dir_ / "cellview-0001.png"), "an older picture");
  EXPECT_EQ(testing_support::ReadFile(dir_ / "cells.001"), cells);
  int files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_.Path())) ++files;
  EXPECT_EQ(files, 3) << "cells.001 and the two pictures, nothing else";
}

// A quit request from outside ends the run as Esc does: SIGTERM and SIGHUP as in every
// frontend, and SIGINT too, since the window's keyboard is not the terminal's.
class WindowSignalTest : public WindowTest, public testing::WithParamInterface<int> {};

TEST_P(WindowSignalTest, EndsTheViewerAsEscDoes) {
  WriteCells(CellFile({Plain(1)}));
  ASSERT_NO_FATAL_FAILURE(StartViewer());
  ASSERT_TRUE(WaitFor("the first picture", [](const Image& image) {
    return image.All(0, 0, image.width, image.height, kCyan);
  }));
  const RunResult pid = server_.Tool({"xdotool", "getwindowpid", window_});
  ASSERT_EQ(pid.status, 0) << pid.err;
  ASSERT_EQ(kill(static_cast<pid_t>(std::stol(pid.out)), GetParam()), 0);
  const RunResult result = Ended(2s);
  EXPECT_EQ(result.status, 0) << "standard error: " << result.err;
}

INSTANTIATE_TEST_SUITE_P(Quit, WindowSignalTest, testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const testing::TestParamInfo<int>& signal) {
                           return std::string(sigabbrev_np(signal.param));
                         });

TEST_F(WindowTest, FailureReportWaitsForAKeyInTheWindow) {
  // A half-width of 32,765 rounds past the 16-bit range: "Overflow" once the screen is blank.
  WriteCells(CellFile({fixture::CellData{0, 32765, 1, {}}}));
  ASSERT_NO_FATAL_FAILURE(StartViewer());
  ASSERT_TRUE(WaitFor("the report in white on the blank graphics screen", [](const Image& image) {
    return SizeIs(image, 960, 720) && image.Count(0, 0, 960, 720, kWhite) > 500 &&
           image.Count(0, 0, 960, 720, kWhite) + image.Count(0, 0, 960, 720, kBlack) == 960 * 720;
  }));
  ASSERT_TRUE(FallsAsleep()) << "it did not wait for a key";
  EXPECT_EQ(viewer_.wait_for(0s), std::future_status::timeout) << "it did not wait for a key";
  ASSERT_NO_FATAL_FAILURE(Type("space"));
  const RunResult result = Ended();
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.out.find("Overflow in module ORVANTEL at address "), std::string::npos)
      << "standard output: " << result.out;
}

TEST_F(WindowTest, ClosingTheWindowEndsTheViewer) {
  WriteCells(CellFile({Plain(1)}));
  ASSERT_NO_FATAL_FAILURE(StartViewer());
  ASSERT_TRUE(WaitFor("the first picture", [](const Image& image) {
    return image.All(0, 0, image.width, image.height, kCyan);
  }));
  // evilwm's binding for closing the focused window the polite way, WM_DELETE_WINDOW.
  ASSERT_NO_FATAL_FAILURE(Type("ctrl+alt+Escape"));
  const RunResult result = Ended(2s);
  EXPECT_EQ(result.status, 0) << "standard error: " << result.err;
}

// The status line the window's title carries for a cell.
std::string StatusTitle(int index, int count, const std::string& size, std::int32_t offset,
                        const std::string& status) {
  return "cells.001 \u2014 cell " + std::to_string(index) + " (" + std::to_string(count) +
         " cells) \u00b7 " + size + " \u00b7 offset " + std::to_string(offset) + " \u00b7 " +
         status;
}

// Cells whose picture is cyan left of x = 80 and white from there on: a zoom shows in how
// far the cyan reaches.
fixture::CellData CyanQuarter() {
  return fixture::PictureCell(160, 200, [](int x, int) { return x < 80 ? 1 : 3; });
}

// Cyan from the window's left edge to `right`, white from there on.
bool CyanTo(const Image& image, int right) {
  return SizeIs(image, 960, 720) && image.All(0, 0, right, 720, kCyan) &&
         image.All(right, 0, 960, 720, kWhite);
}

class ModderTest : public WindowTest {
 protected:
  std::string Title() const {
    const RunResult name = server_.Tool({"xdotool", "getwindowname", window_});
    return name.out.substr(0, name.out.find('\n'));
  }

  testing::AssertionResult WaitForTitle(const std::string& expected) const {
    return testing_support::ReadsWithin([this] { return Title(); }, expected, 5s, "the title");
  }

  // The viewer's system calls over `span` while nothing happens; nothing when strace cannot
  // attach.
  std::optional<long> IdleCalls(std::chrono::seconds span) const {
    const std::optional<pid_t> pid = ViewerPid();
    if (!pid) return {};
    return testing_support::SystemCallsOver(*pid, span, dir_ / "strace.txt");
  }
};

TEST_F(ModderTest, TitleNamesTheFileAloneBeforeAnyCell) {
  ASSERT_NO_FATAL_FAILURE(StartViewer());
  EXPECT_TRUE(WaitForTitle("cells.001")) << "at the missing-file message";
  ASSERT_NO_FATAL_FAILURE(Type("space"));
  ExpectEnded(1);
}

TEST_F(ModderTest, TitleSaysEachStatusInTheListingsWords) {
  // A picture, a failing check, a cell past the end of the file and an overflow, in that
  // order of the table.
  const Bytes picture = fixture::CellBytes(Halves(1, 3));
  const Bytes notice = fixture::CellBytes(FailingCheck(7));
  const Bytes overflow = fixture::CellBytes({0, 32765, 1, {}});
  const auto first = static_cast<std::uint32_t>(7 + 5 * 3);
  const auto second = first + static_cast<std::uint32_t>(picture.size());
  const auto fourth = second + static_cast<std::uint32_t>(notice.size());
  const std::uint32_t third = 90000;
  const std::vector<std::uint32_t> offsets{first, second, third, fourth};
  Bytes file = fixture::TableBytes(0xFFFFFF, offsets);
  for (const Bytes* body : {&picture, &notice, &overflow})
    file.insert(file.end(), body->begin(), body->end());
  WriteCells(file);

  ASSERT_NO_FATAL_FAILURE(StartViewer());
  EXPECT_TRUE(WaitForTitle(StatusTitle(0, 4, "320x200", first, "shown")));
  ASSERT_NO_FATAL_FAILURE(Type("Right"));
  EXPECT_TRUE(WaitForTitle(StatusTitle(1, 4, "8x1", second, "check failed")));
  ASSERT_NO_FATAL_FAILURE(Type("Right"));
  EXPECT_TRUE(WaitForTitle(StatusTitle(2, 4, "0x0", third, "past end")));
  ASSERT_NO_FATAL_FAILURE(Type("Right"));
  EXPECT_TRUE(WaitForTitle(StatusTitle(3, 4, "65536x1", fourth, "overflow")));
  ASSERT_TRUE(FallsAsleep());  // past the report's pause, which drops keys
  ASSERT_NO_FATAL_FAILURE(Type("space"));
  ExpectEnded(1);
}

TEST_F(ModderTest, ZoomsAroundTheCentreOrThePointerAndPans) {
  WriteCells(CellFile({CyanQuarter(), Plain(2)}));
  ASSERT_NO_FATAL_FAILURE(StartViewer());
  ASSERT_TRUE(WaitFor("the picture at fit", [](const Image& image) { return CyanTo(image, 240); }));

  // 4 times around the centre: the picture's x = 80 lies 4 * 80 - 160 from the left edge.
  ASSERT_NO_FATAL_FAILURE(Type("plus"));
  ASSERT_TRUE(WaitFor("4 times around the centre", [](const Image& i) { return CyanTo(i, 160); }));
  ASSERT_NO_FATAL_FAILURE(Type("minus"));
  ASSERT_TRUE(WaitFor("back at fit", [](const Image& image) { return CyanTo(image, 240); }));

  // The wheel zooms around the pointer: at the top-left corner, that corner stays.
  server_.Tool({"xdotool", "mousemove", "--window", window_, "0", "0"});
  server_.Tool({"xdotool", "click", "4"});
  ASSERT_TRUE(WaitFor("4 times around the corner", [](const Image& i) { return CyanTo(i, 320); }));
  // Ctrl+Right moves the view an eighth of the window right.
  ASSERT_NO_FATAL_FAILURE(Type("ctrl+Right"));
  ASSERT_TRUE(WaitFor("panned by 120", [](const Image& image) { return CyanTo(image, 200); }));
  // A drag of 100 to the right takes the picture with it.
  server_.Tool({"xdotool", "mousemove", "--window", window_, "500", "300", "mousedown", "1"});
  server_.Tool({"xdotool", "mousemove", "--window", window_, "550", "300"});
  server_.Tool({"xdotool", "mousemove", "--window", window_, "600", "300", "mouseup", "1"});
  ASSERT_TRUE(WaitFor("dragged by 100", [](const Image& image) { return CyanTo(image, 300); }));
  // Never past the picture's edge: the left edge stays at the window's.
  ASSERT_NO_FATAL_FAILURE(Type("ctrl+Left ctrl+Left ctrl+Left"));
  ASSERT_TRUE(WaitFor("the left edge", [](const Image& image) { return CyanTo(image, 320); }));
  ASSERT_NO_FATAL_FAILURE(Type("0"));
  ASSERT_TRUE(WaitFor("fit again", [](const Image& image) { return CyanTo(image, 240); }));

  // Shift+Right is Right to the program.
  ASSERT_NO_FATAL_FAILURE(Type("shift+Right"));
  ASSERT_TRUE(WaitFor("the second cell", [](const Image& image) {
    return image.All(0, 0, image.width, image.height, kMagenta);
  }));
  ASSERT_NO_FATAL_FAILURE(Type("Escape"));
  ExpectEnded(0);
}

// A check-failure notice over the last picture is text: a zoom does not carry to it, and the
// zoom keys make none of it (the program ignores them).
TEST_F(ModderTest, TheCheckFailedScreenIsNotZoomed) {
  WriteCells(CellFile({CyanQuarter(), FailingCheck(7)}));
  ASSERT_NO_FATAL_FAILURE(StartViewer());
  ASSERT_TRUE(WaitFor("the picture at fit", [](const Image& image) { return CyanTo(image, 240); }));
  ASSERT_NO_FATAL_FAILURE(Type("plus"));
  ASSERT_TRUE(WaitFor("4 times around the centre", [](const Image& i) { return CyanTo(i, 160); }));

  // Below the notice's two rows, the picture it stands over, at fit.
  const auto atFitBelowTheNotice = [](const Image& image) {
    return SizeIs(image, 960, 720) && image.All(0, 100, 240, 720, kCyan) &&
           image.All(240, 100, 960, 720, kWhite);
  };
  ASSERT_NO_FATAL_FAILURE(Type("Right"));
  EXPECT_TRUE(WaitFor("the notice at fit", atFitBelowTheNotice));
  // The program's keys: back on the picture, nothing has zoomed it.
  ASSERT_NO_FATAL_FAILURE(Type("plus plus Left"));
  EXPECT_TRUE(WaitFor("the picture at fit", [](const Image& image) { return CyanTo(image, 240); }));
  ASSERT_NO_FATAL_FAILURE(Type("Escape"));
  ExpectEnded(0);
}

// A watched export directory that no longer packs: its problem stands in the title while
// the cells are stepped through, until it packs again.
TEST_F(ModderTest, AWatchProblemStaysInTheTitleWhileCellsAreStepped) {
  WriteCells(CellFile({FailingCheck(7), CyanQuarter()}));
  testing_support::RunOptions options;
  options.workingDirectory = dir_.Path();
  ASSERT_EQ(testing_support::Run({CELLVIEW_BINARY, "--export", "ex", "cells.001"}, options).status,
            0);
  const Bytes good = testing_support::ReadFile(dir_ / "ex" / "cell-0001.png");
  ASSERT_NO_FATAL_FAILURE(StartViewer({"--watch", "ex"}));
  ASSERT_NO_FATAL_FAILURE(Type("Right"));
  ASSERT_TRUE(WaitFor("the picture", [](const Image& image) { return CyanTo(image, 240); }));
  const std::string shown = Title();

  testing_support::WriteFile(dir_ / "ex" / "cell-0001.png", std::string("not"));
  const std::string problem = "ex \u2014 ex/cell-0001.png: not a PNG image";
  ASSERT_TRUE(WaitForTitle(problem));
  ASSERT_NO_FATAL_FAILURE(Type("Left"));
  ASSERT_TRUE(WaitFor("the notice over the picture", [](const Image& image) {
    return SizeIs(image, 960, 720) && !image.All(0, 0, 240, 60, kCyan) &&
           image.All(0, 100, 240, 720, kCyan);
  }));
  EXPECT_EQ(Title(), problem);
  ASSERT_NO_FATAL_FAILURE(Type("Right"));
  ASSERT_TRUE(WaitFor("the picture again", [](const Image& image) { return CyanTo(image, 240); }));
  EXPECT_EQ(Title(), problem);

  testing_support::WriteFile(dir_ / "ex" / "cell-0001.png", good);
  EXPECT_TRUE(WaitForTitle(shown));
  ASSERT_NO_FATAL_FAILURE(Type("Escape"));
  ExpectEnded(0);
}

TEST_F(ModderTest, SquarePixelsZoomSquare) {
  WriteCells(CellFile({CyanQuarter()}));
  ASSERT_NO_FATAL_FAILURE(StartViewer({"--square-pixels"}));
  ASSERT_TRUE(WaitFor("the picture at fit", [](const Image& image) {
    return SizeIs(image, 960, 600) && image.All(0, 0, 240, 600, kCyan);
  }));
  ASSERT_NO_FATAL_FAILURE(Type("plus"));
  // 1280 x 800 around the centre: (-160, -100).
  ASSERT_TRUE(WaitFor("4 times, square", [](const Image& image) {
    return SizeIs(image, 960, 600) && image.All(0, 0, 160, 600, kCyan) &&
           image.All(160, 0, 960, 600, kWhite);
  }));
  ASSERT_NO_FATAL_FAILURE(Type("Escape"));
  ExpectEnded(0);
}

// Eight cells in cyan, magenta and white by turns: cell k is colour k % 3 + 1.
Bytes EightCells() {
  fixture::CellFileBuilder builder;
  for (int k = 0; k < 8; ++k) builder.Add(Plain(k % 3 + 1));
  return builder.Build();
}

bool AllIn(const Image& image, std::uint32_t colour) {
  return image.All(0, 0, image.width, image.height, colour);
}

TEST_F(ModderTest, CtrlGGoesToTheCellTypedAsKeys) {
  const Bytes cells = EightCells();
  WriteCells(cells);
  fixture::CellFileBuilder builder;
  for (int k = 0; k < 8; ++k) builder.Add(Plain(k % 3 + 1));
  const std::vector<std::int32_t> offsets = builder.Offsets();
  ASSERT_NO_FATAL_FAILURE(StartViewer());
  ASSERT_TRUE(WaitFor("cell 0", [](const Image& image) { return AllIn(image, kCyan); }));

  ASSERT_NO_FATAL_FAILURE(Type("ctrl+g"));
  EXPECT_TRUE(WaitForTitle("cells.001 \u2014 go to cell: "));
  ASSERT_NO_FATAL_FAILURE(Type("5"));
  EXPECT_TRUE(WaitForTitle("cells.001 \u2014 go to cell: 5"));
  ASSERT_NO_FATAL_FAILURE(Type("Return"));
  EXPECT_TRUE(WaitForTitle(StatusTitle(5, 8, "320x200", offsets[5], "shown")));
  ASSERT_TRUE(WaitFor("cell 5", [](const Image& image) { return AllIn(image, kWhite); }));

  // Past the last cell: the last.
  ASSERT_NO_FATAL_FAILURE(Type("ctrl+g 9 9 Return"));
  EXPECT_TRUE(WaitForTitle(StatusTitle(7, 8, "320x200", offsets[7], "shown")));
  ASSERT_TRUE(WaitFor("cell 7", [](const Image& image) { return AllIn(image, kMagenta); }));

  // Esc closes the prompt and reaches nobody: the viewer goes on, at the same cell.
  ASSERT_NO_FATAL_FAILURE(Type("ctrl+g 2 Escape"));
  EXPECT_TRUE(WaitForTitle(StatusTitle(7, 8, "320x200", offsets[7], "shown")));
  ASSERT_NO_FATAL_FAILURE(Type("Left"));
  ASSERT_TRUE(WaitFor("cell 6", [](const Image& image) { return AllIn(image, kCyan); }));
  ASSERT_NO_FATAL_FAILURE(Type("Escape"));
  ExpectEnded(0);
}

TEST_F(ModderTest, StartCellOpensAtThatCell) {
  WriteCells(EightCells());
  ASSERT_NO_FATAL_FAILURE(StartViewer({"--cell", "4"}));
  ASSERT_TRUE(WaitFor("cell 4", [](const Image& image) { return AllIn(image, kMagenta); }));
  EXPECT_NE(Title().find(" cell 4 (8 cells)"), std::string::npos) << Title();
  ASSERT_NO_FATAL_FAILURE(Type("Escape"));
  ExpectEnded(0);
}

struct PromptCase {
  const char* name;
  bool missingFile;  // the missing-file message, else a failure report
  const char* keys;  // a key the window takes over a picture
};

std::ostream& operator<<(std::ostream& out, const PromptCase& c) {
  return out << c.name;
}

class PromptKeyTest : public ModderTest, public testing::WithParamInterface<PromptCase> {};

// At the program's "any key" prompts every key is the program's: each of these answers it.
TEST_P(PromptKeyTest, AnswersTheProgramsPrompt) {
  const PromptCase& c = GetParam();
  if (!c.missingFile) WriteCells(CellFile({Plain(1), fixture::CellData{0, 32765, 1, {}}}));
  ASSERT_NO_FATAL_FAILURE(StartViewer());
  if (!c.missingFile) {
    ASSERT_TRUE(WaitFor("cell 0", [](const Image& image) { return AllIn(image, kCyan); }));
    ASSERT_NO_FATAL_FAILURE(Type("Right"));
  }
  // The prompt is up when the program has printed it.
  ASSERT_TRUE(WaitFor("the prompt in grey or white", [](const Image& image) {
    return image.Count(0, 0, image.width, image.height, kGrey) +
               image.Count(0, 0, image.width, image.height, kWhite) >
           500;
  }));
  ASSERT_TRUE(FallsAsleep());  // past the report's pause, which drops keys
  ASSERT_NO_FATAL_FAILURE(Type(c.keys));
  ExpectEnded(1);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Keys, PromptKeyTest, testing::Values(
  PromptCase{"PlusAtTheMissingFile",   true,  "plus"},
  PromptCase{"CtrlGAtTheMissingFile",  true,  "ctrl+g"},
  PromptCase{"PlusAtTheReport",        false, "plus"},
  PromptCase{"CtrlGAtTheReport",       false, "ctrl+g"},
  PromptCase{"ZeroAtTheReport",        false, "0"}),
  testing_support::CaseName());
// clang-format on

struct IdleCase {
  const char* name;
  bool missingFile;  // idle at the missing-file message's "any key", else over a picture
};

std::ostream& operator<<(std::ostream& out, const IdleCase& c) {
  return out << c.name;
}

class IdleTest : public ModderTest, public testing::WithParamInterface<IdleCase> {};

// An idle window sleeps: at most a system call a second, counted by strace.
TEST_P(IdleTest, MakesNoWakeUpsByTheClock) {
  if (!GetParam().missingFile) WriteCells(CellFile({Halves(1, 3)}));
  ASSERT_NO_FATAL_FAILURE(StartViewer());
  ASSERT_TRUE(WaitFor("the screen drawn", [](const Image& image) {
    return image.Count(0, 0, image.width, image.height, kBlack) < image.width * image.height;
  }));
  ASSERT_TRUE(FallsAsleep());  // the capture's own events taken
  const std::optional<long> calls = IdleCalls(5s);
  if (!calls) GTEST_SKIP() << "strace cannot attach to the viewer here";
  EXPECT_LE(*calls, 5) << "system calls in 5 s of idling";
  ASSERT_NO_FATAL_FAILURE(Type(GetParam().missingFile ? "space" : "Escape"));
  ExpectEnded(GetParam().missingFile ? 1 : 0);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Waits, IdleTest, testing::Values(
  IdleCase{"OverAPicture",      false},
  IdleCase{"AtThePressAnyKey",  true}),
  testing_support::CaseName());
// clang-format on

struct NoDisplayCase {
  const char* name;
  std::vector<std::string> environment;
  bool onlyOurLine = false;  // nothing but the viewer's own line on standard error
};

std::ostream& operator<<(std::ostream& out, const NoDisplayCase& c) {
  return out << c.name;
}

class NoDisplayTest : public testing::TestWithParam<NoDisplayCase> {};

// SDL has drivers that open a "window" nobody sees; the viewer takes them as no display.
TEST_P(NoDisplayTest, EndsAtOnceWithAOneLineError) {
  TempDir dir;
  testing_support::WriteFile(dir / "cells.001", CellFile({Plain(1)}));
  testing_support::RunOptions options;
  options.workingDirectory = dir.Path();
  options.extraEnv = GetParam().environment;
  const RunResult result = testing_support::Run({CELLVIEW_BINARY}, options);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("cellview: cannot open a window ("), std::string::npos) << result.err;
  if (GetParam().onlyOurLine) {
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Drivers, NoDisplayTest, testing::Values(
  NoDisplayCase{"NothingNamed",    {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER="}, true},
  NoDisplayCase{"NoDisplay",       {"DISPLAY=", "WAYLAND_DISPLAY=no-such-display", "SDL_VIDEODRIVER="}},
  NoDisplayCase{"DummyDriver",     {"SDL_VIDEODRIVER=dummy"}},
  NoDisplayCase{"OffscreenDriver", {"SDL_VIDEODRIVER=offscreen"}}),
  testing_support::CaseName());
// clang-format on

}  // namespace
