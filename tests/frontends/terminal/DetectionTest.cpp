// Terminal detection against a pseudo-terminal whose far end answers the query as kitty, an
// xterm with sixel, tmux and a dumb terminal do (or stays silent).
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "frontends/terminal/Detection.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using terminal::Environment;
using terminal::ImageMode;
using terminal::Replies;

// One terminal's behaviour: its environment, what it writes back once the query came, and
// a key typed 20 ms into the wait.
struct TerminalCase {
  // Also the gtest case name, so it has to be unique in the table and made of letters, digits or
  // underscores.
  std::string name;
  Environment environment;
  std::string answer;  // empty: silent
  ImageMode expectedMode;
  // Whether the terminal replied at all. When it is false the numbers below are expected to stay
  // 0.
  bool answered;
  int cursorRow;
  int cellWidth, cellHeight;
  // The defaults let a case stop after the cell size when it has no graphics limit, typed keys or
  // refusal.
  int graphicsWidth = 0, graphicsHeight = 0;
  std::string typed = "";  // what the user types while the query waits
  bool refused = false;    // the terminal cannot be used
};
std::ostream& operator<<(std::ostream& os, const TerminalCase& c) {
  return os << c.name;
}

// How to read the answers: "6;20;10t" gives the cell height before its width, so 10 by 20 is
// expected as width 10, height 20. "5;1R" is the cursor at row 5. "?2;0;480;325S" is a graphics
// limit of 480 by 325, while "?2;3S" is an error and leaves 0 by 0. The reply ending in "c" comes
// last; a 4 in its list stands for sixel. Tmux reports that 4 as well, yet must get Symbols.
const TerminalCase kTerminals[] = {
    {"Kitty",
     {"xterm-kitty", "truecolor", "", false},
     "\x1b_Gi=31;OK\x1b\\\x1b[6;20;10t\x1b[5;1R\x1b[?62;c",
     ImageMode::Kitty,
     true,
     5,
     10,
     20},
    {"KittyUnderAnotherTerm",
     {"xterm-256color", "truecolor", "", false},
     "\x1b_Gi=31;OK\x1b\\\x1b[6;20;10t\x1b[5;1R\x1b[?62;c",
     ImageMode::Kitty,
     true,
     5,
     10,
     20},
    // xterm -ti vt340 at 80 x 25: the graphics limit is its window's size.
    {"XtermVt340",
     {"xterm", "", "", false},
     "\x1b[6;16;8t\x1b[3;1R\x1b[?2;0;480;325S\x1b[?63;1;2;4;6;9;15;22c",
     ImageMode::Sixel,
     true,
     3,
     8,
     16,
     480,
     325},
    {"XtermWithoutSixel",
     {"xterm-256color", "", "", false},
     "\x1b[12;1R\x1b[?2;3S\x1b[?65;1;9c",
     ImageMode::Symbols,
     true,
     12,
     0,
     0},
    {"Tmux",
     {"tmux-256color", "", "tmux", true},
     "\x1b[10;1R\x1b[?1;2;4c",
     ImageMode::Symbols,
     true,
     10,
     0,
     0},
    {"DumbAndSilent",
     {"dumb", "", "", false},
     "",
     ImageMode::Symbols,
     false,
     0,
     0,
     0,
     0,
     0,
     "",
     true},
    {"NoTerm", {"", "", "", false}, "", ImageMode::Symbols, false, 0, 0, 0, 0, 0, "", true},
    {"NoCursorAddressingInTerminfo",
     {"xterm", "", "", false, false},
     "",
     ImageMode::Symbols,
     false,
     0,
     0,
     0,
     0,
     0,
     "",
     true},
    // Keys typed while the replies are on their way are keys, answer or none.
    {"SilentWithEscTyped",
     {"xterm", "", "", false},
     "",
     ImageMode::Symbols,
     false,
     0,
     0,
     0,
     0,
     0,
     "\x1b"},
    {"SilentWithKeysTyped",
     {"xterm", "", "", false},
     "",
     ImageMode::Symbols,
     false,
     0,
     0,
     0,
     0,
     0,
     "q\x1b[C\x1bx"},
    {"AnsweringAfterAnEscTyped",
     {"xterm", "", "", false},
     "\x1b[7;1R\x1b[?62;c",
     ImageMode::Symbols,
     true,
     7,
     0,
     0,
     0,
     0,
     "\x1b"},
};

