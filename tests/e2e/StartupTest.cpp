// Start-up of the real binary, headless, in temporary directories: the banner, the presence
// check of cells.001, the failure report, the command line and the dumps.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tests/fixture/CellFileBuilder.h"
#include "tests/support/PngImage.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;

const std::string kBanner = "Quillmere. Dastrow. 01-02-2008.\n";
// Built from kBanner, which therefore has to be defined above it: objects at namespace scope in
// one source file are initialised in the order they are written.
const std::string kMissingFile =
    kBanner + "File cells.001 does not exist.\nPress any key to continue . . . \n";
// The banner, then the report on a line of its own after an empty one.
const std::regex kAccessErrorReport(
    "Quillmere\\. Dastrow\\. 01-02-2008\\.\n"
    "\nPath/File access error in module ORVANTEL at address [0-9A-F]{4}:[0-9A-F]{4}\n");

// With asUnprivileged set, the program runs as a user to whom file permissions apply. Tests that
// use it first hand the directory over with GiveToUnprivileged.
RunResult RunViewer(const TempDir& dir, std::vector<std::string> flags,
                    bool asUnprivileged = false) {
  flags.insert(flags.begin(), CELLVIEW_BINARY);
  RunOptions options;
  options.workingDirectory = dir.Path();
  options.asUnprivileged = asUnprivileged;
  return testing_support::Run(flags, options);
}

// The order in which directory_iterator gives entries is not specified. The tests here expect no
// name or one name; a comparison with two or more would have to sort first.
std::vector<std::string> DirectoryEntries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  return names;
}

// A file of one cell that draws a row of 8 pixels: colours 3 2 1 0 0 1 2 3.
testing_support::Bytes OneCellFile() {
  // Each byte holds four colours of two bits, the leftmost in the high bits, and the right half of
  // the row comes first. 0x1B is 00 01 10 11, colours 0 1 2 3 at x 4 to 7; 0xE4 is 11 10 01 00,
  // colours 3 2 1 0 at x 0 to 3.
  return fixture::CellFileBuilder()
      .Add({.halfWidth = 4, .rowCount = 1, .rows = {0x1B, 0xE4}})
      .Build();
}

std::pair<int, int> PngSize(const fs::path& path) {
  const testing_support::PngImage png = testing_support::ReadPng(path);
  return {png.width, png.height};
}

// --- the missing-file message --------------------------------------------------------------

struct MissingFileCase {
  std::string name;
  // A plain function pointer, so the lambdas in the table cannot capture anything; what they need
  // comes in through dir.
  void (*prepare)(const TempDir& dir);
  bool asUnprivileged;
};
std::ostream& operator<<(std::ostream& os, const MissingFileCase& c) {
  return os << c.name;
}

class MissingFile : public ::testing::TestWithParam<MissingFileCase> {};

