// The real program in a real terminal: each case runs a shell in a private tmux server of
// 80 x 25, types with send-keys and reads the screen with capture-pane, waiting for each
// expected state by polling so that a loaded machine only makes it slower.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cellfile/CellFileBuilder.h"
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

// A cell that fails its check with `checkWord`, then a full screen of colour 1.
testing_support::Bytes NoticeThenPicture() {
  return cellfile::CellFileBuilder()
      .Add({.checkWord = 7, .halfWidth = 4, .rowCount = 1, .rows = {0, 0}})
      .Add(cellfile::PictureCell(160, 200, [](int, int) { return 1; }))
      .Build();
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
  WithCells(cellfile::CellFileBuilder()
                .Add(cellfile::PictureCell(160, 200, [](int, int) { return 1; }))
                .Add({.halfWidth = 32765, .rowCount = 1, .rows = {0, 0, 0, 0}})
                .Build());
  Start();
  ASSERT_TRUE(terminal_->WaitFor([](const std::string& s) { return PictureRows(s) == 25; }, true));
  terminal_->Keys("Right");
  // On the graphics screen (the overflowing cell blanked it): the report and the prompt.
  ASSERT_TRUE(terminal_->WaitForText("Hit any key to return to system")) << terminal_->Screen();
  EXPECT_NE(terminal_->Screen().find("Overflow in module"), std::string::npos)
      << terminal_->Screen();
  // Keys typed in the report's short pause are thrown away: type until one is taken.
  ASSERT_TRUE(terminal_->WaitFor([&](const std::string& screen) {
    if (screen.find("status=1") != std::string::npos) return true;
    terminal_->Keys("x");
    return false;
  })) << terminal_->Screen();
  const std::string after = terminal_->Screen();
  EXPECT_NE(after.find("Overflow in module ORVANTEL at address 0EB4:0006\nstatus=1"),
            std::string::npos)
      << after;
  ExpectTerminalUsable();
}

TEST_F(TerminalRun, AResizeRedrawsThePicture) {
  WithCells(cellfile::CellFileBuilder()
                .Add(cellfile::PictureCell(160, 200, [](int, int) { return 1; }))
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
  terminal_->Line("fg");
  EXPECT_TRUE(terminal_->WaitFor([](const std::string& s) { return PictureRows(s) == 25; }, true))
      << terminal_->Screen(true);
  terminal_->Keys("Escape");
  // The status line went out when the job stopped; fg's status is the viewer's.
  ASSERT_TRUE(terminal_->WaitForText("cellview --terminal\nready$")) << terminal_->Screen();
  terminal_->Line("echo resumed=$?");
  EXPECT_TRUE(terminal_->WaitForText("resumed=0")) << terminal_->Screen();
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
  EXPECT_NE(result.out.find("mode: symbols, truecolor"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("no query: no terminal to ask"), std::string::npos) << result.out;
}

}  // namespace
