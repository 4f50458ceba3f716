// The shared test harness itself: the screen comparison's report and files, and the child
// runner's time limit and output limit.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/Screen.h"
#include "tests/support/PngImage.h"
#include "tests/support/ScreenCompare.h"
#include "tests/support/TestSupport.h"

namespace {

using testing_support::TempDir;

// Two pixels differ and the report must name the one at (5, 7), which comes first by row and by
// column. In "2 against 0" the actual colour stands before the expected one.
TEST(SameScreen, NamesTheFirstDifferingPixelAndWritesBothScreens) {
  TempDir outputs;
  // SameScreen writes its pictures to the directory this variable names. It is unset right after
  // the call, before an assertion can leave the test, so later tests don't inherit it.
  setenv("TEST_UNDECLARED_OUTPUTS_DIR", outputs.Path().c_str(), 1);
  platform::Screen expected;
  expected.SetMode(platform::ScreenMode::Graphics);
  platform::Screen actual = expected;
  actual.SetPixel(5, 7, 2);
  actual.SetPixel(9, 9, 1);

  const ::testing::AssertionResult result = testing_support::SameScreen(actual, expected);
  unsetenv("TEST_UNDECLARED_OUTPUTS_DIR");
  ASSERT_FALSE(result);
  const std::string message = result.message();
  EXPECT_NE(message.find("first differing pixel at x=5 y=7: 2 against 0"), std::string::npos)
      << message;
  // The file names are built from the suite and test names, so renaming this test means changing
  // both paths.
  const auto actualPng =
      outputs / "SameScreen.NamesTheFirstDifferingPixelAndWritesBothScreens-actual.png";
  const auto expectedPng =
      outputs / "SameScreen.NamesTheFirstDifferingPixelAndWritesBothScreens-expected.png";
  EXPECT_NE(message.find(actualPng.string()), std::string::npos) << message;
  EXPECT_NE(message.find(expectedPng.string()), std::string::npos) << message;
  const testing_support::PngImage png = testing_support::ReadPng(actualPng);
  EXPECT_EQ(png.width, 320);
  // Colour 2 comes out as magenta in the graphics palette and colour 0 as black.
  EXPECT_EQ(png.At(5, 7), "FF55FF");
  EXPECT_EQ(testing_support::ReadPng(expectedPng).At(5, 7), "000000");
}

TEST(SameScreen, EqualScreensPassAndWriteNothing) {
  TempDir outputs;
  setenv("TEST_UNDECLARED_OUTPUTS_DIR", outputs.Path().c_str(), 1);
  EXPECT_TRUE(testing_support::SameScreen(platform::Screen(), platform::Screen()));
  unsetenv("TEST_UNDECLARED_OUTPUTS_DIR");
  // The directory is new and belongs to this test alone, so any entry would come from the
  // comparison.
  EXPECT_TRUE(std::filesystem::is_empty(outputs.Path()));
}

TEST(RunInChild, GivesTheStatusAndOutputAndKillsAChildPastItsTime) {
  const testing_support::RunResult done = testing_support::RunInChild([] {
    std::fputs("out", stdout);
    // Output that doesn't go to a terminal is held in a buffer; flushing it here makes it arrive
    // however the child ends.
    std::fflush(stdout);
    return 3;
  });
  EXPECT_EQ(done.status, 3);
  EXPECT_EQ(done.out, "out");

  const testing_support::RunResult hung = testing_support::RunInChild(
      [] {
        // pause returns when a signal handler has run, hence the loop. The child never ends by
        // itself, so only the 100 ms limit can stop it.
        for (;;) pause();
        return 0;
      },
      testing_support::RunOptions{.timeout = std::chrono::milliseconds(100)});
  EXPECT_TRUE(hung.timedOut);
}

}  // namespace
