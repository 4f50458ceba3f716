// The command-line face every program shares, on a program of its own: what --help,
// --version and a usage error print, where, and the status they end with.
#include "programs/cli/ProgramInfo.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace {

struct ParseCase {
  std::string name;
  std::vector<const char*> args;
  std::optional<int> status;
  std::string out;  // a text that standard output starts with
  std::string err;  // standard error, whole
};
std::ostream& operator<<(std::ostream& os, const ParseCase& c) {
  return os << c.name;
}

class ParseCommandLine : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseCommandLine, StopsOrGoesOnWithTheRightStatusAndStream) {
  CLI::App app("Packs things.", "packer");
  cli::SetUpProgram(app, "packer --count 2");
  int count = 0;
  app.add_option("--count", count, "How many")->type_name("N");

  std::vector<const char*> argv = {"packer"};
  argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
  std::ostringstream out, err;
  EXPECT_EQ(cli::ParseCommandLine(app, static_cast<int>(argv.size()), argv.data(), out, err),
            GetParam().status);
  EXPECT_EQ(out.str().substr(0, GetParam().out.size()), GetParam().out) << out.str();
  EXPECT_EQ(err.str(), GetParam().err);
}

const std::string kHint = "Run 'packer --help' for usage.\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseCommandLine,
    ::testing::Values(
        ParseCase{"GoesOn", {"--count", "2"}, std::nullopt, "", ""},
        ParseCase{"Version", {"--version"}, 0, "packer " + std::string(cli::kVersion) + "\n", ""},
        ParseCase{"VersionAfterAnOption", {"--count", "2", "--version"}, 0, "packer ", ""},
        ParseCase{"Help", {"--help"}, 0, "Packs things.\nUsage: packer [OPTIONS]\n", ""},
        ParseCase{"UnknownFlag",
                  {"--bogus"},
                  cli::kUsageStatus,
                  "",
                  "packer: The following argument was not expected: --bogus\n" + kHint},
        ParseCase{"BadValue",
                  {"--count", "many"},
                  cli::kUsageStatus,
                  "",
                  "packer: Could not convert: --count = many\n" + kHint}),
    testing_support::CaseName());

// One line per option, the value's name beside the flag, the default in the description, and
// the example at the end.
TEST(Help, IsOneLinePerOptionAndEndsWithTheExample) {
  CLI::App app("Packs things.", "packer");
  cli::SetUpProgram(app, "packer --count 2");
  int count = 3;
  app.add_option("--count", count, "How many")
      ->type_name("N")
      ->capture_default_str()
      ->check(CLI::Range(1, 9));
  bool force = false;
  app.add_flag("--force", force, "Replace what is there");
  EXPECT_EQ(app.help(),
            "Packs things.\n"
            "Usage: packer [OPTIONS]\n"
            "\n"
            "Options:\n"
            "  -h,--help             Print this help message and exit\n"
            "  --version             Print the name and version and exit\n"
            "  --count N             How many (default 3)\n"
            "  --force               Replace what is there\n"
            "\n"
            "Example:\n"
            "  packer --count 2\n");
}

}  // namespace
