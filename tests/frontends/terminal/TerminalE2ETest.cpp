// The real program in a real terminal: each case runs a shell in a private tmux server of
// 80 x 25, types with send-keys and reads the screen with capture-pane, waiting for each
// expected state by polling so that a loaded machine only makes it slower.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frontends/terminal/Picture.h"
#include "platform/CellListener.h"
#include "tests/fixture/CellFileBuilder.h"
#include "tests/frontends/terminal/SymbolScreen.h"
#include "tests/support/SystemCalls.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using testing_support::TempDir;

// The standard output of a shell command line (run by /bin/sh).
std::string Output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

class TmuxTerminal {
 public:
  explicit TmuxTerminal(const TempDir& dir) {
    static std::atomic<int> counter{0};
    socket_ = "cellview-e2e-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    // A plain shell with a short prompt; COLORTERM keeps colours exact in the capture.
    Tmux("new-session -d -x 80 -y 25 -c " + Quoted(dir.Path()) +
         " 'env -u DISPLAY -u WAYLAND_DISPLAY PS1=\"ready$ \" COLORTERM=truecolor bash --norc "
         "--noprofile'");
    // Titles passed on to the terminal outside, as the tests read them: with set-titles off
    // tmux keeps them, and the status line goes on the last row too.
    Tmux("set-option -g set-titles on");
    available_ = WaitFor(
        [](const std::string& screen) { return screen.find("ready$") != std::string::npos; });
  }
  ~TmuxTerminal() { Tmux("kill-server"); }
  TmuxTerminal(const TmuxTerminal&) = delete;
  TmuxTerminal& operator=(const TmuxTerminal&) = delete;

  bool Available() const { return available_; }
  std::string Tmux(const std::string& arguments) const {
    return Output("tmux -L " + socket_ + " -f /dev/null " + arguments + " 2>&1");
  }
  void Type(const std::string& text) const { Tmux("send-keys -l " + Quoted(text)); }
  void Keys(const std::string& names) const { Tmux("send-keys " + names); }
  void Line(const std::string& text) const {
    Type(text);
    Keys("Enter");
  }
  std::string Screen(bool escapes = false) const {
    return Tmux(std::string("capture-pane -p") + (escapes ? " -e" : ""));
  }
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    std::istringstream lines(Screen());
    for (std::string line; std::getline(lines, line);) rows.push_back(line);
    rows.resize(25);
    return rows;
  }
  // Polls the screen until `wanted` holds; false after the time limit.
  bool WaitFor(const std::function<bool(const std::string&)>& wanted, bool escapes = false,
               std::chrono::seconds limit = 30s) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (wanted(Screen(escapes))) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  bool WaitForText(const std::string& text, bool escapes = false) const {
    return WaitFor(
        [&](const std::string& screen) { return screen.find(text) != std::string::npos; }, escapes);
  }
  // The pane's title, as the program in it last set it (OSC 2).
  std::string Title() const {
    const std::string title = Tmux("display -p '#{pane_title}'");
    return title.substr(0, title.find('\n'));
  }
  testing::AssertionResult WaitForTitle(const std::string& expected) const {
    return testing_support::ReadsWithin([this] { return Title(); }, expected, 30s, "the title");
  }
  // The program the shell is running in the foreground now.
  pid_t ForegroundChild() const {
    const std::string shell = Tmux("display -p '#{pane_pid}'");
    std::ifstream children("/proc/" + std::to_string(std::stol(shell)) + "/task/" +
                           std::to_string(std::stol(shell)) + "/children");
    long pid = 0;
    children >> pid;
    return static_cast<pid_t>(pid);
  }

 private:
  std::string socket_;
  bool available_ = false;
};

const std::string kViewer = std::string(CELLVIEW_BINARY) + " --terminal";
const std::string kBanner = "Quillmere. Dastrow. 01-02-2008.";
// The pane's title before the viewer starts, which it must give back.
const std::string kShellTitle = "the shell";

// A cell that fails its check with 7, then a picture of colour `colour`, `rows` high.
fixture::CellFileBuilder NoticeThenPictureCells(int colour = 1, std::int16_t rows = 200) {
  fixture::CellFileBuilder cells;
  cells.Add({.checkWord = 7, .halfWidth = 4, .rowCount = 1, .rows = {0, 0}})
      .Add(fixture::PictureCell(160, rows, [colour](int, int) { return colour; }));
  return cells;
}
testing_support::Bytes NoticeThenPicture() {
  return NoticeThenPictureCells().Build();
}

// The status lines of the notice and of the picture, as the title reads them.
std::string NoticeTitle(const fixture::CellFileBuilder& cells,
                        const std::string& fileName = "cells.001") {
  return platform::StatusLine({fileName, 0, 2, 8, 1, cells.Offsets()[0], 0, "check failed"});
}
std::string PictureTitle(const fixture::CellFileBuilder& cells, int height = 200) {
  return platform::StatusLine({"cells.001", 1, 2, 320, height, cells.Offsets()[1], 0, "shown"});
}

// The number of terminal rows that show the picture's colour 1.
int PictureRows(const std::string& screen) {
  std::istringstream lines(screen);
  int count = 0;
  for (std::string line; std::getline(lines, line);)
    count += line.find("85;255;255") != std::string::npos;
  return count;
}

class TerminalRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Output("command -v tmux").empty()) {
      if (std::getenv("CI") != nullptr) FAIL() << "tmux is not installed";
      GTEST_SKIP() << "tmux is not installed";
    }
    terminal_ = std::make_unique<TmuxTerminal>(dir_);
    ASSERT_TRUE(terminal_->Available()) << terminal_->Screen();
    terminal_->Tmux("select-pane -T " + Quoted(kShellTitle));
  }
  void WithCells(const testing_support::Bytes& bytes) {
    testing_support::WriteFile(dir_ / "cells.001", bytes);
  }
  // Runs the viewer with `flags`, its status printed after it.
  void Start(const std::string& flags = "") {
    terminal_->Line(kViewer + (flags.empty() ? "" : " " + flags) + "; echo status=$?");
  }
  // Starts the viewer on the notice-then-picture cells and steps to the picture; the viewer's
  // process id, or 0 when it did not get there.
  pid_t ViewerOnThePicture() {
    WithCells(NoticeThenPicture());
    Start();
    if (!terminal_->WaitForText("check failed: 7")) return 0;
    terminal_->Keys("Right");
    if (!terminal_->WaitForText("85;255;255", true)) return 0;
    return terminal_->ForegroundChild();
  }
  // Answers the failure report's prompt, on screen now, with one key: the report throws away
  // keys typed in its short pause, which polls every frame, so the key goes once the viewer
  // has fallen asleep waiting for one, and again only long after. A second key while the
  // viewer ends (slowly, under a sanitizer) would be echoed or read by the shell.
  // Returns whether the prompt went.
  bool AnswerTheReport() {
    using Clock = std::chrono::steady_clock;
    constexpr auto kAgain = 5s;
    if (!testing_support::FallsAsleep(terminal_->ForegroundChild(), 10s)) return false;
    auto typed = Clock::time_point::min();
    return terminal_->WaitFor([&](const std::string& screen) {
      if (screen.find("Hit any key to return to system") == std::string::npos) return true;
      const auto now = Clock::now();
      if (typed == Clock::time_point::min() || now - typed >= kAgain) {
        terminal_->Keys("x");
        typed = now;
      }
      return false;
    });
  }
  // Ends the viewer with `key`, typed once it waits for one (the failure report's prompt
  // answered as AnswerTheReport does); whether its status came.
  bool Leave(const std::string& key) {
    if (terminal_->Screen().find("Hit any key to return to system") != std::string::npos)
      return AnswerTheReport() && terminal_->WaitForText("status=");
    if (!testing_support::FallsAsleep(terminal_->ForegroundChild(), 10s)) return false;
    terminal_->Keys(key);
    return terminal_->WaitForText("status=");
  }
  // The shell took the terminal back in its usual modes, and answers.
  void ExpectTerminalUsable() {
    terminal_->Line(
        "stty -a | tr ' ' '\\n' | grep -x -e -icanon -e icanon -e -echo -e echo | tr '\\n' ,; "
        "echo");
    EXPECT_TRUE(terminal_->WaitForText("icanon,echo,")) << terminal_->Screen();
  }

  TempDir dir_;
  std::unique_ptr<TmuxTerminal> terminal_;
};

