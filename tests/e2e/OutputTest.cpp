// Standard output of the real binary when it cannot be written: a full disk ends with one
// line on standard error and status 1; a reader that stops early ends the program quietly.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/fixture/CellFileBuilder.h"
#include "tests/support/TestSupport.h"

namespace {

using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;

// The last part is the system's text for ENOSPC, the error that a write to /dev/full gives on
// Linux.
const std::string kFullDisk =
    "cellview: cannot write to standard output: No space left on device\n";

// What stands under the name cells.001 when the program starts: nothing, a file with one small
// cell, or a directory.
enum class CellFile { Absent, OneCell, Directory };

// Runs the binary in a directory of its own that is deleted on return. Only the RunResult
// survives, so output that a test wants to read afterwards has to go to a path outside it. A
// workingDirectory set by the caller is overwritten.
testing_support::RunResult RunIn(CellFile cellFile, std::vector<std::string> flags,
                                 RunOptions options) {
  TempDir dir;
  // Half width 4 makes a row of 8 pixels at two bits each, so the single row needs exactly the two
  // bytes given.
  if (cellFile == CellFile::OneCell)
    testing_support::WriteFile(
        dir / "cells.001",
        fixture::CellFileBuilder().Add({.halfWidth = 4, .rowCount = 1, .rows = {1, 2}}).Build());
  if (cellFile == CellFile::Directory) std::filesystem::create_directory(dir / "cells.001");
  flags.insert(flags.begin(), CELLVIEW_BINARY);
  options.workingDirectory = dir.Path();
  return testing_support::Run(flags, options);
}

struct FullDiskCase {
  const char* name;
  CellFile cellFile;
  std::vector<std::string> flags;
};

std::ostream& operator<<(std::ostream& os, const FullDiskCase& c) {
  return os << c.name;
}

class FullDisk : public ::testing::TestWithParam<FullDiskCase> {};

TEST_P(FullDisk, EndsWithOneLineAndStatus1) {
  const RunResult result =
      RunIn(GetParam().cellFile, GetParam().flags, RunOptions{.outputFile = "/dev/full"});
  // Checked first, because the status and the messages of a run that was cut off say little about
  // how the program ends.
  EXPECT_FALSE(result.timedOut);
  // An exact match, so a program that reports the failed write twice, or adds another message,
  // fails as well.
  EXPECT_EQ(result.err, kFullDisk);
  // The status is 1 also for runs that end with 0 when their output can be written, such as --help
  // and --version.
  EXPECT_EQ(result.status, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Writers, FullDisk,
    ::testing::Values(FullDiskCase{"EchoOfAViewerThatEndsWell",
                                   CellFile::OneCell,
                                   {"--headless", "--keys", "Esc"}},
                      FullDiskCase{"EchoOfTheMissingFileMessage", CellFile::Absent, {"--headless"}},
                      FullDiskCase{"EchoOfAFailureReport", CellFile::Directory, {"--headless"}},
                      FullDiskCase{"TextDumpToStandardOutput",
                                   CellFile::OneCell,
                                   {"--headless", "--keys", "Esc", "--dump-text", "/dev/stdout"}},
                      FullDiskCase{"Help", CellFile::Absent, {"--help"}},
                      FullDiskCase{"Version", CellFile::Absent, {"--version"}},
                      FullDiskCase{"List", CellFile::OneCell, {"--list"}},
                      FullDiskCase{"ListJson", CellFile::OneCell, {"--list", "--json"}}),
    testing_support::CaseName());

// bytesRead is how much the reader takes before it goes away; 0 means that it takes nothing.
struct ReaderGoneCase {
  const char* name;
  std::size_t bytesRead;
  bool ignoreBrokenPipe;
  std::vector<std::string> flags;
};

std::ostream& operator<<(std::ostream& os, const ReaderGoneCase& c) {
  return os << c.name;
}

class ReaderGone : public ::testing::TestWithParam<ReaderGoneCase> {};

// With SIGPIPE at its default the signal ends the program, as it ends `yes | head`; with it
// ignored the program sees the broken pipe and ends on its own, saying nothing.
TEST_P(ReaderGone, EndsQuietly) {
  const ReaderGoneCase& c = GetParam();
  const RunResult result =
      RunIn(CellFile::OneCell, c.flags,
            RunOptions{.outputLimit = c.bytesRead, .ignoreBrokenPipe = c.ignoreBrokenPipe});
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.err, "");
  // With the signal ignored the result is certain. With the default action two endings are right:
  // bytes that reach the pipe before the reader closes it raise no signal, so the program may
  // finish with 0; otherwise SIGPIPE, 13 on Linux, gives 128 + 13 = 141.
  if (c.ignoreBrokenPipe)
    EXPECT_EQ(result.status, 0);
  else
    EXPECT_TRUE(result.status == 0 || result.status == 128 + SIGPIPE) << result.status;
  // Three bytes read must be "Qui". The literal has ten characters, so a case may not ask for more
  // than 10, and a case that does not print the banner, such as --help, has to keep bytesRead at
  // 0.
  EXPECT_EQ(result.out, std::string("Quillmere.").substr(0, c.bytesRead));
}

// The dump to /dev/stdout gives these runs a second writer on standard output besides the echo.
const std::vector<std::string> kManyKeys = {
    "--headless", "--keys", "Right,Left,Right,Left,Right,Left,Esc", "--dump-text", "/dev/stdout"};

INSTANTIATE_TEST_SUITE_P(
    Readers, ReaderGone,
    ::testing::Values(ReaderGoneCase{"GoneBeforeTheFirstWrite", 0, false, kManyKeys},
                      ReaderGoneCase{"GoneBeforeTheFirstWriteSignalIgnored", 0, true, kManyKeys},
                      ReaderGoneCase{"AfterThreeBytes", 3, false, kManyKeys},
                      ReaderGoneCase{"AfterThreeBytesSignalIgnored", 3, true, kManyKeys},
                      ReaderGoneCase{"HelpSignalIgnored", 0, true, {"--help"}}),
    testing_support::CaseName());

// Standard output redirected to a file: the text dump comes after the echo, not over it.
TEST(TextDumpToStandardOutput, FollowsTheEchoInARedirectedFile) {
  // A directory apart from the one RunIn makes, since that one is gone before the file is read. On
  // Linux, opening /dev/stdout for a regular file gives a new file position at 0, so a dump
  // written that way without care would land on top of the echo.
  TempDir outputs;
  const RunResult result = RunIn(CellFile::Absent, {"--headless", "--dump-text", "/dev/stdout"},
                                 RunOptions{.outputFile = outputs / "out.txt"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "");
  const std::string out = testing_support::ReadText(outputs / "out.txt");
  const std::string echo =
      "Quillmere. Dastrow. 01-02-2008.\nFile cells.001 does not exist.\n"
      "Press any key to continue . . . \n";
  // ASSERT rather than EXPECT: if the output were shorter than the echo, the substr from
  // echo.size() below would throw.
  ASSERT_EQ(out.substr(0, echo.size()), echo);
  // The dump is 25 rows of 80 characters and a newline, 25 * 81 = 2025 bytes. With the 96 bytes of
  // the echo the file has 2121.
  EXPECT_EQ(out.size(), echo.size() + 25 * 81);
  // The banner without its newline is 31 characters, and it opens the first row of the dump.
  EXPECT_EQ(out.substr(echo.size(), 31), "Quillmere. Dastrow. 01-02-2008.");
}

}  // namespace
