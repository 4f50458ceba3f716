// The cell browser: which cells each key sequence shows, in-process and through the binary.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/Viewer.h"
#include "cellfile/CellFileBuilder.h"
#include "platform/Keys.h"
#include "tests/support/PngImage.h"
#include "tests/support/TestSupport.h"

namespace {

using testing_support::Bytes;
using testing_support::ScriptedFrontend;
using testing_support::TempDir;

const std::string kBanner = "Quillmere. Dastrow. 01-02-2008.\n";

// A cell of nothing but its header.
cellfile::CellData Header(std::int16_t checkWord, std::int16_t halfWidth, std::int16_t rowCount) {
  return {checkWord, halfWidth, rowCount, {}};
}

// Cells that all fail their check with check word 100 + k, so every showing of cell k
// leaves "check failed: 10k" and its name on standard output.
Bytes NoticeCells(int count) {
  cellfile::CellFileBuilder file;
  for (int k = 0; k < count; ++k) file.Add(Header(static_cast<std::int16_t>(100 + k), 4, 1));
  return file.Build();
}

std::string Notice(int k) {
  std::string name = std::to_string(k);
  name.resize(12, ' ');
  return "check failed: " + std::to_string(100 + k) + " \n" + name + "\n";
}

struct KeyCase {
  std::string name;
  int cells;
  std::string keys;        // as given to --keys
  std::vector<int> shown;  // every cell shown, in order, the first included
};
std::ostream& operator<<(std::ostream& os, const KeyCase& c) {
  return os << c.name;
}

class KeySequences : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeySequences, ShowExactlyTheseCells) {
  const KeyCase& c = GetParam();
  TempDir dir;
  testing_support::WriteFile(dir / "cells.001", NoticeCells(c.cells));
  auto result = testing_support::Run({CELLVIEW_BINARY, "--headless", "--keys", c.keys},
                                     {.workingDirectory = dir.Path()});
  std::string expected = kBanner;
  for (int k : c.shown) expected += Notice(k);
  EXPECT_EQ(result.out, expected);
  EXPECT_EQ(result.status, 0) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Browser, KeySequences,
    ::testing::Values(
        KeyCase{"OneCellNoKeyRedraws", 1, "Right,Left,Home,End,Esc", {0}},
        KeyCase{"RightStopsAtTheLast", 3, "Right,Right,Right,Right,Esc", {0, 1, 2}},
        KeyCase{"LeftAtTheFirstDoesNothing", 3, "Left,Right,Left,Left,Esc", {0, 1, 0}},
        KeyCase{"HomeAndEnd", 5, "End,End,Home,Home,Right,End,Esc", {0, 4, 0, 1, 4}},
        KeyCase{"LetterMIsNotRight", 3, "M,m,Right,Esc", {0, 1}},
        KeyCase{"OtherKeysAreIgnored",
                3,
                "Up,Down,PgUp,PgDn,Ins,Del,F1,F10,F12,Enter,Tab,Backspace,Space,a,7,Ctrl+C,Ctrl+"
                "Break,none,Right,Esc",
                {0, 1}},
        KeyCase{"EscEndsAtOnce", 3, "Esc,Right,Right", {0}},
        KeyCase{"EndOfKeysEndsLikeEsc", 3, "Right", {0, 1}}),
    testing_support::CaseName());

// Three cells of solid colour 1, 2 and 3, 8 pixels wide and 2 rows high.
Bytes ColourCells() {
  cellfile::CellFileBuilder file;
  for (int colour : {1, 2, 3})
    file.Add(cellfile::PictureCell(4, 2, [=](int, int) { return colour; }));
  return file.Build();
}

TEST(Browser, TypedAheadKeysAreHandledOnePerPollEachAWholePicture) {
  TempDir dir;
  testing_support::ScopedChdir inDir(dir.Path());
  testing_support::WriteFile(dir / "cells.001", ColourCells());

  // A frontend that types three keys at once during its first poll.
  struct BurstFrontend : ScriptedFrontend {
    platform::PollResult Poll(platform::KeyBuffer& keys, std::chrono::milliseconds wait) override {
      if (polls == 0)
        for (const auto& key : {platform::key::Right, platform::key::Right, platform::key::Home})
          keys.Push(key);
      return ScriptedFrontend::Poll(keys, wait);
    }
  } frontend;
  platform::FileTable files;
  platform::Console console(frontend, files);
  EXPECT_EQ(app::RunViewer(console, files), 0);

  // The first poll comes after cell 0 is drawn, so every screen presented is a picture, but
  // for the text screen put back at the end.
  ASSERT_FALSE(frontend.presented.empty());
  EXPECT_EQ(frontend.presented.back(), platform::Screen());
  frontend.presented.pop_back();
  std::vector<int> colours;
  for (const auto& screen : frontend.presented) {
    ASSERT_EQ(screen.Mode(), platform::ScreenMode::Graphics);
    colours.push_back(screen.Pixel(0, 0));
    EXPECT_EQ(screen.Pixel(7, 1), screen.Pixel(0, 0)) << "picture presented whole";
    EXPECT_EQ(screen.Pixel(8, 0), 0);
  }
  EXPECT_EQ(colours, (std::vector<int>{1, 2, 3, 1}));
  EXPECT_EQ(files.OpenCount(), 0);
}

TEST(Browser, DumpShowsTheLastPicture) {
  TempDir dir;
  testing_support::WriteFile(dir / "cells.001", ColourCells());
  auto result = testing_support::Run({CELLVIEW_BINARY, "--headless", "--keys", "End,Left,Esc",
                                      "--dump", "screen.png", "--dump-text", "screen.txt"},
                                     {.workingDirectory = dir.Path()});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, kBanner);

  const auto png = testing_support::ReadPng(dir / "screen.png");
  ASSERT_EQ(png.width, 320);
  ASSERT_EQ(png.height, 200);
  EXPECT_EQ(png.At(0, 0), "FF55FF") << "cell 1, colour 2";
  EXPECT_EQ(png.At(7, 1), "FF55FF");
  EXPECT_EQ(png.At(8, 0), "000000");
  EXPECT_EQ(png.At(0, 2), "000000");

  // The text grid of a picture is blank: the banner went with the mode switch.
  std::string text = testing_support::ReadText(dir / "screen.txt");
  EXPECT_EQ(text, [] {
    std::string blank;
    for (int row = 0; row < 25; ++row) blank += std::string(40, ' ') + "\n";
    return blank;
  }());
}

}  // namespace