TEST_F(TerminalRun, BannerAndMissingFileLinesAtTheCursor) {
  terminal_->Line("echo first; echo second");
  ASSERT_TRUE(terminal_->WaitForText("second\nready$"));
  Start();
  ASSERT_TRUE(terminal_->WaitForText("Press any key to continue . . .")) << terminal_->Screen();
  const std::vector<std::string> rows = terminal_->Rows();
  // Rows 1..3: the first command and its output; row 4 the command line; then the viewer.
  EXPECT_EQ(rows[1], "first");
  EXPECT_EQ(rows[2], "second");
  EXPECT_EQ(rows[4], kBanner);
  EXPECT_EQ(rows[5], "File cells.001 does not exist.");
  EXPECT_EQ(rows[6], "Press any key to continue . . .");
  terminal_->Keys("Space");
  EXPECT_TRUE(terminal_->WaitForText("status=1")) << terminal_->Screen();
  ExpectTerminalUsable();
}

TEST_F(TerminalRun, NoticeOnTheTopRowThenAPictureAfterRight) {
  WithCells(NoticeThenPicture());
  terminal_->Line("echo over this");
  Start();
  ASSERT_TRUE(terminal_->WaitForText("check failed: 7")) << terminal_->Screen();
  std::vector<std::string> rows = terminal_->Rows();
  EXPECT_EQ(rows[0].substr(0, 16), "check failed: 7 ");
  // The cell's name, blank-padded to 12, over the output of the command before.
  EXPECT_EQ(rows[1], "0") << terminal_->Screen();
  // Ctrl+C is a key like any other: the viewer goes on.
  terminal_->Keys("C-c");
  terminal_->Keys("Right");
  EXPECT_TRUE(terminal_->WaitForText("85;255;255", true)) << terminal_->Screen(true);
  EXPECT_EQ(terminal_->Screen().find("status="), std::string::npos);
  terminal_->Keys("Escape");
  EXPECT_TRUE(terminal_->WaitForText("status=0")) << terminal_->Screen();
  // The ordinary screen is back as it was, the notice on it.
  EXPECT_NE(terminal_->Screen().find("check failed: 7"), std::string::npos);
  ExpectTerminalUsable();
}

TEST_F(TerminalRun, AFailureReportOverThePictureStaysReadableAfterTheEnd) {
  WithCells(fixture::CellFileBuilder()
                .Add(fixture::PictureCell(160, 200, [](int, int) { return 1; }))
                .Add({.halfWidth = 32765, .rowCount = 1, .rows = {0, 0, 0, 0}})
                .Build());
  Start();
  ASSERT_TRUE(terminal_->WaitFor([](const std::string& s) { return PictureRows(s) == 25; }, true));
  terminal_->Keys("Right");
  // On the graphics screen (the overflowing cell blanked it): the report and the prompt.
  ASSERT_TRUE(terminal_->WaitForText("Hit any key to return to system")) << terminal_->Screen();
  EXPECT_NE(terminal_->Screen().find("Overflow in module"), std::string::npos)
      << terminal_->Screen();
  ASSERT_TRUE(AnswerTheReport()) << terminal_->Screen();
  ASSERT_TRUE(terminal_->WaitForText("status=1")) << terminal_->Screen();
  const std::string after = terminal_->Screen();
  EXPECT_NE(after.find("Overflow in module ORVANTEL at address 0EB4:0006\nstatus=1"),
            std::string::npos)
      << after;
  EXPECT_TRUE(terminal_->WaitForTitle(kShellTitle));
  ExpectTerminalUsable();
}

struct SizeCase {
  std::string name;
  int columns, rows;
};
std::ostream& operator<<(std::ostream& os, const SizeCase& c) {
  return os << c.name;
}

class TerminalSize : public TerminalRun, public ::testing::WithParamInterface<SizeCase> {};

// Whatever the terminal's size, each line of a report over a picture reads whole on a row
// of its own, in the order the screen has them.
TEST_P(TerminalSize, EachLineOfAReportOverThePictureReads) {
  const testing_support::Bytes cells =
      fixture::CellFileBuilder()
          .Add(fixture::PictureCell(160, 200, [](int x, int y) { return (x / 8 + y / 8) % 4; }))
          .Add({.halfWidth = 32765, .rowCount = 1, .rows = {0, 0, 0, 0}})
          .Build();
  WithCells(cells);
  // The screen's lines, as the headless frontend keeps them.
  TempDir headless;
  testing_support::WriteFile(headless / "cells.001", cells);
  testing_support::RunOptions options;
  options.workingDirectory = headless.Path();
  testing_support::Run({CELLVIEW_BINARY, "--headless", "--keys", "Right", "--dump-text",
                        (headless / "screen.txt").string()},
                       options);
  std::vector<std::string> lines;
  std::istringstream dump(testing_support::ReadText(headless / "screen.txt"));
  for (std::string line; std::getline(dump, line);) {
    line.erase(line.find_last_not_of(' ') + 1);
    if (!line.empty()) lines.push_back(line.substr(line.find_first_not_of(' ')));
  }
  ASSERT_EQ(lines.size(), 2u);  // the report, wrapped at the screen's 40 columns
  lines.push_back("Hit any key to return to system");  // the prompt, shown to a person only

  terminal_->Tmux("resize-window -x " + std::to_string(GetParam().columns) + " -y " +
                  std::to_string(GetParam().rows));
  Start();
  ASSERT_TRUE(terminal_->WaitFor([](const std::string& s) { return PictureRows(s) > 0; }, true));
  terminal_->Keys("Right");
  ASSERT_TRUE(terminal_->WaitForText("Hit any key")) << terminal_->Screen();
  const std::string screen = terminal_->Screen();
  std::istringstream capture(screen);
  std::vector<std::string> rows;
  for (std::string row; std::getline(capture, row);) rows.push_back(row);
  std::size_t row = 0;
  for (const std::string& line : lines) {
    while (row < rows.size() && rows[row].find(line) == std::string::npos) ++row;
    EXPECT_LT(row, rows.size()) << "\"" << line << "\" does not read whole, in order:\n" << screen;
    ++row;
  }
  ASSERT_TRUE(AnswerTheReport()) << terminal_->Screen();
  EXPECT_TRUE(terminal_->WaitForText("status=1")) << terminal_->Screen();
}

