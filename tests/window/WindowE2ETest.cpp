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

#include "cellfile/CellFileBuilder.h"
#include "tests/support/PngImage.h"
#include "tests/support/ScreenCompare.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::Bytes;
using testing_support::RunResult;
using testing_support::TempDir;

constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kGrey = 0xAAAAAA;
constexpr std::uint32_t kCyan = 0x55FFFF;
constexpr std::uint32_t kMagenta = 0xFF55FF;
constexpr std::uint32_t kWhite = 0xFFFFFF;

// The X server's screen: room for a window at 4 times, and a fullscreen picture at 4 times
// (1280 x 960) with bars on all four sides.
constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;

bool InCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

// The program's full path found on PATH, or empty.
std::string Which(const std::string& program) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= dirs.size();) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// A capture: 0xRRGGBB per pixel.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;

  std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  // How many pixels of `colour` lie in [left, right) x [top, bottom).
  int Count(int left, int top, int right, int bottom, std::uint32_t colour) const {
    int count = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) count += At(x, y) == colour;
    return count;
  }
  bool All(int left, int top, int right, int bottom, std::uint32_t colour) const {
    return Count(left, top, right, bottom, colour) == (right - left) * (bottom - top);
  }
};

// An xwd dump of a 32-bit TrueColor window: a big-endian header of 25 words, the window's
// name, a colour map, then the pixels in the byte order the header names.
std::optional<Image> ParseXwd(const std::string& data) {
  auto word = [&](std::size_t index) {
    const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + index * 4;
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
  };
  if (data.size() < 100) return std::nullopt;
  const std::uint32_t headerSize = word(0), width = word(4), height = word(5);
  const std::uint32_t lsbFirst = word(7) == 0, bitsPerPixel = word(11), bytesPerLine = word(12);
  const std::uint32_t masks[3] = {word(14), word(15), word(16)};
  const std::uint32_t colourCount = word(19);
  const std::size_t start = headerSize + std::size_t{colourCount} * 12;
  if (bitsPerPixel != 32 || data.size() < start + std::size_t{bytesPerLine} * height)
    return std::nullopt;
  Image image{static_cast<int>(width), static_cast<int>(height), {}};
  image.pixels.reserve(std::size_t{width} * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto* p =
          reinterpret_cast<const unsigned char*>(data.data()) + start + y * bytesPerLine + x * 4;
      const std::uint32_t value = lsbFirst
                                      ? (std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 |
                                         std::uint32_t{p[1]} << 8 | p[0])
                                      : (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
                                         std::uint32_t{p[2]} << 8 | p[3]);
      std::uint32_t rgb = 0;
      for (std::uint32_t mask : masks) rgb = rgb << 8 | (value & mask) >> __builtin_ctz(mask);
      image.pixels.push_back(rgb);
    }
  }
  return image;
}

// The capture as a PNG file for a person to look at.
void WriteCapture(const Image& image, const fs::path& path) {
  testing_support::PngImage png{image.width, image.height, {}};
  png.rgb.reserve(image.pixels.size() * 3);
  for (std::uint32_t rgb : image.pixels)
    for (int shift : {16, 8, 0}) png.rgb.push_back(static_cast<std::uint8_t>(rgb >> shift));
  testing_support::WritePng(png, path);
}

