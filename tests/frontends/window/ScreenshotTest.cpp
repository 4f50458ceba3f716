// Screenshots: unscaled PNGs under fresh names, never over an existing file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>

#include "frontends/window/Screenshot.h"
#include "platform/Screen.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// Saves screens into a temporary directory and checks the names chosen, the image sizes and what
// else the directory holds. GraphicsScreen supplies the picture, SizeOfPng reads the size from the
// saved file's header, and NamesIn lists the directory so that a stray or lost file shows up. The
// order of saves within a test matters, because each file written takes a name from the next save.
struct PngSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PngSize&) const = default;
};

// The size in a PNG's header chunk, which follows the 8-byte signature and chunk head.
PngSize SizeOfPng(const Bytes& png) {
  const Bytes signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Width and height occupy bytes 16 to 23, so 24 bytes are needed. The length is tested first,
  // which keeps the comparison within the data. Anything else yields 0 x 0, which matches no size
  // expected here.
  if (png.size() < 24 || !std::equal(signature.begin(), signature.end(), png.begin())) return {};
  auto word = [&](std::size_t at) {
    // PNG stores numbers with the high byte first: 0, 0, 1, 64 is 256 + 64 = 320. Each byte is
    // widened before the shift, as a plain byte would become a signed int.
    return std::uint32_t{png[at]} << 24 | std::uint32_t{png[at + 1]} << 16 |
           std::uint32_t{png[at + 2]} << 8 | png[at + 3];
  };
  return {word(16), word(20)};
}

// Directory order is unspecified; the set sorts the names so that they can be compared.
// Subdirectories are listed but not entered.
std::set<std::string> NamesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

platform::Screen GraphicsScreen() {
  platform::Screen screen;
  screen.SetMode(platform::ScreenMode::Graphics);
  screen.SetPixel(10, 10, 2);
  return screen;
}

TEST(ScreenshotTest, SavesTheScreenUnscaledUnderTheFirstName) {
  TempDir dir;
  EXPECT_EQ(window::SaveScreenshot(GraphicsScreen(), dir.Path()).value, "cellview-0001.png");
  EXPECT_EQ(SizeOfPng(ReadFile(dir / "cellview-0001.png")), (PngSize{320, 200}));
  // A screen whose mode was never set is in text mode, hence 640 x 400 below.
  EXPECT_EQ(window::SaveScreenshot(platform::Screen(), dir.Path()).value, "cellview-0002.png");
  EXPECT_EQ(SizeOfPng(ReadFile(dir / "cellview-0002.png")), (PngSize{640, 400}));
  EXPECT_EQ(NamesIn(dir.Path()), (std::set<std::string>{"cellview-0001.png", "cellview-0002.png"}));
}

TEST(ScreenshotTest, LeavesEveryExistingFileAsItWas) {
  TempDir dir;
  WriteFile(dir / "cells.001", std::string("cells"));
  WriteFile(dir / "cellview-0001.png", std::string("mine"));
  WriteFile(dir / "cellview-0003.png", std::string("also mine"));
  // The gap at 2 is filled first; the next save then has to step over 3.
  EXPECT_EQ(window::SaveScreenshot(GraphicsScreen(), dir.Path()).value, "cellview-0002.png");
  EXPECT_EQ(window::SaveScreenshot(GraphicsScreen(), dir.Path()).value, "cellview-0004.png");
  EXPECT_EQ(testing_support::ReadText(dir / "cells.001"), "cells");
  EXPECT_EQ(testing_support::ReadText(dir / "cellview-0001.png"), "mine");
  EXPECT_EQ(testing_support::ReadText(dir / "cellview-0003.png"), "also mine");
  EXPECT_EQ(NamesIn(dir.Path()),
            (std::set<std::string>{"cells.001", "cellview-0001.png", "cellview-0002.png",
                                   "cellview-0003.png", "cellview-0004.png"}));
}

TEST(ScreenshotTest, FailsWithoutLeavingAnythingBehind) {
  TempDir dir;
  // The directory is never created, and the save must report that rather than make it.
  const auto absent = window::SaveScreenshot(GraphicsScreen(), dir / "absent");
  EXPECT_NE(absent.error.find("No such file or directory"), std::string::npos) << absent.error;
  platform::Screen unwritable = GraphicsScreen();
  unwritable.Pixels()[0] = 7;  // no such palette index: the PNG writer refuses it
  EXPECT_FALSE(window::SaveScreenshot(unwritable, dir.Path()));
  // Covers both failures: neither the missing directory nor a partly written image may remain.
  EXPECT_TRUE(NamesIn(dir.Path()).empty());
}

TEST(ScreenshotTest, ADirectoryUnderTheNameIsSkipped) {
  TempDir dir;
  fs::create_directory(dir / "cellview-0001.png");
  EXPECT_EQ(window::SaveScreenshot(GraphicsScreen(), dir.Path()).value, "cellview-0002.png");
  EXPECT_TRUE(fs::is_directory(dir / "cellview-0001.png"));
}

}  // namespace