INSTANTIATE_TEST_SUITE_P(Sizes, TerminalSize,
                         ::testing::Values(SizeCase{"Small40x12", 40, 12},
                                           SizeCase{"WideAndLow100x16", 100, 16},
                                           SizeCase{"Narrow48x30", 48, 30},
                                           SizeCase{"Pc80x25", 80, 25}),
                         testing_support::CaseName());

// The code points above ASCII in UTF-8 `text`.
std::vector<char32_t> NonAscii(const std::string& text) {
  std::vector<char32_t> points;
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const int length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    if (length > 1) {
      char32_t point = byte & (0x7F >> length);
      for (int k = 1; k < length && i + k < text.size(); ++k)
        point = point << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
      points.push_back(point);
    }
    i += static_cast<std::size_t>(length);
  }
  return points;
}

// What the Linux console's fonts hold: the full block, the light and medium shades and the
// box drawing lines (Lat15-VGA16 has no dark shade and no half blocks).
bool InConsoleFont(char32_t point) {
  return point == 0x2588 || point == 0x2591 || point == 0x2592 ||
         (point >= 0x2500 && point <= 0x257F);
}

TEST_F(TerminalRun, TheLinuxConsoleGetsOnlyTheSymbolsItsFontsHold) {
  // Fine detail, where other terminals get half blocks and the like.
  WithCells(
      fixture::CellFileBuilder()
          .Add(fixture::PictureCell(160, 200, [](int x, int y) { return (x / 3 + y / 5) % 4; }))
          .Build());
  // The console has no title: the status line takes the last row, and the picture the rest.
  const auto symbols = [&](const std::string& term, int rows) {
    terminal_->Line("clear; TERM=" + term + " " + kViewer + "; echo status=$?");
    EXPECT_TRUE(
        terminal_->WaitFor([&](const std::string& s) { return PictureRows(s) == rows; }, true))
        << terminal_->Screen(true);
    const std::vector<std::string> shown = terminal_->Rows();
    if (rows < 25) {
      EXPECT_EQ(shown[24].rfind("cells.001 \u2014 cell 0 (1 cell)", 0), 0u) << shown[24];
    }
    std::string picture;
    for (int row = 0; row < rows; ++row) picture += shown[static_cast<std::size_t>(row)] + "\n";
    const std::vector<char32_t> points = NonAscii(picture);
    terminal_->Keys("Escape");
    EXPECT_TRUE(terminal_->WaitForText("status=0")) << terminal_->Screen();
    return points;
  };
  const std::vector<char32_t> elsewhere = symbols("xterm-256color", 25);
  EXPECT_FALSE(std::all_of(elsewhere.begin(), elsewhere.end(), InConsoleFont));
  const std::vector<char32_t> console = symbols("linux", 24);
  ASSERT_FALSE(console.empty());
  for (char32_t point : console)
    EXPECT_TRUE(InConsoleFont(point)) << "U+" << std::hex << static_cast<unsigned>(point);
}

TEST_F(TerminalRun, AResizeRedrawsThePicture) {
  WithCells(fixture::CellFileBuilder()
                .Add(fixture::PictureCell(160, 200, [](int, int) { return 1; }))
                .Build());
  Start();
  ASSERT_TRUE(terminal_->WaitFor([](const std::string& s) { return PictureRows(s) == 25; }, true))
      << terminal_->Screen(true);
  terminal_->Tmux("resize-window -x 100 -y 30");
  EXPECT_TRUE(terminal_->WaitFor([](const std::string& s) { return PictureRows(s) == 30; }, true))
      << terminal_->Screen(true);
  terminal_->Keys("Escape");
  EXPECT_TRUE(terminal_->WaitForText("status=0")) << terminal_->Screen();
}

// Text printed over a picture (the notice of a failing cell) or over the blanked screen (a
// failure report and its prompt). At 80 x 25 the picture is 67 columns wide for the 40 of
// the PC's text grid, so a line of text has its characters and then blanks, the black the PC
// draws text on, to the end of the cells its glyphs cover; anything else there is the
// glyphs drawn a second time, as blocks.
struct TextCase {
  std::string name;
  testing_support::Bytes cells;
  std::vector<std::string> lines;  // whole rows of the PC's text grid
  std::string leave;               // the key that ends the program, typed until it does
};
std::ostream& operator<<(std::ostream& os, const TextCase& c) {
  return os << c.name;
}

class TextOverAPicture : public TerminalRun, public ::testing::WithParamInterface<TextCase> {};

TEST_P(TextOverAPicture, ReadsOnceAndCleanly) {
  WithCells(GetParam().cells);
  Start();
  ASSERT_TRUE(terminal_->WaitFor([](const std::string& s) { return PictureRows(s) == 25; }, true))
      << terminal_->Screen(true);
  terminal_->Keys("Right");
  ASSERT_TRUE(terminal_->WaitForText(GetParam().lines.back())) << terminal_->Screen();
  const std::string screen = terminal_->Screen();
  std::vector<std::string> rows;
  std::istringstream lines(screen);
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  const terminal::Placement whole{.top = 1, .left = 1, .columns = 80, .rows = 25};
  const std::vector<testing_support::TerminalCell> cells =
      testing_support::ShowSymbolRows(rows, whole);
  for (const std::string& text : GetParam().lines) {
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const std::string& r) {
      return r.find(text) != std::string::npos;
    });
    ASSERT_NE(row, rows.end()) << text << "\n" << screen;
    const int y = static_cast<int>(row - rows.begin());
    const int first = static_cast<int>(row->find(text));
    const int covered = (static_cast<int>(text.size()) * 67 + 39) / 40;
    std::u32string shown;
    for (int x = first; x < first + covered; ++x)
      shown += cells[static_cast<std::size_t>(y) * 80 + x].symbol;
    EXPECT_EQ(shown, std::u32string(text.begin(), text.end()) +
                         std::u32string(static_cast<std::size_t>(covered) - text.size(), U' '))
        << screen;
  }
  EXPECT_TRUE(Leave(GetParam().leave)) << terminal_->Screen();
}

INSTANTIATE_TEST_SUITE_P(
    Graphics, TextOverAPicture,
    ::testing::Values(
        TextCase{"NoticeOverAPicture",
                 fixture::CellFileBuilder()
                     .Add(fixture::PictureCell(160, 200, [](int, int) { return 1; }))
                     .Add({.checkWord = 7, .halfWidth = 4, .rowCount = 1, .rows = {0, 0}})
                     .Build(),
                 {"check failed: 7"},
                 "Escape"},
        TextCase{"FailureReport",
                 fixture::CellFileBuilder()
                     .Add(fixture::PictureCell(160, 200, [](int, int) { return 1; }))
                     .Add({.halfWidth = 32765, .rowCount = 1, .rows = {0, 0, 0, 0}})
                     .Build(),
                 {"Overflow in module ORVANTEL at address 0", "EB4:0006",
                  "Hit any key to return to system"},
                 "x"}),
    testing_support::CaseName());

