// File names as text: stray bytes and, where asked, control characters become U+FFFD, and
// every well-formed character else stays as it is.
#include <gtest/gtest.h>

#include <string>

#include "process/ShownName.h"
#include "tests/support/TestSupport.h"

namespace {

using process::Controls;

struct NameCase {
  std::string name;
  std::string bytes;
  std::string kept;      // Controls::Kept
  std::string replaced;  // Controls::Replaced
};
std::ostream& operator<<(std::ostream& os, const NameCase& c) {
  return os << c.name;
}

class ShownNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(ShownNames, AreValidUtf8) {
  EXPECT_EQ(process::ShownName(GetParam().bytes), GetParam().kept);
  EXPECT_EQ(process::ShownName(GetParam().bytes, Controls::Replaced), GetParam().replaced);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(ShownName, ShownNames, ::testing::Values(
  NameCase{"Ascii",          "dir/cells.001",       "dir/cells.001",        "dir/cells.001"},
  NameCase{"Utf8",           "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80",
                                                    "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80"},
  NameCase{"Latin1Byte",     "caf\xE9.001",         "caf\uFFFD.001",        "caf\uFFFD.001"},
  NameCase{"Overlong",       "\xC0\xAF",            "\uFFFD\uFFFD",         "\uFFFD\uFFFD"},
  NameCase{"Surrogate",      "\xED\xA0\x80",        "\uFFFD\uFFFD\uFFFD",   "\uFFFD\uFFFD\uFFFD"},
  NameCase{"PastU10FFFF",    "\xF4\x90\x80\x80",    "\uFFFD\uFFFD\uFFFD\uFFFD", "\uFFFD\uFFFD\uFFFD\uFFFD"},
  NameCase{"CutShort",       "a\xE2\x80",           "a\uFFFD\uFFFD",        "a\uFFFD\uFFFD"},
  // An Esc and a String Terminator, a BEL, a tab, DEL and the C1 String Terminator U+009C.
  NameCase{"Controls",       "a\x1b]2;x\x1b\\\a\t\x7f\xC2\x9C.001",
                             "a\x1b]2;x\x1b\\\a\t\x7f\xC2\x9C.001",
                             "a\uFFFD]2;x\uFFFD\\\uFFFD\uFFFD\uFFFD\uFFFD.001"},
  NameCase{"AfterC1",        "\xC2\xA0\xC2\x9F",    "\xC2\xA0\xC2\x9F",     "\xC2\xA0\uFFFD"},
  NameCase{"Nul",            std::string("a\0b", 3), std::string("a\0b", 3), "a\uFFFDb"}),
  testing_support::CaseName());
// clang-format on

}  // namespace
