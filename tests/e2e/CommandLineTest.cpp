// The real binary's --help, --version and usage errors: what they print, on which stream,
// and the status, with nothing touched in the working directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "programs/cli/ProgramInfo.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunResult;
using testing_support::TempDir;

// The path of the binary goes in front of the flags, which come by value for that reason. The run
// starts in the caller's temporary directory, and the caller keeps that directory alive until its
// checks are done, so that IsEmpty can tell whether the program left anything there.
RunResult RunViewer(const TempDir& dir, std::vector<std::string> flags) {
  flags.insert(flags.begin(), CELLVIEW_BINARY);
  testing_support::RunOptions options;
  options.workingDirectory = dir.Path();
  return testing_support::Run(flags, options);
}

// A default-made directory_iterator is the end iterator, and one opened on a directory without
// entries compares equal to it; "." and ".." do not count as entries. A directory that cannot be
// opened throws, which fails the test.
bool IsEmpty(const fs::path& dir) {
  return fs::directory_iterator(dir) == fs::directory_iterator();
}

TEST(Version, PrintsTheNameAndTheProjectVersion) {
  TempDir dir;
  const RunResult result = RunViewer(dir, {"--version"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "cellview " + std::string(cli::kVersion) + "\n");
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(IsEmpty(dir.Path()));
}

// Usage line first, then one line per option, each with its description, then an example.
TEST(Help, IsShortAndInTheUsualForm) {
  TempDir dir;
  const RunResult result = RunViewer(dir, {"--help"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(IsEmpty(dir.Path()));

  std::istringstream lines(result.out);
  std::string line;
  std::vector<std::string> optionLines;
  bool usage = false, example = false;
  while (std::getline(lines, line)) {
    EXPECT_LE(line.size(), 100u) << line;
    // rfind with position 0 can match only at the start of the line, so this is a prefix test that
    // does not search the rest.
    if (line.rfind("Usage: cellview ", 0) == 0) usage = true;
    if (line.rfind("  -", 0) == 0) optionLines.push_back(line);
    // The inner getline takes the line after the heading, so the example itself does not pass
    // through the checks above. With nothing after the heading the read fails and example ends up
    // false.
    if (line == "Example:")
      example = std::getline(lines, line) && line.find("cellview") != std::string::npos;
  }
  EXPECT_TRUE(usage) << result.out;
  EXPECT_TRUE(example) << result.out;
  for (const std::string flag :
       {"--help", "--version", "--headless", "--keys LIST", "--dump FILE.png", "--dump-text FILE",
        "--scale N", "--fullscreen", "--square-pixels"}) {
    int found = 0;
    for (const std::string& optionLine : optionLines) {
      // The added space makes the flag end where the text ends. For "  --dump FILE.png  Writes it"
      // the match is at 2, the flag is 15 long, and the search for a description starts at 17.
      const std::size_t at = optionLine.find(flag + " ");
      // The flag, then its description on the same line.
      if (at != std::string::npos &&
          optionLine.find_first_not_of(' ', at + flag.size()) != std::string::npos)
        ++found;
    }
    // Exactly one line may match. A description that names another flag with text after it counts
    // for that flag too, so such wording in the help makes this fail.
    EXPECT_EQ(found, 1) << flag << "\n" << result.out;
  }
}

struct UsageCase {
  std::string name;
  std::vector<std::string> flags;
  std::string firstLine;
};
// GoogleTest prints a failing parameter with this operator. It is found through the argument's
// type, so it has to stay in the namespace of UsageCase.
std::ostream& operator<<(std::ostream& os, const UsageCase& c) {
  return os << c.name;
}

class UsageError : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageError, SaysWhatIsWrongAndPointsToHelp) {
  TempDir dir;
  const RunResult result = RunViewer(dir, GetParam().flags);
  EXPECT_EQ(result.status, cli::kUsageStatus);
  EXPECT_EQ(result.out, "");
  // The whole of standard error is compared, so a third line or a missing newline fails. A case
  // gives its first line without the newline, which is added here.
  EXPECT_EQ(result.err, GetParam().firstLine + "\nRun 'cellview --help' for usage.\n");
  EXPECT_TRUE(IsEmpty(dir.Path()));
}

// The --cell cases separate two answers: -1 is a number outside the range, while abc and 2.5 are
// refused as numbers. The files named here, sheet.png and x.log, are not created by the test, and
// the check for an empty directory also shows that the program did not create them.
INSTANTIATE_TEST_SUITE_P(
    Flags, UsageError,
    ::testing::Values(
        UsageCase{"UnknownFlag",
                  {"--bogus"},
                  "cellview: The following argument was not expected: --bogus"},
        UsageCase{"NeedsHeadless", {"--keys", "Esc"}, "cellview: --keys requires --headless"},
        UsageCase{
            "ScaleOutOfRange", {"--scale", "0"}, "cellview: --scale: Value 0 not in range 1 to 16"},
        UsageCase{"NegativeCell",
                  {"--cell", "-1"},
                  "cellview: --cell: Value -1 not in range 0 to 2147483647"},
        UsageCase{
            "CellNotANumber", {"--cell", "abc"}, "cellview: --cell: abc is not a cell number"},
        UsageCase{
            "CellNotAWholeNumber", {"--cell", "2.5"}, "cellview: --cell: 2.5 is not a cell number"},
        UsageCase{"GridWithoutWatchOrExport",
                  {"sheet.png", "--grid", "16x16"},
                  "cellview: --grid: goes with --watch or --export"},
        UsageCase{"GridNotASize",
                  {"--watch", "sheet.png", "--grid", "16"},
                  "cellview: --grid 16: give the tile size as WxH, e.g. 16x16, each side 1 to "
                  "8192"},
        UsageCase{"LogWithoutWatch", {"--log", "x.log"}, "cellview: --log requires --watch"},
        UsageCase{"CellWithATool",
                  {"--list", "--cell", "2"},
                  "cellview: --list, --export and --sheet: take no frontend options and no "
                  "--cell"},
        UsageCase{"EmptyExportDirectory",
                  {"--export", ""},
                  "cellview: --export: an empty name names no file"},
        UsageCase{"EmptySheet", {"--sheet", ""}, "cellview: --sheet: an empty name names no file"}),
    testing_support::CaseName());

}  // namespace