// A picture of one colour crossed by a line one pixel thin across (cyan, at y 99: the fourth
// pixel row of a terminal row at 80 x 25) and one down (magenta, at x 161).
TEST_F(TerminalRun, ALoneLineShowsInEveryCellItCrosses) {
  constexpr int kAcross = 99, kDown = 161;
  WithCells(fixture::CellFileBuilder()
                .Add(fixture::PictureCell(
                    160, 200, [](int x, int y) { return x == kDown     ? 2
                                                        : y == kAcross ? 1
                                                                       : 0; }))
                .Build());
  Start();
  ASSERT_TRUE(terminal_->WaitForText("85;255;255", true)) << terminal_->Screen(true);
  std::vector<std::string> rows;
  std::istringstream lines(terminal_->Screen(true));
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  // The picture is 67 columns from column 7, 8 x 8 pixels a cell as chafa is given it.
  const terminal::Placement screen{.top = 1, .left = 1, .columns = 80, .rows = 25};
  const std::vector<testing_support::TerminalCell> cells =
      testing_support::ShowSymbolRows(rows, screen);
  const auto shows = [&](int column, int row, const platform::Rgb& colour) {
    const auto& cell = cells[static_cast<std::size_t>(row) * 80 + column];
    return (cell.foreground == colour && cell.symbol != U' ') ||
           (cell.background == colour && cell.symbol != U'\u2588');
  };
  std::set<int> downColumns;
  for (int x = 0; x < 67 * 8; ++x)
    if (x * 320 / (67 * 8) == kDown) downColumns.insert(6 + x / 8);
  const int acrossRow = kAcross / 8;
  for (int column = 6; column < 73; ++column) {
    if (!downColumns.count(column)) {
      EXPECT_TRUE(shows(column, acrossRow, {85, 255, 255})) << "column " << column + 1;
    }
  }
  for (int row = 0; row < 25; ++row) {
    for (int column : downColumns) {
      if (row != acrossRow) {
        EXPECT_TRUE(shows(column, row, {255, 85, 255})) << "row " << row + 1;
      }
    }
  }
  terminal_->Keys("Escape");
  EXPECT_TRUE(terminal_->WaitForText("status=0")) << terminal_->Screen();
}

// A 16 x 16 sprite is a few character cells at 80 x 25: the window's zoom keys zoom the
// terminal's picture by whole factors, `f` filling it with the cell; `i` and the arrows
// read a pixel in the status line; Ctrl+G goes to a cell.
TEST_F(TerminalRun, TheModdersKeysZoomAndInspectASmallCell) {
  const fixture::CellFileBuilder cells =
      fixture::CellFileBuilder()
          .Add(fixture::PictureCell(8, 16, [](int, int) { return 1; }))
          .Add(fixture::PictureCell(8, 16, [](int, int) { return 2; }));
  WithCells(cells.Build());
  Start();
  ASSERT_TRUE(terminal_->WaitForText("85;255;255", true)) << terminal_->Screen(true);
  EXPECT_LE(PictureRows(terminal_->Screen(true)), 3) << "16 of 200 rows at fit";
  terminal_->Type("+");
  EXPECT_TRUE(terminal_->WaitFor([](const std::string& s) { return PictureRows(s) >= 4; }, true))
      << terminal_->Screen(true);
  terminal_->Type("f");
  // 12 times: 192 of the picture's 200 rows.
  EXPECT_TRUE(terminal_->WaitFor([](const std::string& s) { return PictureRows(s) >= 24; }, true))
      << terminal_->Screen(true);
  terminal_->Type("0");
  EXPECT_TRUE(terminal_->WaitFor([](const std::string& s) { return PictureRows(s) <= 3; }, true))
      << terminal_->Screen(true);
  // Pixel (1, 0): the left half's byte of the row's first pair, 7 from the cell's header.
  terminal_->Type("i");
  terminal_->Keys("Right");
  EXPECT_TRUE(terminal_->WaitForTitle("cells.001 \u2014 cell 0: x 1, y 0, index 1, byte " +
                                      std::to_string(cells.Offsets()[0] + 7) + ", bits 5-4"));
  terminal_->Type("i");
  terminal_->Keys("C-g");
  EXPECT_TRUE(terminal_->WaitForTitle("cells.001 \u2014 go to cell: "));
  terminal_->Type("1");
  terminal_->Keys("Enter");
  EXPECT_TRUE(terminal_->WaitForTitle(
      platform::StatusLine({"cells.001", 1, 2, 16, 16, cells.Offsets()[1], 0, "shown"})));
  terminal_->Keys("Escape");
  EXPECT_TRUE(terminal_->WaitForText("status=0")) << terminal_->Screen();
}

TEST_F(TerminalRun, TheTitleIsTheStatusLineAndTheShellsAgainAfterEsc) {
  const fixture::CellFileBuilder cells = NoticeThenPictureCells();
  WithCells(cells.Build());
  Start();
  EXPECT_TRUE(terminal_->WaitForTitle(NoticeTitle(cells)));
  terminal_->Keys("Right");
  EXPECT_TRUE(terminal_->WaitForTitle(PictureTitle(cells)));
  terminal_->Keys("Escape");
  ASSERT_TRUE(terminal_->WaitForText("status=0")) << terminal_->Screen();
  EXPECT_TRUE(terminal_->WaitForTitle(kShellTitle));
}

TEST_F(TerminalRun, BeforeAnyCellTheTitleIsTheFileName) {
  Start();
  ASSERT_TRUE(terminal_->WaitForText("Press any key to continue")) << terminal_->Screen();
  EXPECT_TRUE(terminal_->WaitForTitle("cells.001"));
  terminal_->Keys("Space");
  ASSERT_TRUE(terminal_->WaitForText("status=1")) << terminal_->Screen();
  EXPECT_TRUE(terminal_->WaitForTitle(kShellTitle));
}

// An Esc in the name would end the title's sequence early, and what follows it would act.
TEST_F(TerminalRun, AFileNameReachesTheTitleWithoutItsControlCharacters) {
  const fixture::CellFileBuilder cells = NoticeThenPictureCells();
  testing_support::WriteFile(dir_ / "x\x1b]2;evil\a.001", cells.Build());
  Start("$'x\\e]2;evil\\a.001'");
  ASSERT_TRUE(terminal_->WaitForText("check failed: 7")) << terminal_->Screen();
  EXPECT_TRUE(terminal_->WaitForTitle(NoticeTitle(cells, "x\uFFFD]2;evil\uFFFD.001")));
  terminal_->Keys("Escape");
  ASSERT_TRUE(terminal_->WaitForText("status=0")) << terminal_->Screen();
  EXPECT_TRUE(terminal_->WaitForTitle(kShellTitle));
}