pid_t Spawn(const std::vector<std::string>& argv, const std::string& display, int keepFd = -1) {
  const pid_t child = fork();
  if (child != 0) return child;
  const int devNull = open("/dev/null", O_RDWR);
  dup2(devNull, STDIN_FILENO);
  dup2(devNull, STDOUT_FILENO);
  dup2(devNull, STDERR_FILENO);
  for (int fd = 3; fd < 256; ++fd)
    if (fd != keepFd) close(fd);
  if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

void Stop(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  pid = -1;
}

// Xvfb on a display number it picks itself, with evilwm, a small window manager, for what
// only a window manager does: fullscreen, and closing a window politely.
class XServer {
 public:
  ~XServer() { Shutdown(); }

  bool Start(std::string& why) {
    int ready[2];
    if (pipe(ready) != 0) return why = "no pipe", false;
    xvfb_ = Spawn({"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0",
                   std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24",
                   "-nolisten", "tcp", "-noreset"},
                  "", ready[1]);
    close(ready[1]);
    std::string number;
    pollfd waitFor{ready[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos && poll(&waitFor, 1, 10000) > 0) {
      char buffer[16];
      const ssize_t got = read(ready[0], buffer, sizeof buffer);
      if (got <= 0) break;
      number.append(buffer, static_cast<std::size_t>(got));
    }
    close(ready[0]);
    if (number.find('\n') == std::string::npos) {
      Shutdown();
      return why = !Which("Xvfb").empty() ? "Xvfb did not start" : "Xvfb is not installed", false;
    }
    display_ = ":" + number.substr(0, number.find('\n'));
    // Xvfb names its display a moment before it takes clients. (-noreset keeps it from
    // resetting, and turning clients away meanwhile, each time its last client leaves.)
    int tries = 0;
    while (Tool({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).status != 0 && ++tries < 200)
      std::this_thread::sleep_for(25ms);
    if (tries == 200) {
      Shutdown();
      return why = "Xvfb takes no clients", false;
    }
    if (Which("evilwm").empty()) {
      Shutdown();
      return why = "evilwm is not installed", false;
    }
    // "fixed" is in every X font set; evilwm's own default font may not be installed.
    windowManager_ = Spawn({"evilwm", "-fn", "fixed"}, display_);
    for (tries = 0; tries < 200 && !HasWindowManager(); ++tries) std::this_thread::sleep_for(25ms);
    if (tries == 200) {
      Shutdown();
      return why = "evilwm did not start", false;
    }
    return true;
  }

  void Shutdown() {
    Stop(windowManager_);
    Stop(xvfb_);
  }

  const std::string& Display() const { return display_; }

  RunResult Tool(const std::vector<std::string>& argv) const {
    testing_support::RunOptions options;
    options.timeout = 10s;
    options.extraEnv = {"DISPLAY=" + display_};
    std::vector<std::string> full = argv;
    full[0] = Which(argv[0]);
    if (full[0].empty()) return {127, false, "", argv[0] + " is not installed", {}};
    return testing_support::Run(full, options);
  }

 private:
  bool HasWindowManager() const {
    return Tool({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).out.find("window id") !=
           std::string::npos;
  }

  pid_t xvfb_ = -1;
  pid_t windowManager_ = -1;
  std::string display_;
};

Bytes CellFile(std::initializer_list<cellfile::CellData> cells) {
  cellfile::CellFileBuilder builder;
  for (const auto& cell : cells) builder.Add(cell);
  return builder.Build();
}

// Whole-screen cells: the left half in one colour, the right half in another.
cellfile::CellData Halves(int left, int right) {
  return cellfile::PictureCell(160, 200, [=](int x, int) { return x < 160 ? left : right; });
}
cellfile::CellData Plain(int colour) {
  return Halves(colour, colour);
}
cellfile::CellData FailingCheck(std::int16_t checkWord) {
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
      found = server_.Tool({"xdotool", "search", "--onlyvisible", "--name", "^cellview$"});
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

  XServer server_;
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

TEST_F(WindowTest, SigtermEndsTheViewerAsEscDoes) {
  WriteCells(CellFile({Plain(1)}));
  ASSERT_NO_FATAL_FAILURE(StartViewer());
  ASSERT_TRUE(WaitFor("the first picture", [](const Image& image) {
    return image.All(0, 0, image.width, image.height, kCyan);
  }));
  const RunResult pid = server_.Tool({"xdotool", "getwindowpid", window_});
  ASSERT_EQ(pid.status, 0) << pid.err;
  ASSERT_EQ(kill(static_cast<pid_t>(std::stol(pid.out)), SIGTERM), 0);
  const RunResult result = Ended(2s);
  EXPECT_EQ(result.status, 0) << "standard error: " << result.err;
}

TEST_F(WindowTest, FailureReportWaitsForAKeyInTheWindow) {
  // A half-width of 32,765 rounds past the 16-bit range: "Overflow" once the screen is blank.
  WriteCells(CellFile({cellfile::CellData{0, 32765, 1, {}}}));
  ASSERT_NO_FATAL_FAILURE(StartViewer());
  ASSERT_TRUE(WaitFor("the report in white on the blank graphics screen", [](const Image& image) {
    return SizeIs(image, 960, 720) && image.Count(0, 0, 960, 720, kWhite) > 500 &&
           image.Count(0, 0, 960, 720, kWhite) + image.Count(0, 0, 960, 720, kBlack) == 960 * 720;
  }));
  std::this_thread::sleep_for(500ms);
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
