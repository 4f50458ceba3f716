// Comparing screens in a test: the first difference named, and both screens left as PNG
// files to look at.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string_view>

#include "platform/Screen.h"

namespace testing_support {

// Where a failing test leaves files to look at: $TEST_UNDECLARED_OUTPUTS_DIR when set, else
// test-outputs/ in the build tree; made when first asked for. The file is named after the
// running test and `what`: "Suite.Case-what".
std::filesystem::path FailureOutputPath(std::string_view what);

// Equal screens, or a message naming the first differing pixel (else the first differing
// text row, else the cursors), with the paths of <test>-actual.png and <test>-expected.png.
::testing::AssertionResult SameScreen(const platform::Screen& actual,
                                      const platform::Screen& expected);

}  // namespace testing_support