// --watch: cellpack writes a new version over the file, and the viewer starts again and comes
// back to the cell it showed, in its new version.
TEST_F(TerminalRun, AFileRewrittenByCellpackIsShownAgainAtTheSameCell) {
  const fixture::CellFileBuilder before = NoticeThenPictureCells(1, 200);
  const fixture::CellFileBuilder after = NoticeThenPictureCells(2, 100);
  WithCells(before.Build());
  Start("--watch");
  ASSERT_TRUE(terminal_->WaitForText("check failed: 7")) << terminal_->Screen();
  terminal_->Keys("Right");
  ASSERT_TRUE(terminal_->WaitFor([](const std::string& s) { return PictureRows(s) == 25; }, true))
      << terminal_->Screen(true);
  ASSERT_TRUE(terminal_->WaitForTitle(PictureTitle(before)));

  testing_support::WriteFile(dir_ / "new.001", after.Build());
  testing_support::RunOptions options;
  options.workingDirectory = dir_.Path();
  ASSERT_EQ(testing_support::Run({CELLVIEW_BINARY, "--export", "ex", "new.001"}, options).status,
            0);
  const auto pack = testing_support::Run({CELLPACK_BINARY, "cells.001", "--force", "ex"}, options);
  ASSERT_EQ(pack.status, 0) << pack.err;

  EXPECT_TRUE(terminal_->WaitForTitle(PictureTitle(after, 100)));
  // Magenta, half the height, and no cyan left.
  EXPECT_TRUE(terminal_->WaitFor(
      [](const std::string& s) {
        return s.find("255;85;255") != std::string::npos && PictureRows(s) == 0;
      },
      true))
      << terminal_->Screen(true);
  terminal_->Keys("Escape");
  EXPECT_TRUE(terminal_->WaitForText("status=0")) << terminal_->Screen();
  EXPECT_TRUE(terminal_->WaitForTitle(kShellTitle));
}