TEST_P(MissingFile, PrintsTheTwoLinesAndLeavesNoFile) {
  TempDir dir;
  // The directory has to be in its final state before the program starts, as the presence check is
  // among the first things it does.
  GetParam().prepare(dir);
  const RunResult result =
      RunViewer(dir, {"--headless", "--keys", "Space"}, GetParam().asUnprivileged);
  EXPECT_EQ(result.out, kMissingFile);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 1);
  // For the cases that begin with a cells.001 this shows that the run removed it; for the others,
  // that the run did not create one.
  EXPECT_EQ(DirectoryEntries(dir.Path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Conditions, MissingFile,
    ::testing::Values(MissingFileCase{"Absent", [](const TempDir&) {}, false},
                      MissingFileCase{"Empty",
                                      [](const TempDir& dir) {
                                        testing_support::WriteFile(dir / "cells.001", "");
                                      },
                                      false},
                      MissingFileCase{"EmptyAsUnprivileged",
                                      [](const TempDir& dir) {
                                        testing_support::WriteFile(dir / "cells.001", "");
                                        // The handover comes after the file is written, so that
                                        // the file is already there when ownership changes.
                                        testing_support::GiveToUnprivileged(dir.Path());
                                      },
                                      true},
                      // Testing for the file must not try to create it.
                      MissingFileCase{"AbsentInReadOnlyDirectory",
                                      [](const TempDir& dir) {
                                        testing_support::GiveToUnprivileged(dir.Path());
                                        // 0555 takes the write permission on the directory from
                                        // everyone, so a new file cannot be made in it. Root is
                                        // not held back by these bits, which is why this case runs
                                        // unprivileged. A program that tried to create the file
                                        // would get an access error instead of finding it missing.
                                        fs::permissions(dir.Path(), static_cast<fs::perms>(0555));
                                      },
                                      true}),
    [](const auto& named) { return named.param.name; });

class MissingFileWait : public ::testing::TestWithParam<std::string> {};

// However the wait for a key ends, the message ends the program with status 1.
TEST_P(MissingFileWait, EndsWithStatusOne) {
  TempDir dir;
  std::vector<std::string> flags = {"--headless"};
  // An empty parameter leaves out --keys altogether, which differs from passing an empty list:
  // that is a usage error, covered further down.
  if (!GetParam().empty()) flags.insert(flags.end(), {"--keys", GetParam()});
  const RunResult result = RunViewer(dir, flags);
  EXPECT_EQ(result.out, kMissingFile);
  EXPECT_EQ(result.status, 1);
}

// Among the keys are Esc and Ctrl+C, which might be expected to end the program in another way;
// here they must give the same message and status as the rest.
INSTANTIATE_TEST_SUITE_P(Keys, MissingFileWait,
                         ::testing::Values("Right", "Esc", "M", "none,none,F12", "Ctrl+C", ""),
                         [](const auto& named) {
                           std::string name = named.param.empty() ? "NoKeys" : named.param;
                           // GoogleTest accepts only letters, digits and underscores in a test
                           // name, and no empty one. "none,none,F12" becomes "none_none_F12" and
                           // "Ctrl+C" becomes "Ctrl_C". Two key lists that differ only in
                           // punctuation would get the same name, which is not allowed.
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

TEST(MissingFileScreen, TextDumpShowsTheBannerOnRowOne) {
  TempDir dir;
  const RunResult result = RunViewer(dir, {"--headless", "--dump-text", "screen.txt"});
  // Stops here on another status, since the dump may then not exist to be read.
  ASSERT_EQ(result.status, 1);
  // Pads to the 80 columns of the screen and adds the newline, 81 bytes in all. The text may not
  // be longer than 80: the subtraction is unsigned and would wrap to a huge count.
  auto row = [](const std::string& text) {
    return text + std::string(80 - text.size(), ' ') + "\n";
  };
  std::string expected = row("Quillmere. Dastrow. 01-02-2008.") +
                         row("File cells.001 does not exist.") +
                         row("Press any key to continue . . . ");
  // Rows 4 to 25 are the 22 blank rows that fill the screen up to 25 lines.
  for (int r = 4; r <= 25; ++r) expected += row("");
  EXPECT_EQ(testing_support::ReadText(dir / "screen.txt"), expected);
}

TEST(MissingFileScreen, PngDumpIsTheTextScreen) {
  TempDir dir;
  ASSERT_EQ(RunViewer(dir, {"--headless", "--dump", "screen.png"}).status, 1);
  // 80 columns by 25 rows in 640 by 400 pixels comes to 8 by 16 pixels for each character. The
  // picture screen, tested below, is 320 by 200, so the size tells the two apart.
  EXPECT_EQ(PngSize(dir / "screen.png"), std::make_pair(640, 400));
  EXPECT_EQ(DirectoryEntries(dir.Path()), std::vector<std::string>{"screen.png"});
}

TEST(MissingFileScreen, DumpThatCannotBeWrittenIsReportedAndKeepsTheStatus) {
  TempDir dir;
  const RunResult result = RunViewer(dir, {"--headless", "--dump", "no/such/dir.png"});
  EXPECT_EQ(result.out, kMissingFile);
  // The missing parent directories are not created, and the path is repeated as it was given. The
  // complaint goes to standard error only, so standard output stays the same as without a dump.
  EXPECT_EQ(result.err, "cellview: cannot write no/such/dir.png: No such file or directory\n");
  EXPECT_EQ(result.status, 1);
}

// --- a cells.001 that cannot be tested --------------------------------------------------------

TEST(AccessError, DirectoryNamedLikeTheFileIsReportedAndKept) {
  TempDir dir;
  fs::create_directory(dir / "cells.001");
  // The entry inside makes the directory one that a plain remove would refuse; the last check
  // shows that its content was not deleted either.
  testing_support::WriteFile(dir / "cells.001" / "inside", "x");
  const RunResult result = RunViewer(dir, {"--headless"});
  // regex_match needs the whole output to fit, so the missing-file message or a key prompt after
  // the report would fail. The pattern leaves the address open except for its form, two groups of
  // four hexadecimal digits.
  EXPECT_TRUE(std::regex_match(result.out, kAccessErrorReport)) << result.out;
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(fs::exists(dir / "cells.001" / "inside"));
}

// The parameter tells whether the program runs as the unprivileged user.
class ReadOnlyEmptyFile : public ::testing::TestWithParam<bool> {};

// The clear owner-write bit is the read-only attribute for every user, root included.
TEST_P(ReadOnlyEmptyFile, IsReportedAndKept) {
  const bool asUnprivileged = GetParam();
  TempDir dir;
  testing_support::WriteFile(dir / "cells.001", "");
  if (asUnprivileged) testing_support::GiveToUnprivileged(dir.Path());
  // This mode is the only difference in preparation from the writable files of the MissingFile
  // cases, which are removed and reported as missing. It is set last, because a file without write
  // permission can no longer be written by an ordinary user.
  fs::permissions(dir / "cells.001", static_cast<fs::perms>(0444));
  const RunResult result = RunViewer(dir, {"--headless", "--keys", "Space"}, asUnprivileged);
  EXPECT_TRUE(std::regex_match(result.out, kAccessErrorReport)) << result.out;
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(fs::exists(dir / "cells.001"));
}

// Bool() gives false and true; false, named Owner, runs the program without switching to the
// unprivileged user.
INSTANTIATE_TEST_SUITE_P(Users, ReadOnlyEmptyFile, ::testing::Bool(),
                         [](const auto& named) { return named.param ? "Unprivileged" : "Owner"; });

// --- a cells.001 with content ------------------------------------------------------------

TEST(PresentFile, AnyContentGoesOnPastThePresenceCheck) {
  TempDir dir;
  testing_support::WriteFile(dir / "cells.001", "x");
  const RunResult result = RunViewer(dir, {"--headless", "--keys", "Esc"});
  // Only the start of the output and the absence of the message are checked. How the program deals
  // with a single byte that is no proper cell file is left open, so the status is not tested.
  EXPECT_EQ(result.out.rfind(kBanner, 0), 0u) << result.out;
  EXPECT_EQ(result.out.find("does not exist"), std::string::npos) << result.out;
  EXPECT_TRUE(fs::exists(dir / "cells.001"));
}

TEST(PresentFile, EscAfterThePictureEndsWithStatusZeroAndTheFileUntouched) {
  TempDir dir;
  const testing_support::Bytes cells = OneCellFile();
  testing_support::WriteFile(dir / "cells.001", cells);
  const RunResult result = RunViewer(dir, {"--headless", "--keys", "Esc", "--dump", "picture.png"});
  // The banner is all that is echoed: a run that shows a picture and is ended by Esc adds no line
  // of its own.
  EXPECT_EQ(result.out, kBanner);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(testing_support::ReadFile(dir / "cells.001"), cells);
  // The dump is the screen as last seen: the picture, before the text mode comes back.
  EXPECT_EQ(PngSize(dir / "picture.png"), std::make_pair(320, 200));
}

// --- the command line ------------------------------------------------------------------------

struct UsageCase {
  std::string name;
  std::vector<std::string> flags;
};
std::ostream& operator<<(std::ostream& os, const UsageCase& c) {
  return os << c.name;
}

class UsageError : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageError, ExitsWithStatusTwoBeforeTheViewerRuns) {
  TempDir dir;
  const testing_support::Bytes cells = OneCellFile();
  // A valid cells.001 is in place so that a viewer that did start would have something to show,
  // and so that the two cases which aim a dump at it have a file to overwrite.
  testing_support::WriteFile(dir / "cells.001", cells);
  const RunResult result = RunViewer(dir, GetParam().flags);
  EXPECT_EQ(result.status, 2);
  // Without even the banner on standard output, the command line was refused before the viewer
  // printed anything.
  EXPECT_EQ(result.out, "");
  // Only the prefix is compared here; the exact wording of many usage errors is tested in
  // CommandLineTest.cpp.
  EXPECT_EQ(result.err.rfind("cellview: ", 0), 0u) << result.err;
  EXPECT_EQ(testing_support::ReadFile(dir / "cells.001"), cells);
}

// Scales 0 and 17 lie just outside the accepted 1 to 16. "Esc,Fx" shows that one good key does not
// save a list with a bad one, and "./cells.001" that another spelling of the path is still
// recognised as the cell file.
INSTANTIATE_TEST_SUITE_P(
    Flags, UsageError,
    ::testing::Values(UsageCase{"UnknownFlag", {"--bogus"}}, UsageCase{"Argument", {"cells.001"}},
                      UsageCase{"KeysWithoutHeadless", {"--keys", "Esc"}},
                      UsageCase{"DumpWithoutHeadless", {"--dump", "x.png"}},
                      UsageCase{"DumpTextWithoutHeadless", {"--dump-text", "x.txt"}},
                      UsageCase{"KeysWithoutList", {"--headless", "--keys"}},
                      UsageCase{"UnknownKey", {"--headless", "--keys", "Esc,Fx"}},
                      UsageCase{"EmptyKeyList", {"--headless", "--keys", ""}},
                      UsageCase{"ScaleZero", {"--scale", "0"}},
                      UsageCase{"ScaleSeventeen", {"--scale", "17"}},
                      UsageCase{"ScaleNotANumber", {"--scale", "big"}},
                      UsageCase{"WindowFlagWhenHeadless", {"--headless", "--fullscreen"}},
                      UsageCase{"HeadlessAndTerminal", {"--headless", "--terminal"}},
                      UsageCase{"DumpOverTheCellFile", {"--headless", "--dump", "cells.001"}},
                      UsageCase{"DumpTextOverTheCellFile",
                                {"--headless", "--dump-text", "./cells.001"}}),
    [](const auto& named) { return named.param.name; });

// This relies on the test run giving the program neither input nor output on a terminal; the
// message names both.
TEST(CommandLine, TerminalWithoutATerminalEndsWithOneLine) {
  TempDir dir;
  const RunResult result = RunViewer(dir, {"--terminal"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err,
            "cellview: standard input and standard output are not terminals: the terminal "
            "frontend needs standard input and standard output on one (--headless runs without "
            "one)\n");
  EXPECT_EQ(result.out, "");
}

TEST(CommandLine, HelpNamesTheFlagsAndSucceeds) {
  TempDir dir;
  const RunResult result = RunViewer(dir, {"--help"});
  EXPECT_EQ(result.status, 0);
  // Only the presence of each name is looked for, the terminal flags included; the form of the
  // option lines is checked in CommandLineTest.cpp.
  for (const char* flag : {"--headless", "--terminal", "--terminal-mode", "--terminal-info",
                           "--keys", "--dump", "--dump-text", "--scale"})
    EXPECT_NE(result.out.find(flag), std::string::npos) << flag;
  EXPECT_EQ(DirectoryEntries(dir.Path()), std::vector<std::string>{});
}

}  // namespace