// A pseudo-terminal whose far end plays `answer` back once it has read the whole query.
class FakeTerminal {
 public:
  explicit FakeTerminal(const TerminalCase& c) {
    EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    termios raw{};
    tcgetattr(slave_, &raw);
    // A new pseudo-terminal starts in line mode, where input is held back until a newline and
    // echoed to the far end. The answers contain no newline, so they would not become readable.
    cfmakeraw(&raw);
    tcsetattr(slave_, TCSANOW, &raw);
    const std::string query = terminal::QueryBytes(c.environment);
    // The thread gets its own copies of the strings and uses `this` for the descriptor, so the
    // object must not go away before the thread is joined.
    far_ = std::thread([this, query, answer = c.answer, typed = c.typed] {
      std::string seen;
      char buffer[256];
      // One read may return only part of the query, so the bytes are added up until the full
      // length is there. Answering earlier would not be what a real terminal does.
      while (seen.size() < query.size()) {
        const ssize_t n = read(master_, buffer, sizeof buffer);
        // Linux fails this read once the other end is closed. That is how the thread finishes when
        // no query is ever sent.
        if (n <= 0) return;
        seen.append(buffer, static_cast<std::size_t>(n));
      }
      received = seen;
      if (!typed.empty()) {
        // Gives the caller time to be waiting for replies when the keys arrive. They are written
        // before the answer, so a typed Esc can stand directly in front of the Esc that begins the
        // first reply, and the two must be told apart.
        std::this_thread::sleep_for(20ms);
        (void)!write(master_, typed.data(), typed.size());
      }
      if (!answer.empty()) (void)!write(master_, answer.data(), answer.size());
    });
  }
  ~FakeTerminal() {
    // The order matters: closing this end wakes a thread still blocked in read, so that the join
    // can return. The other end is closed last, as the thread uses it until then.
    close(slave_);
    far_.join();
    close(master_);
  }
  int Slave() const { return slave_; }
  // What is left unread on our side after the query.
  std::string Leftover() {
    std::string left;
    termios raw{};
    tcgetattr(slave_, &raw);
    // With VMIN 0 and VTIME 1 a read gives up after a tenth of a second and returns 0, which ends
    // the loop below. Otherwise it would block as soon as nothing is left.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 1;
    tcsetattr(slave_, TCSANOW, &raw);
    char buffer[256];
    for (ssize_t n; (n = read(slave_, buffer, sizeof buffer)) > 0;)
      left.append(buffer, static_cast<std::size_t>(n));
    return left;
  }
  std::string received;

 private:
  int master_ = -1, slave_ = -1;
  std::thread far_;
};