// Each reload over the picture draws the new one in place: the pane stays on the picture,
// never cleared, the ordinary screen and the banner never shown again, until the end.
TEST_F(TerminalRun, ReloadsOverThePictureDrawOnlyTheNewPicture) {
  constexpr int kReloads = 20;
  const std::string cyan = "85;255;255";
  const std::string magenta = "255;85;255";
  WithCells(NoticeThenPictureCells(1).Build());
  Start("--watch");
  ASSERT_TRUE(terminal_->WaitForText("check failed: 7")) << terminal_->Screen();
  terminal_->Keys("Right");
  ASSERT_TRUE(terminal_->WaitFor([](const std::string& s) { return PictureRows(s) == 25; }, true))
      << terminal_->Screen(true);
  const std::filesystem::path stream = dir_ / "stream";
  terminal_->Tmux("pipe-pane -o " + Quoted("cat > " + Quoted(stream.string())));
  ASSERT_TRUE(testing_support::ReadsWithin(
      [&] { return std::filesystem::exists(stream) ? std::string("open") : std::string(); }, "open",
      30s, "the pane's stream"));

  for (int reload = 1; reload <= kReloads; ++reload) {
    SCOPED_TRACE("reload " + std::to_string(reload));
    const int colour = reload % 2 == 1 ? 2 : 1;
    // A changed copy put in the file's place, as `cp b t; mv t cells.001` does.
    testing_support::WriteFile(dir_ / "t", NoticeThenPictureCells(colour).Build());
    std::filesystem::rename(dir_ / "t", dir_ / "cells.001");
    const std::string shown = colour == 1 ? cyan : magenta;
    const std::string gone = colour == 1 ? magenta : cyan;
    ASSERT_TRUE(terminal_->WaitFor(
        [&](const std::string& s) {
          return s.find(shown) != std::string::npos && s.find(gone) == std::string::npos;
        },
        true))
        << terminal_->Screen(true);
  }
  terminal_->Keys("Escape");
  ASSERT_TRUE(terminal_->WaitForText("status=0")) << terminal_->Screen();
  std::string seen;
  ASSERT_TRUE(testing_support::ReadsWithin(
      [&] {
        seen = testing_support::ReadText(stream);
        return seen.find("status=0") != std::string::npos ? std::string("ended") : std::string();
      },
      "ended", 30s, "the pane's stream"));

  // Only the end leaves the picture, clearing it once.
  const auto count = [&seen](const std::string& part) {
    int n = 0;
    for (std::size_t at = seen.find(part); at != std::string::npos; at = seen.find(part, at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(count("\x1b[?1049l"), 1);
  EXPECT_EQ(count("\x1b[?1049h"), 0);
  EXPECT_EQ(count("\x1b[2J"), 1);
  EXPECT_EQ(count(kBanner), 0);
  EXPECT_LT(seen.find(magenta), seen.find("\x1b[?1049l"));
}

// Watching an export directory: a picture that no longer packs is said in the title while
// the last good picture stays; once it packs again the title is the cell's.
TEST_F(TerminalRun, AnExportDirectoryThatNoLongerPacksIsSaidInTheTitle) {
  const fixture::CellFileBuilder cells = NoticeThenPictureCells(1, 200);
  WithCells(cells.Build());
  testing_support::RunOptions options;
  options.workingDirectory = dir_.Path();
  ASSERT_EQ(testing_support::Run({CELLVIEW_BINARY, "--export", "ex", "cells.001"}, options).status,
            0);
  const testing_support::Bytes good = testing_support::ReadFile(dir_ / "ex" / "cell-0001.png");
  Start("--watch ex 2>/dev/null");
  ASSERT_TRUE(terminal_->WaitForText("check failed: 7")) << terminal_->Screen();
  terminal_->Keys("Right");
  ASSERT_TRUE(terminal_->WaitFor([](const std::string& s) { return PictureRows(s) == 25; }, true))
      << terminal_->Screen(true);

  testing_support::WriteFile(dir_ / "ex" / "cell-0001.png", std::string("not"));
  EXPECT_TRUE(terminal_->WaitForTitle("ex \u2014 ex/cell-0001.png: not a PNG image"));
  EXPECT_EQ(PictureRows(terminal_->Screen(true)), 25) << "the last good picture stays";
  testing_support::WriteFile(dir_ / "ex" / "cell-0001.png", good);
  EXPECT_TRUE(terminal_->WaitForTitle(
      platform::StatusLine({"ex", 1, 2, 320, 200, cells.Offsets()[1], 0, "shown"})));
  terminal_->Keys("Escape");
  EXPECT_TRUE(terminal_->WaitForText("status=0")) << terminal_->Screen();
}

struct IdleCase {
  std::string name;
  testing_support::Bytes cells;  // none: the missing-file message
  std::string flags;
  std::string before;   // what shows first (the screen with escapes), then
  std::string key;      // typed, or nothing
  std::string waitFor;  // what shows once the viewer waits
  std::string leave;    // typed until the viewer ends
};
std::ostream& operator<<(std::ostream& os, const IdleCase& c) {
  return os << c.name;
}

class TerminalIdle : public TerminalRun, public ::testing::WithParamInterface<IdleCase> {};

// An idle viewer sleeps: at most a system call a second, counted by strace.
TEST_P(TerminalIdle, MakesNoWakeUpsByTheClock) {
  if (!GetParam().cells.empty()) WithCells(GetParam().cells);
  Start(GetParam().flags);
  ASSERT_TRUE(terminal_->WaitForText(GetParam().before, true)) << terminal_->Screen(true);
  if (!GetParam().key.empty()) terminal_->Keys(GetParam().key);
  ASSERT_TRUE(terminal_->WaitForText(GetParam().waitFor, true)) << terminal_->Screen(true);
  // Past the failure report's pause, which polls every frame.
  ASSERT_TRUE(testing_support::FallsAsleep(terminal_->ForegroundChild(), 5s));
  const std::optional<long> calls =
      testing_support::SystemCallsOver(terminal_->ForegroundChild(), 5s, dir_ / "strace.txt");
  if (!calls) GTEST_SKIP() << "strace cannot attach to the viewer here";
  EXPECT_LE(*calls, 5) << "system calls in 5 s of idling";
  EXPECT_TRUE(Leave(GetParam().leave)) << terminal_->Screen();
}

testing_support::Bytes PictureThenOverflow() {
  return fixture::CellFileBuilder()
      .Add(fixture::PictureCell(160, 200, [](int, int) { return 1; }))
      .Add({.halfWidth = 32765, .rowCount = 1, .rows = {0, 0, 0, 0}})
      .Build();
}

INSTANTIATE_TEST_SUITE_P(
    Waits, TerminalIdle,
    ::testing::Values(IdleCase{"OverAPicture", NoticeThenPicture(), "", "check failed", "Right",
                               "85;255;255", "Escape"},
                      // The watch's descriptors are in the wait.
                      IdleCase{"OverAWatchedPicture", NoticeThenPicture(), "--watch",
                               "check failed", "Right", "85;255;255", "Escape"},
                      IdleCase{
                          "AtThePressAnyKey", {}, "", "Press any key", "", "Press any key", "x"},
                      IdleCase{"AtTheHitAnyKey", PictureThenOverflow(), "", "85;255;255", "Right",
                               "Hit any key", "x"}),
    testing_support::CaseName());

struct SignalCase {
  std::string name;
  int signalNumber;
  std::string status;
};
std::ostream& operator<<(std::ostream& os, const SignalCase& c) {
  return os << c.name;
}

class TerminalSignal : public TerminalRun, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(TerminalSignal, LeavesTheTerminalUsable) {
  const pid_t viewer = ViewerOnThePicture();
  ASSERT_GT(viewer, 0) << terminal_->Screen(true);
  ASSERT_EQ(kill(viewer, GetParam().signalNumber), 0);
  EXPECT_TRUE(terminal_->WaitForText("status=" + GetParam().status)) << terminal_->Screen();
  // Off the alternate screen: the notice printed before the picture is there again.
  EXPECT_NE(terminal_->Screen().find("check failed: 7"), std::string::npos) << terminal_->Screen();
  EXPECT_TRUE(terminal_->WaitForTitle(kShellTitle));
  ExpectTerminalUsable();
}

INSTANTIATE_TEST_SUITE_P(FromOutside, TerminalSignal,
                         ::testing::Values(SignalCase{"Term", SIGTERM, "0"},
                                           SignalCase{"Hup", SIGHUP, "0"},
                                           SignalCase{"Int", SIGINT, "0"},
                                           SignalCase{"Segv", SIGSEGV, "139"}),
                         testing_support::CaseName());

TEST_F(TerminalRun, SuspendAndResumeRedraw) {
  const pid_t viewer = ViewerOnThePicture();
  ASSERT_GT(viewer, 0) << terminal_->Screen(true);
  ASSERT_EQ(kill(viewer, SIGTSTP), 0);
  ASSERT_TRUE(terminal_->WaitForText("Stopped")) << terminal_->Screen();
  EXPECT_EQ(terminal_->Screen(true).find("85;255;255"), std::string::npos);
  EXPECT_TRUE(terminal_->WaitForTitle(kShellTitle)) << "while stopped";
  terminal_->Line("fg");
  EXPECT_TRUE(terminal_->WaitFor([](const std::string& s) { return PictureRows(s) == 25; }, true))
      << terminal_->Screen(true);
  EXPECT_TRUE(terminal_->WaitForTitle(PictureTitle(NoticeThenPictureCells()))) << "resumed";
  terminal_->Keys("Escape");
  // The status line went out when the job stopped; fg's status is the viewer's.
  ASSERT_TRUE(terminal_->WaitForText("cellview --terminal\nready$")) << terminal_->Screen();
  terminal_->Line("echo resumed=$?");
  EXPECT_TRUE(terminal_->WaitForText("resumed=0")) << terminal_->Screen();
  EXPECT_TRUE(terminal_->WaitForTitle(kShellTitle));
  ExpectTerminalUsable();
}

TEST_F(TerminalRun, WithNoDisplayTheTerminalIsTheDefault) {
  terminal_->Line(std::string(CELLVIEW_BINARY) + "; echo status=$?");
  EXPECT_TRUE(terminal_->WaitForText("Press any key to continue")) << terminal_->Screen();
  terminal_->Keys("x");
  EXPECT_TRUE(terminal_->WaitForText("status=1")) << terminal_->Screen();
}

TEST_F(TerminalRun, AForcedImageModeInsideTmuxIsRefusedInOneLine) {
  Start("--terminal-mode=sixel");
  ASSERT_TRUE(terminal_->WaitForText("status=2")) << terminal_->Screen();
  const std::string screen = terminal_->Screen();
  EXPECT_NE(screen.find("cellview: --terminal-mode=sixel cannot work inside tmux"),
            std::string::npos)
      << screen;
  EXPECT_EQ(screen.find(kBanner), std::string::npos);
}

TEST(TerminalInfo, PrintsTheDetectionAlsoWithoutATerminal) {
  testing_support::RunOptions options;
  options.extraEnv = {"TERM=xterm-256color", "COLORTERM=truecolor"};
  // In a session of its own the program has no terminal at all, not even /dev/tty.
  const auto result =
      testing_support::Run({"/usr/bin/setsid", "-w", CELLVIEW_BINARY, "--terminal-info"}, options);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(
      result.out.find("pictures drawn as: text symbols\nterminal colours: 24-bit true colour\n"),
      std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("no query: no terminal to ask"), std::string::npos) << result.out;
}

TEST(TerminalInfo, OnAFullDiskEndsWithOneLineAndStatus1) {
  testing_support::RunOptions options;
  options.extraEnv = {"TERM=xterm-256color"};
  options.outputFile = "/dev/full";
  const auto result =
      testing_support::Run({"/usr/bin/setsid", "-w", CELLVIEW_BINARY, "--terminal-info"}, options);
  EXPECT_EQ(result.err, "cellview: cannot write to standard output: No space left on device\n");
  EXPECT_EQ(result.status, 1);
}

// --watch follows the watched name, and its problems stand in the title only.

// Exports `cells` as `file` into `directory` of the test's folder, replacing what is there.
void Export(const TempDir& dir, const fixture::CellFileBuilder& cells, const std::string& file,
            const std::string& directory) {
  testing_support::WriteFile(dir / file, cells.Build());
  testing_support::RunOptions options;
  options.workingDirectory = dir.Path();
  const auto run =
      testing_support::Run({CELLVIEW_BINARY, "--export", directory, "--force", file}, options);
  ASSERT_EQ(run.status, 0) << run.err;
}

std::string CellTitle(const std::string& name, const fixture::CellFileBuilder& cells, int height) {
  return platform::StatusLine({name, 1, 2, 320, height, cells.Offsets()[1], 0, "shown"});
}

struct NameCase {
  std::string name;
  std::string watched;  // what --watch is given, in the test's folder
  // Takes the name away and makes it again holding `after` (the files made from new.001);
  // `missing` is the title it must show while the name holds nothing.
  std::function<void(TerminalRun& run, const std::string& missing)> replace;
};
std::ostream& operator<<(std::ostream& os, const NameCase& c) {
  return os << c.name;
}

class WatchedName : public TerminalRun, public ::testing::WithParamInterface<NameCase> {
 public:
  const TempDir& Dir() const { return dir_; }
  const TmuxTerminal& Terminal() const { return *terminal_; }
};

const fixture::CellFileBuilder kBefore = NoticeThenPictureCells(1, 200);
const fixture::CellFileBuilder kAfter = NoticeThenPictureCells(2, 100);

TEST_P(WatchedName, IsFollowedWhenItsDirectoryIsReplaced) {
  namespace fs = std::filesystem;
  const std::string watched = GetParam().watched;
  Export(dir_, kBefore, "cells.001", "ex");
  fs::create_directory(dir_ / "sub");
  testing_support::WriteFile(dir_ / "sub" / "cells.001", kBefore.Build());
  Start("--watch " + watched);
  ASSERT_TRUE(terminal_->WaitForText("check failed: 7")) << terminal_->Screen();
  terminal_->Keys("Right");
  ASSERT_TRUE(terminal_->WaitForTitle(CellTitle(watched, kBefore, 200)));

  GetParam().replace(*this, watched + " \u2014 " + watched + " does not exist");
  // The new version at the same cell, and later saves too.
  EXPECT_TRUE(terminal_->WaitForTitle(CellTitle(watched, kAfter, 100)));
  if (watched == "ex") {
    Export(dir_, kBefore, "cells.001", "ex");
  } else {
    testing_support::WriteFile(dir_ / "sub" / "cells.001", kBefore.Build());
  }
  EXPECT_TRUE(terminal_->WaitForTitle(CellTitle(watched, kBefore, 200)));
  terminal_->Keys("Escape");
  EXPECT_TRUE(terminal_->WaitForText("status=0")) << terminal_->Screen();
}

INSTANTIATE_TEST_SUITE_P(
    Watch, WatchedName,
    ::testing::Values(
        // What a build script does: rm -rf ex; cellview --export ex edited.001.
        NameCase{"ReExported", "ex",
                 [](TerminalRun& run, const std::string& missing) {
                   auto& test = static_cast<WatchedName&>(run);
                   std::filesystem::remove_all(test.Dir() / "ex");
                   ASSERT_TRUE(test.Terminal().WaitForTitle(missing));
                   Export(test.Dir(), kAfter, "new.001", "ex");
                 }},
        // mv ex ex.old; cp -r ex.old ex; then ex is edited, and ex.old no longer counts.
        NameCase{"MovedAsideAndCopiedBack", "ex",
                 [](TerminalRun& run, const std::string& missing) {
                   auto& test = static_cast<WatchedName&>(run);
                   std::filesystem::rename(test.Dir() / "ex", test.Dir() / "ex.old");
                   ASSERT_TRUE(test.Terminal().WaitForTitle(missing));
                   std::filesystem::copy(test.Dir() / "ex.old", test.Dir() / "ex",
                                         std::filesystem::copy_options::recursive);
                   ASSERT_TRUE(test.Terminal().WaitForTitle(CellTitle("ex", kBefore, 200)));
                   testing_support::WriteFile(test.Dir() / "ex.old" / "cell-0001.png",
                                              std::string("not"));
                   Export(test.Dir(), kAfter, "new.001", "ex");
                 }},
        // A watched file whose directory is removed and made again.
        NameCase{"FileWhoseDirectoryIsMadeAgain", "sub/cells.001",
                 [](TerminalRun& run, const std::string& missing) {
                   auto& test = static_cast<WatchedName&>(run);
                   std::filesystem::remove_all(test.Dir() / "sub");
                   ASSERT_TRUE(test.Terminal().WaitForTitle(missing));
                   std::filesystem::create_directory(test.Dir() / "sub");
                   testing_support::WriteFile(test.Dir() / "sub" / "cells.001", kAfter.Build());
                 }}),
    testing_support::CaseName());

// A problem is said in the title, never written over the picture, and stands while cells are
// stepped through until the directory packs again; --log keeps it.
TEST_F(TerminalRun, AWatchProblemStandsInTheTitleAndNotOverThePicture) {
  Export(dir_, kBefore, "cells.001", "ex");
  const testing_support::Bytes good = testing_support::ReadFile(dir_ / "ex" / "cell-0001.png");
  for (const std::string& log : {std::string(), std::string("watch.log")}) {
    SCOPED_TRACE(log.empty() ? "standard error on the terminal" : "--log");
    Start("--watch ex" + (log.empty() ? std::string() : " --log " + log));
    ASSERT_TRUE(terminal_->WaitForText("check failed: 7")) << terminal_->Screen();
    terminal_->Keys("Right");
    ASSERT_TRUE(terminal_->WaitFor([](const std::string& s) { return PictureRows(s) == 25; }, true))
        << terminal_->Screen(true);

    testing_support::WriteFile(dir_ / "ex" / "cell-0001.png", std::string("not"));
    const std::string problem = "ex \u2014 ex/cell-0001.png: not a PNG image";
    ASSERT_TRUE(terminal_->WaitForTitle(problem));
    if (!log.empty()) {
      EXPECT_TRUE(testing_support::ReadsWithin(
          [&] { return testing_support::ReadText(dir_ / log); },
          "cellview: ex/cell-0001.png: not a PNG image\n", 30s, "the log"));
    }
    EXPECT_EQ(PictureRows(terminal_->Screen(true)), 25) << terminal_->Screen(true);
    EXPECT_EQ(terminal_->Screen().find("not a PNG"), std::string::npos) << terminal_->Screen();

    // Left shows the notice over the picture, Right the picture again: the problem stays.
    terminal_->Keys("Left");
    ASSERT_TRUE(terminal_->WaitForText("check failed: 7")) << terminal_->Screen();
    EXPECT_EQ(terminal_->Title(), problem);
    terminal_->Keys("Right");
    ASSERT_TRUE(terminal_->WaitFor([](const std::string& s) { return PictureRows(s) == 25; }, true))
        << terminal_->Screen(true);
    EXPECT_EQ(terminal_->Title(), problem);

    testing_support::WriteFile(dir_ / "ex" / "cell-0001.png", good);
    EXPECT_TRUE(terminal_->WaitForTitle(CellTitle("ex", kBefore, 200)));
    terminal_->Keys("Escape");
    ASSERT_TRUE(terminal_->WaitForText("status=0")) << terminal_->Screen();
    EXPECT_EQ(terminal_->Screen().find("not a PNG"), std::string::npos) << terminal_->Screen();
    terminal_->Line("clear");
    ASSERT_TRUE(terminal_->WaitFor(
        [](const std::string& s) { return s.find("status=0") == std::string::npos; }));
  }
}

// tmux with set-titles off keeps the title as the pane's own, cut short in its status bar at
// most: the status line is on the terminal's last row too, under the picture, and a watch
// problem stands there (never written over the picture, though standard error is the
// terminal) until the directory packs again.
TEST_F(TerminalRun, WhereTmuxKeepsTheTitleTheStatusLineIsOnTheLastRow) {
  terminal_->Tmux("set-option -g set-titles off");
  Export(dir_, kBefore, "cells.001", "ex");
  const testing_support::Bytes good = testing_support::ReadFile(dir_ / "ex" / "cell-0001.png");
  const auto lastRow = [this] {
    std::string row = terminal_->Rows()[24];
    return row.substr(0, row.find_last_not_of(' ') + 1);
  };
  const auto lastRowReads = [&](const std::string& expected) {
    return testing_support::ReadsWithin(lastRow, expected, 30s, "the last row");
  };
  Start("--watch ex");
  ASSERT_TRUE(terminal_->WaitForText("check failed: 7")) << terminal_->Screen();
  terminal_->Keys("Right");
  ASSERT_TRUE(terminal_->WaitFor([](const std::string& s) { return PictureRows(s) == 24; }, true))
      << terminal_->Screen(true);
  EXPECT_TRUE(lastRowReads(CellTitle("ex", kBefore, 200)));

  testing_support::WriteFile(dir_ / "ex" / "cell-0001.png", std::string("not"));
  const std::string problem = "ex \u2014 ex/cell-0001.png: not a PNG image";
  ASSERT_TRUE(lastRowReads(problem)) << terminal_->Screen();
  const std::string screen = terminal_->Screen();
  EXPECT_EQ(screen.find("not a PNG"), screen.rfind("not a PNG")) << "more than once\n" << screen;
  EXPECT_EQ(PictureRows(terminal_->Screen(true)), 24) << terminal_->Screen(true);

  // Left shows the notice over the picture, Right the picture again: the problem stays.
  terminal_->Keys("Left");
  ASSERT_TRUE(terminal_->WaitForText("check failed: 7")) << terminal_->Screen();
  EXPECT_EQ(lastRow(), problem);
  terminal_->Keys("Right");
  ASSERT_TRUE(terminal_->WaitFor([](const std::string& s) { return PictureRows(s) == 24; }, true))
      << terminal_->Screen(true);
  EXPECT_EQ(lastRow(), problem);

  testing_support::WriteFile(dir_ / "ex" / "cell-0001.png", good);
  EXPECT_TRUE(lastRowReads(CellTitle("ex", kBefore, 200)));
  terminal_->Keys("Escape");
  ASSERT_TRUE(terminal_->WaitForText("status=0")) << terminal_->Screen();
  EXPECT_EQ(terminal_->Screen().find("not a PNG"), std::string::npos) << terminal_->Screen();
}

// A name wider than the row, of characters two cells wide, in the status line on the last row:
// it is cut to the row, never carried onto the next, which at the bottom would scroll the
// picture up.
TEST_F(TerminalRun, AStatusLineWiderThanTheLastRowIsCutToIt) {
  terminal_->Tmux("set-option -g set-titles off");
  std::string name;
  for (int i = 0; i < 60; ++i) name += "\u8868";
  name += ".001";
  testing_support::WriteFile(dir_ / name, NoticeThenPicture());
  Start(name);
  ASSERT_TRUE(terminal_->WaitForText("check failed: 7")) << terminal_->Screen();
  terminal_->Keys("Right");
  ASSERT_TRUE(terminal_->WaitFor([](const std::string& s) {
    return s.find("\u8868\u8868\u8868") != std::string::npos;
  })) << terminal_->Screen();
  EXPECT_TRUE(terminal_->WaitFor([](const std::string& s) { return PictureRows(s) == 24; }, true))
      << terminal_->Screen(true);
  const std::vector<std::string> rows = terminal_->Rows();
  EXPECT_EQ(rows[24].rfind("\u8868\u8868", 0), 0u) << rows[24];
  terminal_->Keys("Escape");
  EXPECT_TRUE(terminal_->WaitForText("status=0")) << terminal_->Screen();
}

// A PNG of one picture `width` x 16 of colour 1, as the export writes it, saved as `name`
// (replaced by a rename, as editors save).
void SavePicture(const TempDir& dir, int width, const std::string& name) {
  fixture::CellFileBuilder cells;
  cells.Add(
      fixture::PictureCell(static_cast<std::int16_t>(width / 2), 16, [](int, int) { return 1; }));
  Export(dir, cells, "picture.001", "pictures");
  std::filesystem::rename(dir / "pictures" / "cell-0000.png", dir / name);
}

// The title without the offset, which the packed layout decides.
std::string TitleWithoutOffset(const TmuxTerminal& terminal) {
  std::string title = terminal.Title();
  const std::size_t offset = title.find(" \u00b7 offset ");
  if (offset != std::string::npos) title.erase(offset, title.find(" \u00b7 ", offset + 1) - offset);
  return title;
}

// --watch of a PNG: the cells cellpack would make of it, made again on every save.
TEST_F(TerminalRun, AWatchedPictureIsShownAsCellpackPacksIt) {
  struct Case {
    std::string flags;
    std::string first, second;  // the titles, offsets left out, before and after the save
  };
  const std::string dot = " \u00b7 ";
  for (const Case& c :
       {Case{"sheet.png --grid 16x16",
             "sheet.png \u2014 cell 0 (2 cells)" + dot + "16x16" + dot + "shown",
             "sheet.png \u2014 cell 0 (3 cells)" + dot + "16x16" + dot + "shown"},
        Case{"sheet.png", "sheet.png \u2014 cell 0 (1 cell)" + dot + "32x16" + dot + "shown",
             "sheet.png \u2014 cell 0 (1 cell)" + dot + "48x16" + dot + "shown"}}) {
    SCOPED_TRACE(c.flags);
    SavePicture(dir_, 32, "sheet.png");
    Start("--watch " + c.flags);
    EXPECT_TRUE(testing_support::ReadsWithin([&] { return TitleWithoutOffset(*terminal_); },
                                             c.first, 30s, "the title"));
    SavePicture(dir_, 48, "sheet.png");
    EXPECT_TRUE(testing_support::ReadsWithin([&] { return TitleWithoutOffset(*terminal_); },
                                             c.second, 30s, "the title"));
    terminal_->Keys("Escape");
    ASSERT_TRUE(terminal_->WaitForText("status=0")) << terminal_->Screen();
    terminal_->Line("clear");
    ASSERT_TRUE(terminal_->WaitFor(
        [](const std::string& s) { return s.find("status=0") == std::string::npos; }));
  }
}

}  // namespace
