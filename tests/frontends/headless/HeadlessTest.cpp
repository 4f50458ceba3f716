// The headless frontend: --keys names, the echo, the PNG and text dumps of the final screen.
#include <gtest/gtest.h>
#include <png.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "frontends/headless/HeadlessFrontend.h"
#include "frontends/screenpng/ScreenPng.h"
#include "process/Signals.h"
#include "tests/support/PngImage.h"
#include "tests/support/TestSupport.h"

namespace {

using headless::HeadlessFrontend;
using headless::HeadlessOptions;
using platform::KeyBuffer;
using platform::KeyText;
using platform::PollResult;
using platform::Screen;
using platform::ScreenMode;
using testing_support::TempDir;

// Follows a headless run from its key list to its final dumps. ParseKeyList turns the
// comma-separated names into KeyText items, and HeadlessFrontend moves one item per Poll into a
// KeyBuffer until both list and buffer are used up, a quit signal came or the echo failed. Text
// printed on the way goes through a TextOutput, and Finish writes the last Screen as PNG and as
// text. Failures are made with real system means: a directory that does not exist, /dev/full and
// raised signals.
constexpr std::chrono::milliseconds kNoWait{0};

// A gtest case name for a key name: letters and digits kept, everything else spelled out.
std::string CaseName(const std::string& name) {
  // gtest refuses an empty case name, and the list of bad key lists has an empty string among its
  // inputs.
  if (name.empty()) return "Empty";
  std::string caseName;
  // Taken as unsigned char because std::isalnum is undefined for negative values other than EOF.
  // It also keeps the spelled-out number positive: "Ctrl+1" becomes "CtrlPlus1" and ",," becomes
  // "Char44Char44". Two inputs must not end up with the same name, since gtest wants them unique
  // within a suite.
  for (unsigned char c : name) {
    if (std::isalnum(c))
      caseName += static_cast<char>(c);
    else if (c == '+')
      caseName += "Plus";
    else
      caseName += "Char" + std::to_string(c);
  }
  return caseName;
}

// --- key names ---------------------------------------------------------------------------

struct KeyNameCase {
  std::string name;
  KeyText key;
};
// gtest prints the parameter of a failing case with this; without it the report would show raw
// bytes.
std::ostream& operator<<(std::ostream& os, const KeyNameCase& c) {
  return os << c.name;
}

class KeyName : public ::testing::TestWithParam<KeyNameCase> {};

TEST_P(KeyName, ParsesToItsKeyText) {
  const auto keys = headless::ParseKeyList(GetParam().name);
  ASSERT_TRUE(keys) << keys.error;
  // The list must hold exactly one item, even for "none" and "Ctrl+Break": those give one empty
  // KeyText, not an empty list, so they still take up a poll.
  EXPECT_EQ(*keys, std::vector<KeyText>{GetParam().key});
}

// Keys without a character of their own are two bytes, a NUL and then the scan code: Right is NUL
// and 'M' (77), F1 is NUL and 59. The bytes are given one by one because a C string would end at
// the NUL. F11 and F12 (133 and 134) do not fit a signed char, hence the cast.
KeyText Extended(int scanCode) {
  return KeyText{'\0', static_cast<char>(scanCode)};
}

INSTANTIATE_TEST_SUITE_P(
    Names, KeyName,
    ::testing::Values(KeyNameCase{"Right", Extended('M')}, KeyNameCase{"Left", Extended('K')},
                      KeyNameCase{"Up", Extended('H')}, KeyNameCase{"Down", Extended('P')},
                      KeyNameCase{"Home", Extended('G')}, KeyNameCase{"End", Extended('O')},
                      KeyNameCase{"PgUp", Extended('I')}, KeyNameCase{"PgDn", Extended('Q')},
                      KeyNameCase{"Ins", Extended('R')}, KeyNameCase{"Del", Extended('S')},
                      KeyNameCase{"F1", Extended(59)}, KeyNameCase{"F10", Extended(68)},
                      KeyNameCase{"F11", Extended(133)}, KeyNameCase{"F12", Extended(134)},
                      KeyNameCase{"Esc", "\x1b"}, KeyNameCase{"Enter", "\r"},
                      KeyNameCase{"Tab", "\t"}, KeyNameCase{"Backspace", "\b"},
                      KeyNameCase{"Space", " "}, KeyNameCase{"Comma", ","},
                      KeyNameCase{"Ctrl+A", "\x01"}, KeyNameCase{"Ctrl+C", "\x03"},
                      KeyNameCase{"Ctrl+Z", "\x1a"},
                      // Ctrl+Break never reaches the program: a poll that finds no key.
                      KeyNameCase{"Ctrl+Break", ""}, KeyNameCase{"none", ""}, KeyNameCase{"M", "M"},
                      KeyNameCase{"m", "m"}, KeyNameCase{"F", "F"}, KeyNameCase{"7", "7"},
                      KeyNameCase{"!", "!"}, KeyNameCase{"~", "~"}),
    [](const auto& named) { return CaseName(named.param.name); });

struct BadListCase {
  std::string list;
  // Only a fragment of the message, so its other wording can change without breaking the cases.
  std::string errorMentions;  // what the message must name
};
std::ostream& operator<<(std::ostream& os, const BadListCase& c) {
  return os << c.list;
}

class BadKeyList : public ::testing::TestWithParam<BadListCase> {};

TEST_P(BadKeyList, IsRejectedNamingTheBadItem) {
  const auto keys = headless::ParseKeyList(GetParam().list);
  EXPECT_FALSE(keys);
  EXPECT_NE(keys.error.find(GetParam().errorMentions), std::string::npos) << keys.error;
}

// Items are counted from 1, and a comma at the end opens one more: "Right," is "Right" and an
// empty item 2. Spaces are not trimmed, so " Right" is quoted with its blank. Names are
// case-sensitive, function keys run from F1 to F12, and an item of several characters that is no
// known name is refused, not split into single keys.
INSTANTIATE_TEST_SUITE_P(
    Lists, BadKeyList,
    ::testing::Values(BadListCase{"", "empty key name at item 1"},
                      BadListCase{",,", "empty key name at item 1"},
                      BadListCase{"Right,", "empty key name at item 2"},
                      BadListCase{"Right,,Left", "empty key name at item 2"},
                      BadListCase{"Ctrl+1", "\"Ctrl+1\""}, BadListCase{"Ctrl+a", "\"Ctrl+a\""},
                      BadListCase{"Fx", "\"Fx\""}, BadListCase{"F0", "\"F0\""},
                      BadListCase{"F13", "\"F13\""}, BadListCase{"right", "\"right\""},
                      BadListCase{"Esc,MM,Esc", "\"MM\""}, BadListCase{"Esc, Right", "\" Right\""},
                      BadListCase{"\x7f", "\"\x7f\""}),
    [](const auto& named) { return CaseName(named.param.list); });

TEST(KeyList, KeepsTheOrderOfItsNames) {
  // "none" keeps its place as an empty item between its neighbours, and a comma has to be written
  // as "Comma" because the character itself separates items.
  EXPECT_EQ(headless::ParseKeyList("Right,none,M,Comma,Esc").value,
            (std::vector<KeyText>{Extended('M'), "", "M", ",", "\x1b"}));
}

// --- polling and echo ----------------------------------------------------------------------

// Standard output as a memory buffer, to see what the echo has flushed so far.
struct CapturedStream {
  char* data = nullptr;
  std::size_t size = 0;
  // Must stay below `data` and `size`: members are initialised in the order they are declared, and
  // open_memstream keeps the addresses of those two and stores into them. Declared first, its
  // results could be overwritten by their initialisers.
  std::FILE* file = open_memstream(&data, &size);
  ~CapturedStream() {
    // The stream is closed before the buffer is freed, since fclose still writes to the buffer and
    // may move it. The buffer then belongs to the caller, so it is released here.
    std::fclose(file);
    std::free(data);
  }
  // The stream brings `data` and `size` up to date only at fflush or fclose, so bytes still held
  // in its buffer do not count as written. The length is passed along because the echo may contain
  // NULs.
  std::string Flushed() const { return std::string(data, size); }
};

TEST(HeadlessPoll, FeedsOneKeyPerPollThenQuitsOnceTheBufferIsEmpty) {
  HeadlessFrontend frontend(HeadlessOptions{.keys = {"a", "", "b"}});
  KeyBuffer keys;
  EXPECT_EQ(frontend.Poll(keys, kNoWait), PollResult::Continue);
  EXPECT_EQ(frontend.Poll(keys, kNoWait), PollResult::Continue);  // "none": nothing pushed
  // Two polls, one key: the first pushed "a", the second used up the empty item.
  EXPECT_EQ(keys.Size(), 1u);
  EXPECT_EQ(frontend.Poll(keys, kNoWait), PollResult::Continue);
  // The list is used up, but keys still wait to be read.
  EXPECT_EQ(frontend.Poll(keys, kNoWait), PollResult::Continue);
  EXPECT_EQ(keys.Pop(), "a");
  EXPECT_EQ(keys.Pop(), "b");
  // Quit needs both an exhausted list and an empty buffer. The fourth poll had no item left to
  // push but went on, as "a" and "b" were still unread.
  EXPECT_EQ(frontend.Poll(keys, kNoWait), PollResult::Quit);
  EXPECT_FALSE(frontend.Interactive());
}

TEST(HeadlessPoll, EmptyListQuitsAtTheFirstPoll) {
  HeadlessFrontend frontend(HeadlessOptions{});
  KeyBuffer keys;
  EXPECT_EQ(frontend.Poll(keys, kNoWait), PollResult::Quit);
}

// Exit status 0 when polls go on before `signal` and quit after it, keys left or not.
int PollAcross(int signal) {
  // Has to come before the raise: by default SIGTERM and SIGHUP kill the process, and the child
  // would end by a signal instead of with an exit status.
  process::InstallQuitSignals();
  // Two keys, so that "b" is still in the list and "a" unread at the second poll. Only the signal
  // can then explain a Quit.
  HeadlessFrontend frontend(HeadlessOptions{.keys = {"a", "b"}});
  KeyBuffer keys;
  const bool before = frontend.Poll(keys, kNoWait) == PollResult::Continue;
  // raise() returns only after the handler has run, so the next poll already sees the signal and
  // no waiting is needed.
  std::raise(signal);
  const bool after = frontend.Poll(keys, kNoWait) == PollResult::Quit;
  return before && after ? 0 : 1;
}

class QuitSignal : public ::testing::TestWithParam<int> {};

// In a child process, since the flag stays set for the rest of the process.
TEST_P(QuitSignal, EndsThePollsThoughKeysRemain) {
  // The statement runs in the child alone. ExitedWithCode(0) also fails if the child is killed by
  // the signal.
  EXPECT_EXIT(std::exit(PollAcross(GetParam())), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitSignal, ::testing::Values(SIGTERM, SIGHUP),
                         [](const auto& named) {
                           return named.param == SIGTERM ? "Term" : "Hangup";
                         });

TEST(HeadlessEcho, WritesThePrintedBytesInOrderByTheNextPoll) {
  // Declared before the echo and the frontend so that it is destroyed after them; its destructor
  // closes the stream they write to.
  CapturedStream out;
  process::TextOutput echo(out.file);
  HeadlessFrontend frontend(HeadlessOptions{.keys = {"x"}}, echo);
  frontend.TextPrinted("Quillmere.", 1, 1);
  frontend.LineEnded(2, false, false);
  frontend.TextPrinted(std::string("\xdb\x00z", 3), 2, 1);  // bytes as printed, NUL too
  frontend.LineEnded(3, false, true);  // a wrap is no line end of the program's
  KeyBuffer keys;
  frontend.Poll(keys, kNoWait);
  // The length 14 is 10 bytes of text, the line end and three raw bytes. It is spelled out because
  // the NUL would cut a plain literal short. The wrap has added nothing.
  EXPECT_EQ(out.Flushed(), std::string("Quillmere.\n\xdb\x00z", 14));
  frontend.LineEnded(4, false, false);
  frontend.TextPrinted("Path/File access error", 4, 1);
  frontend.LineEnded(5, false, false);
  frontend.Report("\nPath/File access error\n");  // already echoed: not written twice
  frontend.Finish(Screen{});
  // 38 is the 14 bytes from before, a line end, 22 bytes of message and its line end. No poll came
  // in between, so Finish has to flush what was printed since the last one.
  EXPECT_EQ(out.Flushed(), std::string("Quillmere.\n\xdb\x00z\nPath/File access error\n", 38));
}

// Nobody reads the rest of a run whose echo cannot be written: it ends at the next poll,
// keeping the reason for the exit status.
TEST(HeadlessEcho, AFailedWriteEndsTheRunAtTheNextPoll) {
  // On Linux this device opens normally and fails each write with ENOSPC, so the error appears
  // only when buffered text is flushed.
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  {
    // The inner block ends the echo and the frontend before their stream is closed below.
    process::TextOutput echo(full);
    HeadlessFrontend frontend(HeadlessOptions{.keys = {"a", "b"}}, echo);
    frontend.TextPrinted("Quillmere.", 1, 1);
    KeyBuffer keys;
    EXPECT_EQ(frontend.Poll(keys, kNoWait), PollResult::Quit);
    // The failing poll must not hand out a key either: the program would act on it in a run that
    // is already over.
    EXPECT_TRUE(keys.Empty());
    EXPECT_EQ(echo.Error(), ENOSPC);
    EXPECT_FALSE(echo.ReaderGone());
  }
  std::fclose(full);
}

// --- dumps ---------------------------------------------------------------------------------

using testing_support::ReadPng;

Screen ScreenIn(ScreenMode mode) {
  Screen screen;
  screen.SetMode(mode);
  return screen;
}

TEST(PngDump, GraphicsScreenIs320By200InTheFourColours) {
  TempDir dir;
  Screen screen = ScreenIn(ScreenMode::Graphics);
  // Coordinates start at 0, so x ends at 319 and y at 199. Points at or next to three corners,
  // each in another colour, show up swapped axes, a shifted row or colours out of order.
  screen.SetPixel(1, 0, 1);
  screen.SetPixel(319, 0, 2);
  screen.SetPixel(0, 199, 3);
  ASSERT_TRUE(screenpng::WritePng(screen, dir / "g.png"));

  const testing_support::PngImage png = ReadPng(dir / "g.png");
  ASSERT_EQ(png.width, 320);
  ASSERT_EQ(png.height, 200);
  EXPECT_EQ(png.At(0, 0), "000000");
  EXPECT_EQ(png.At(1, 0), "55FFFF");
  EXPECT_EQ(png.At(319, 0), "FF55FF");
  EXPECT_EQ(png.At(0, 199), "FFFFFF");
  EXPECT_EQ(png.At(318, 199), "000000");
}

TEST(PngDump, TextScreenIs640By400LightGreyOnBlack) {
  TempDir dir;
  Screen screen = ScreenIn(ScreenMode::Text);
  screen.SetPixel(639, 399, 1);
  ASSERT_TRUE(screenpng::WritePng(screen, dir / "t.png"));

  const testing_support::PngImage png = ReadPng(dir / "t.png");
  ASSERT_EQ(png.width, 640);
  ASSERT_EQ(png.height, 400);
  // Text mode has a single foreground colour: pixel value 1 is light grey here, while in graphics
  // mode it is cyan.
  EXPECT_EQ(png.At(639, 399), "AAAAAA");
  EXPECT_EQ(png.At(638, 399), "000000");
}

TEST(PngDump, ReplacesAnExistingFile) {
  TempDir dir;
  // The old content is no PNG, so reading an image back proves that it was replaced.
  testing_support::WriteFile(dir / "old.png", std::string(100000, 'x'));
  ASSERT_TRUE(screenpng::WritePng(ScreenIn(ScreenMode::Graphics), dir / "old.png"));
  EXPECT_EQ(ReadPng(dir / "old.png").width, 320);
}

TEST(PngDump, UnwritablePathFailsWithTheReason) {
  TempDir dir;
  const auto written = screenpng::WritePng(Screen{}, dir / "missing" / "x.png");
  EXPECT_FALSE(written);
  EXPECT_EQ(written.error, "No such file or directory");
  EXPECT_EQ(written.systemError, ENOENT);
}

// A full disk shows only when the buffered bytes are flushed; the reason must survive that.
TEST(Dumps, FullDiskFailsWithTheReason) {
  // Both writers have the same signature, which is what lets the braced list deduce one function
  // pointer type.
  for (auto write : {screenpng::WritePng, headless::WriteTextDump}) {
    const auto written = write(Screen{}, "/dev/full");
    EXPECT_FALSE(written);
    EXPECT_EQ(written.error, "No space left on device");
    EXPECT_EQ(written.systemError, ENOSPC);
  }
}

struct TextDumpCase {
  ScreenMode mode;
  int columns;
};
std::ostream& operator<<(std::ostream& os, const TextDumpCase& c) {
  return os << c.columns;
}

class TextDump : public ::testing::TestWithParam<TextDumpCase> {};

TEST_P(TextDump, HasEveryRowAtItsFullWidth) {
  const int columns = GetParam().columns;
  TempDir dir;
  Screen screen = ScreenIn(GetParam().mode);
  screen.PutChar(1, 1, 'A');
  // Rows and columns count from 1 here, unlike pixels, so this is the last cell of the screen.
  screen.PutChar(25, columns, 'Z');
  ASSERT_TRUE(headless::WriteTextDump(screen, dir / "screen.txt"));

  std::string expected;
  // Blanks at the end of a row are kept: with 80 columns this is 'A', 79 spaces and a line end.
  // The whole dump is 25 lines of 81 bytes, or of 41 with 40 columns.
  expected += "A" + std::string(columns - 1, ' ') + "\n";
  for (int row = 2; row <= 24; ++row) expected += std::string(columns, ' ') + "\n";
  expected += std::string(columns - 1, ' ') + "Z\n";
  EXPECT_EQ(testing_support::ReadText(dir / "screen.txt"), expected);
}

INSTANTIATE_TEST_SUITE_P(Modes, TextDump,
                         ::testing::Values(TextDumpCase{ScreenMode::Text, 80},
                                           TextDumpCase{ScreenMode::Graphics, 40}),
                         [](const auto& named) {
                           return named.param.mode == ScreenMode::Text ? "Text" : "Graphics";
                         });

TEST(HeadlessFinish, WritesBothDumpsOfTheLastScreen) {
  TempDir dir;
  HeadlessFrontend frontend(
      HeadlessOptions{.dumpPng = dir / "last.png", .dumpText = dir / "last.txt"});
  Screen screen = ScreenIn(ScreenMode::Graphics);
  screen.PutChar(1, 1, '3');
  frontend.Finish(screen);
  EXPECT_TRUE(frontend.DumpsWritten());
  EXPECT_EQ(ReadPng(dir / "last.png").width, 320);
  EXPECT_EQ(testing_support::ReadText(dir / "last.txt").substr(0, 2), "3 ");
}

TEST(HeadlessFinish, DumpThatCannotBeWrittenIsReportedAndTheOtherStillWritten) {
  TempDir dir;
  CapturedStream out, err;
  // The directory is not created, so the PNG cannot be opened, while the text dump beside it can.
  const auto badPath = dir / "missing" / "last.png";
  process::TextOutput echo(out.file);
  HeadlessFrontend frontend(HeadlessOptions{.dumpPng = badPath, .dumpText = dir / "last.txt"}, echo,
                            err.file);
  frontend.Finish(Screen{});
  EXPECT_FALSE(frontend.DumpsWritten());
  EXPECT_EQ(err.Flushed(),
            "cellview: cannot write " + badPath.string() + ": No such file or directory\n");
  EXPECT_TRUE(std::filesystem::exists(dir / "last.txt"));
}

}  // namespace
