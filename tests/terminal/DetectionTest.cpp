// Terminal detection against a pseudo-terminal whose far end answers the query as kitty, an
// xterm with sixel, tmux and a dumb terminal do (or stays silent).
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/terminal/Detection.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using platform::terminal::Environment;
using platform::terminal::ImageMode;
using platform::terminal::Replies;

// One terminal's behaviour: its environment and what it writes back once the query came.
struct TerminalCase {
  // Becomes part of the test's name through CaseName, so it must be unique and use only characters
  // that googletest allows in a test name.
  std::string name;
  // Goes both to QueryBytes in the fake terminal and to QueryTerminal in the test, so the two
  // sides agree on how long the query is.
  Environment environment;
  std::string answer;  // empty: silent
  ImageMode expectedMode;
  bool answered;
  int cursorRow;
  // The reply carries the height first: "6;20;10t" is a cell 10 wide and 20 high. Both stay 0 when
  // the answer has no such report.
  int cellWidth, cellHeight;
};
// Makes googletest print the case by name when a check fails, instead of dumping the struct's
// bytes.
std::ostream& operator<<(std::ostream& os, const TerminalCase& c) {
  return os << c.name;
}

// Every non-empty answer ends with the device attributes reply, the one ending in "c". Attribute 4
// in it announces sixel, which is what separates XtermVt340 from XtermWithoutSixel. The Tmux row
// lists 4 as well and still expects Symbols, because there the environment overrules the reply.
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
    {"XtermVt340",
     {"xterm", "", "", false},
     "\x1b[6;16;8t\x1b[3;1R\x1b[?63;1;2;4;6;9;15;22c",
     ImageMode::Sixel,
     true,
     3,
     8,
     16},
    {"XtermWithoutSixel",
     {"xterm-256color", "", "", false},
     "\x1b[12;1R\x1b[?65;1;9c",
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
    {"DumbAndSilent", {"dumb", "", "", false}, "", ImageMode::Symbols, false, 0, 0, 0},
};

// A pseudo-terminal whose far end plays `answer` back once it has read the whole query.
class FakeTerminal {
 public:
  // Sets up the terminal before the thread starts, so the far end never runs against a
  // half-configured pair.
  explicit FakeTerminal(const TerminalCase& c) {
    EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    termios raw{};
    tcgetattr(slave_, &raw);
    // In the default cooked mode the line discipline could echo the answer back to the master and
    // hold it until a newline, and none of the answers has one.
    cfmakeraw(&raw);
    tcsetattr(slave_, TCSANOW, &raw);
    const std::string query = platform::terminal::QueryBytes(c.environment);
    // The query and the answer are captured by value because the thread goes on after the
    // constructor's locals are gone.
    far_ = std::thread([this, query, answer = c.answer] {
      std::string seen;
      char buffer[256];
      // The query may arrive in several reads, so its bytes are counted up to the expected length
      // before anything is answered.
      while (seen.size() < query.size()) {
        const ssize_t n = read(master_, buffer, sizeof buffer);
        // Reading the master fails once the slave is closed, so the thread ends even if the full
        // query never came.
        if (n <= 0) return;
        seen.append(buffer, static_cast<std::size_t>(n));
      }
      received = seen;
      // The `!` uses up the result of write, since GCC still warns about an ignored result behind
      // a plain cast to void.
      if (!answer.empty()) (void)!write(master_, answer.data(), answer.size());
    });
  }
  ~FakeTerminal() {
    // The order matters: closing the slave wakes a thread still blocked in read, the join then
    // returns, and only after that may the master go, because the thread uses it.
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
    // With VMIN 0 and VTIME 1 a read waits at most a tenth of a second and then returns 0, which
    // ends the loop below. Late bytes still get that long to arrive.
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
  // The slave serves as both input and output, as a real terminal does.
  const Replies replies = platform::terminal::QueryTerminal(
      terminal.Slave(), terminal.Slave(), c.environment, platform::terminal::kQueryLimit, &typed);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, 400ms);  // the 250 ms limit with room for a loaded machine
  EXPECT_EQ(replies.answered, c.answered);
  EXPECT_EQ(replies.cursorRow, c.cursorRow);
  EXPECT_EQ(replies.cellWidth, c.cellWidth);
  EXPECT_EQ(replies.cellHeight, c.cellHeight);
  // No part of a reply may be passed on as typed keys, nor, by the next check, stay in the
  // terminal for a later read to take as typing.
  EXPECT_EQ(typed, "");
  EXPECT_EQ(terminal.Leftover(), "");

  // Nothing is forced here, so the mode follows from the environment and the replies, and there is
  // nothing to refuse.
  const auto info = platform::terminal::Decide(c.environment, replies, std::nullopt);
  EXPECT_EQ(info.mode, c.expectedMode) << platform::terminal::Describe(info);
  EXPECT_TRUE(info.refusal.empty());
}

INSTANTIATE_TEST_SUITE_P(Terminals, Detect, ::testing::ValuesIn(kTerminals),
                         testing_support::CaseName());

TEST(Detection, KeysTypedAfterTheSentinelAreKept) {
  std::string typed;
  const Replies replies = platform::terminal::ParseReplies("\x1b[4;1R\x1b[?62;4cq\x1b[C", &typed);
  EXPECT_TRUE(replies.answered);
  EXPECT_TRUE(replies.sixel);
  // What follows the closing "c" comes back undecoded: the letter q and the three raw bytes of a
  // right arrow.
  EXPECT_EQ(typed, "q\x1b[C");
}

// TERM is "screen" here, so the refusal has to name tmux without finding that word in TERM.
TEST(Detection, TmuxGetsNoImageProbeAndRefusesAForcedImageMode) {
  const Environment tmux{"screen", "", "", true};
  EXPECT_EQ(platform::terminal::QueryBytes(tmux).find("\x1b_G"), std::string::npos);
  for (ImageMode forced : {ImageMode::Sixel, ImageMode::Kitty}) {
    const auto info = platform::terminal::Decide(tmux, Replies{}, forced);
    EXPECT_EQ(info.mode, ImageMode::Symbols);
    EXPECT_NE(info.refusal.find("tmux"), std::string::npos) << info.refusal;
    EXPECT_EQ(info.refusal.find('\n'), std::string::npos);
  }
  // Forcing symbols is no conflict inside tmux, so it brings no refusal.
  EXPECT_TRUE(platform::terminal::Decide(tmux, Replies{}, ImageMode::Symbols).refusal.empty());
}

TEST(Detection, ColourDepthFromTheEnvironment) {
  using platform::terminal::ColourDepth;
  // Passes no replies at all, so the depth has to come from the environment alone.
  const auto depth = [](Environment environment) {
    return platform::terminal::Decide(environment, std::nullopt, std::nullopt).depth;
  };
  // Either COLORTERM value lifts a plain xterm to true colour; without one, TERM decides.
  EXPECT_EQ(depth({"xterm", "truecolor", "", false}), ColourDepth::TrueColour);
  EXPECT_EQ(depth({"xterm", "24bit", "", false}), ColourDepth::TrueColour);
  EXPECT_EQ(depth({"xterm-256color", "", "", false}), ColourDepth::Colours256);
  EXPECT_EQ(depth({"xterm", "", "", false}), ColourDepth::Colours16);
  EXPECT_EQ(depth({"linux", "", "", false}), ColourDepth::Colours16);
}

}  // namespace