class Detect : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(Detect, AnswersWithinTheLimitAndLeavesNoReply) {
  const TerminalCase& c = GetParam();
  FakeTerminal terminal(c);
  const auto start = std::chrono::steady_clock::now();
  std::string typed;
  // One descriptor serves as input and output, as on a real terminal. Bytes that belong to no
  // reply are handed back through `typed`.
  const Replies replies = terminal::QueryTerminal(terminal.Slave(), terminal.Slave(), c.environment,
                                                  terminal::kQueryLimit, &typed);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, 400ms);  // the 250 ms limit with room for a loaded machine
  EXPECT_EQ(replies.answered, c.answered);
  EXPECT_EQ(replies.cursorRow, c.cursorRow);
  EXPECT_EQ(replies.cellWidth, c.cellWidth);
  EXPECT_EQ(replies.cellHeight, c.cellHeight);
  EXPECT_EQ(replies.graphicsWidth, c.graphicsWidth);
  EXPECT_EQ(replies.graphicsHeight, c.graphicsHeight);
  // Keys must come back unchanged and in order, whether or not the terminal answered.
  EXPECT_EQ(typed, c.typed);
  // A reply left behind would later be read as if the user had typed it. This is checked after the
  // timing because it waits for input itself.
  EXPECT_EQ(terminal.Leftover(), "");

  // nullopt means that no image mode is forced, so the mode follows from the environment and the
  // replies.
  const auto info = terminal::Decide(c.environment, replies, std::nullopt);
  EXPECT_EQ(info.mode, c.expectedMode) << terminal::Describe(info);
  EXPECT_EQ(!info.refusal.empty(), c.refused) << info.refusal;
  if (c.refused) {
    // One line that says which streams must be terminals and what to run instead.
    EXPECT_EQ(info.refusal.find('\n'), std::string::npos);
    EXPECT_NE(info.refusal.find("standard input and standard output"), std::string::npos);
    EXPECT_NE(info.refusal.find("--headless"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, Detect, ::testing::ValuesIn(kTerminals),
                         testing_support::CaseName());

TEST(Detection, KeysTypedAfterTheSentinelAreKept) {
  std::string typed;
  // The reply ending in "c" is the sentinel. The right arrow after it also begins with Esc and a
  // bracket, but by then the replies are over and it has to be kept as a key.
  const Replies replies = terminal::ParseReplies("\x1b[4;1R\x1b[?62;4cq\x1b[C", &typed);
  EXPECT_TRUE(replies.answered);
  EXPECT_TRUE(replies.sixel);
  EXPECT_EQ(typed, "q\x1b[C");
}

TEST(Detection, AsksTheSixelLimitBeforeTheSentinel) {
  const std::string query = terminal::QueryBytes({"xterm", "", "", false});
  const std::size_t limit = query.find("\x1b[?2;1;0S");
  ASSERT_NE(limit, std::string::npos);
  // The limit request is 9 bytes long, and nothing but the sentinel may follow it. Terminals
  // answer in order, so once the sentinel's reply is in, no answer to the limit is still on its
  // way.
  EXPECT_EQ(query.substr(limit + 9), "\x1b[c");
  // No capital S anywhere in the query: under tmux the limit is not asked for.
  EXPECT_EQ(terminal::QueryBytes({"tmux", "", "", true}).find("S"), std::string::npos);
}

struct LimitCase {
  std::string name;
  // The size from the terminal's answer; 0 by 0 stands for no answer.
  int toldWidth, toldHeight;
  terminal::PixelSize window, expected;
};
std::ostream& operator<<(std::ostream& os, const LimitCase& c) {
  return os << c.name;
}
class SixelLimit : public ::testing::TestWithParam<LimitCase> {};
TEST_P(SixelLimit, FollowsTheAnswerOrStaysWithinTheDefault) {
  Replies replies;
  replies.graphicsWidth = GetParam().toldWidth;
  replies.graphicsHeight = GetParam().toldHeight;
  EXPECT_EQ(terminal::SixelLimit(replies, GetParam().window), GetParam().expected);
}
// An answer that reaches the window's size may only reflect the window, so it does not lower the
// default of 1000 by 1000: 480 by 325 in a window of that size gives the default. An answer below
// the window in both directions is a real limit, so 400 by 300 is kept. With an unknown window
// there is nothing to compare with, and 1600 by 1200 is taken as told, even above the default.
INSTANTIATE_TEST_SUITE_P(
    Answers, SixelLimit,
    ::testing::Values(LimitCase{"NoAnswer", 0, 0, {1200, 780}, {1000, 1000}},
                      // xterm at 200 x 60: 1000 is its own limit, 780 the window's height.
                      LimitCase{"XtermWide", 1000, 780, {1200, 780}, {1000, 1000}},
                      LimitCase{"XtermAsLargeAsItsWindow", 480, 325, {480, 325}, {1000, 1000}},
                      LimitCase{"SmallerThanTheWindow", 400, 300, {480, 325}, {400, 300}},
                      LimitCase{"WindowUnknown", 1600, 1200, {0, 0}, {1600, 1200}}),
    testing_support::CaseName());

TEST(Detection, TmuxGetsNoImageProbeAndRefusesAForcedImageMode) {
  // TERM says "screen" here, so tmux has to be recognised by the last field and not by the name.
  const Environment tmux{"screen", "", "", true};
  EXPECT_EQ(terminal::QueryBytes(tmux).find("\x1b_G"), std::string::npos);
  for (ImageMode forced : {ImageMode::Sixel, ImageMode::Kitty}) {
    const auto info = terminal::Decide(tmux, Replies{}, forced);
    // A forced image mode is not obeyed: the mode falls back to Symbols, and the refusal tells the
    // user why in one line.
    EXPECT_EQ(info.mode, ImageMode::Symbols);
    EXPECT_NE(info.refusal.find("tmux"), std::string::npos) << info.refusal;
    EXPECT_EQ(info.refusal.find('\n'), std::string::npos);
  }
  // Forcing Symbols is fine under tmux, so there is no refusal.
  EXPECT_TRUE(terminal::Decide(tmux, Replies{}, ImageMode::Symbols).refusal.empty());
}

TEST(Detection, ColourDepthFromTheEnvironment) {
  using terminal::ColourDepth;
  const auto depth = [](Environment environment) {
    // Without any replies the depth can come only from the environment: "truecolor" or "24bit" in
    // the second field decides first, then a "256color" in the terminal's name, and 16 colours are
    // what remains.
    return terminal::Decide(environment, std::nullopt, std::nullopt).depth;
  };
  EXPECT_EQ(depth({"xterm", "truecolor", "", false}), ColourDepth::TrueColour);
  EXPECT_EQ(depth({"xterm", "24bit", "", false}), ColourDepth::TrueColour);
  EXPECT_EQ(depth({"xterm-256color", "", "", false}), ColourDepth::Colours256);
  EXPECT_EQ(depth({"xterm", "", "", false}), ColourDepth::Colours16);
  EXPECT_EQ(depth({"linux", "", "", false}), ColourDepth::Colours16);
}

// The Linux console has no title: the status line is not sent there.
TEST(Detection, EveryTerminalButTheLinuxConsoleGetsTheTitle) {
  const auto title = [](Environment environment) {
    return terminal::Decide(environment, std::nullopt, std::nullopt).title;
  };
  EXPECT_TRUE(title({"xterm-256color", "", "", false}));
  EXPECT_TRUE(title({"tmux-256color", "", "tmux", true}));
  EXPECT_TRUE(title({"xterm-kitty", "", "", false}));
  EXPECT_FALSE(title({"linux", "", "", false}));
}

// Where the title is not shown the status line is on the last row too, and --terminal-info
// says where it is.
TEST(Detection, TheStatusLineIsOnTheLastRowWhereTheTitleIsNotShown) {
  struct Case {
    Environment environment;
    bool statusRow;
    // The line end belongs to the text searched for: without it "in the terminal's title" would
    // also match the longer line that goes on with "and on its last row".
    const char* said;
  };
  // The sixth field, titleHidden, is what differs between the two tmux rows. It adds the last row
  // but does not stop the title; on the Linux console the last row is the only place.
  const Case cases[] = {
      {{"xterm-256color", "", "", false}, false, "status line: in the terminal's title\n"},
      {{"tmux-256color", "", "tmux", true, true, false},
       false,
       "status line: in the terminal's title\n"},
      {{"tmux-256color", "", "tmux", true, true, true},
       true,
       "status line: in the terminal's title and on its last row\n"},
      {{"screen", "", "", false, true, true},
       true,
       "status line: in the terminal's title and on its last row\n"},
      {{"linux", "", "", false}, true, "status line: on the terminal's last row\n"},
  };
  for (const Case& c : cases) {
    // The cases run in one loop, so a failure has to name its own; the suffix tells the two tmux
    // rows apart.
    SCOPED_TRACE(c.environment.term + (c.environment.titleHidden ? ", title hidden" : ""));
    const terminal::TerminalInfo info = terminal::Decide(c.environment, std::nullopt, std::nullopt);
    EXPECT_EQ(info.statusRow, c.statusRow);
    EXPECT_NE(terminal::Describe(info).find(c.said), std::string::npos) << terminal::Describe(info);
  }
}

}  // namespace
