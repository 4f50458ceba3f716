// The cell browser: which cells each key sequence shows, in-process and through the binary.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/Viewer.h"
#include "platform/CellListener.h"
#include "platform/Keys.h"
#include "tests/fixture/CellFileBuilder.h"
#include "tests/support/PngImage.h"
#include "tests/support/TestSupport.h"

namespace {

using testing_support::Bytes;
using testing_support::TempDir;

const std::string kBanner = "Quillmere. Dastrow. 01-02-2008.\n";

// A cell of nothing but its header.
fixture::CellData Header(std::int16_t checkWord, std::int16_t halfWidth, std::int16_t rowCount) {
  return {checkWord, halfWidth, rowCount, {}};
}

// Cells that all fail their check with check word 100 + k, so every showing of cell k
// leaves "check failed: 10k" and its name on standard output.
Bytes NoticeCells(int count) {
  fixture::CellFileBuilder file;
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
  std::string cell = {};   // as given to --cell, if at all
};
std::ostream& operator<<(std::ostream& os, const KeyCase& c) {
  return os << c.name;
}

class KeySequences : public ::testing::TestWithParam<KeyCase> {};

// With --cell, the way to the cell is typed as keys, every cell on it shown, before any key
// of --keys.
TEST_P(KeySequences, ShowExactlyTheseCells) {
  const KeyCase& c = GetParam();
  TempDir dir;
  testing_support::WriteFile(dir / "cells.001", NoticeCells(c.cells));
  std::vector<std::string> command{CELLVIEW_BINARY, "--headless", "--keys", c.keys};
  if (!c.cell.empty()) command.insert(command.end(), {"--cell", c.cell});
  auto result = testing_support::Run(command, {.workingDirectory = dir.Path()});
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
        KeyCase{"EndOfKeysEndsLikeEsc", 3, "Right", {0, 1}},
        KeyCase{"StartCellThroughEveryCellOnTheWay", 5, "Left,Esc", {0, 1, 2, 3, 2}, "3"},
        KeyCase{"StartCellZeroTypesNothingThatMoves", 3, "Right,Esc", {0, 1}, "0"},
        KeyCase{"StartCellPastTheLastStopsAtTheLast", 3, "Left,Esc", {0, 1, 2, 1}, "99"},
        KeyCase{"StartCellEscInTheKeysComesAfter", 4, "Esc,Right", {0, 1, 2}, "2"}),
    testing_support::CaseName());

// A failing cell on the way ends the run as it would under the user's own keys, and no key of
// the way answers the report.
TEST(Browser, StartCellStopsAtAFailureOnTheWay) {
  fixture::CellFileBuilder builder;
  builder.Add(Header(101, 4, 1)).Add({0, 32766, 1, {}}).Add(Header(103, 4, 1));
  TempDir dir;
  testing_support::WriteFile(dir / "cells.001", builder.Build());
  auto result = testing_support::Run({CELLVIEW_BINARY, "--headless", "--cell", "2"},
                                     {.workingDirectory = dir.Path()});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.out.find("Overflow"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("103"), std::string::npos) << "cell 2 was never reached";
}

// The missing-file message is no cell: nothing is typed into its prompt.
TEST(Browser, StartCellTypesNothingIntoTheMissingFilePrompt) {
  TempDir dir;
  const auto without =
      testing_support::Run({CELLVIEW_BINARY, "--headless"}, {.workingDirectory = dir.Path()});
  std::filesystem::remove(dir / "cells.001");
  const auto with = testing_support::Run({CELLVIEW_BINARY, "--headless", "--cell", "4"},
                                         {.workingDirectory = dir.Path()});
  EXPECT_EQ(with.out, without.out);
  EXPECT_EQ(with.status, without.status);
}

// Three cells of solid colour 1, 2 and 3, 8 pixels wide and 2 rows high.
Bytes ColourCells() {
  fixture::CellFileBuilder file;
  for (int colour : {1, 2, 3})
    file.Add(fixture::PictureCell(4, 2, [=](int, int) { return colour; }));
  return file.Build();
}

TEST(Browser, TypedAheadKeysAreHandledOnePerPollEachAWholePicture) {
  TempDir dir;
  testing_support::ScopedChdir inDir(dir.Path());
  testing_support::WriteFile(dir / "cells.001", ColourCells());

  // Three keys typed at once during the first poll.
  headless::HeadlessOptions options = testing_support::InProcess();
  options.beforePoll = [](int poll, platform::KeyBuffer& keys) {
    if (poll == 0)
      for (const auto& key : {platform::key::Right, platform::key::Right, platform::key::Home})
        keys.Push(key);
  };
  headless::HeadlessFrontend frontend(std::move(options));
  platform::FileTable files;
  platform::Console console(frontend, files);
  EXPECT_EQ(app::RunViewer(console, files), 0);

  // The first poll comes after cell 0 is drawn, so every screen presented is a picture, but
  // for the text screen put back at the end.
  std::vector<platform::Screen> presented = frontend.Presented();
  ASSERT_FALSE(presented.empty());
  EXPECT_EQ(presented.back(), platform::Screen());
  presented.pop_back();
  std::vector<int> colours;
  for (const auto& screen : presented) {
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

// Hears which cells are shown, and when: how many screens the frontend had been given by
// then.
struct CellsHeard : platform::CellListener {
  explicit CellsHeard(const headless::HeadlessFrontend& of) : frontend(of) {}
  void CellShown(const platform::ShownCell& cell) override {
    heard.push_back(cell);
    presentedBefore.push_back(frontend.Presented().size());
  }
  const headless::HeadlessFrontend& frontend;
  std::vector<platform::ShownCell> heard;
  std::vector<std::size_t> presentedBefore;
};

TEST(Browser, TellsTheFrontendEachCellShownWithItsStatusInTheListingsWords) {
  // A picture, a cell that fails its check, one past the end of the file and one whose
  // width overflows, in that table order.
  const Bytes picture = fixture::CellBytes(fixture::PictureCell(4, 2, [](int, int) { return 1; }));
  const Bytes notice = fixture::CellBytes({7, 4, 1, {0, 0}});
  const Bytes overflow = fixture::CellBytes({0, 32766, 1, {}});
  const std::int32_t first = 7 + 5 * 3;
  const std::int32_t second = first + static_cast<std::int32_t>(picture.size());
  const std::int32_t fourth = second + static_cast<std::int32_t>(notice.size());
  const std::int32_t length = fourth + static_cast<std::int32_t>(overflow.size());
  const std::int32_t third = 50000;
  const std::vector<std::uint32_t> offsets{
      static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(second),
      static_cast<std::uint32_t>(third), static_cast<std::uint32_t>(fourth)};
  Bytes file = fixture::TableBytes(0xFFFFFF, offsets);
  ASSERT_EQ(file.size(), static_cast<std::size_t>(first));
  for (const Bytes* body : {&picture, &notice, &overflow})
    file.insert(file.end(), body->begin(), body->end());

  TempDir dir;
  testing_support::WriteFile(dir / "cells.001", file);
  headless::HeadlessFrontend frontend(testing_support::InProcess(
      {platform::key::Right, platform::key::Right, platform::key::Right, platform::key::Esc}));
  CellsHeard cells(frontend);
  platform::FileTable files;
  platform::Console console(frontend, files, nullptr, &cells);
  const std::string name = (dir / "cells.001").string();
  EXPECT_EQ(app::RunViewer(console, files, name), 1) << "the overflow ends the run";

  const std::vector<platform::ShownCell> expected{
      {name, 0, 4, 8, 2, first, second - first, "shown"},
      {name, 1, 4, 8, 1, second, third - second, "check failed", false},
      {name, 2, 4, 0, 0, third, fourth - third, "past end"},
      {name, 3, 4, 65536, 1, fourth, length - fourth, "overflow"},
  };
  EXPECT_EQ(cells.heard, expected);
  // Each is heard before its own picture is presented: after the banner, then one screen
  // per cell before it.
  ASSERT_EQ(cells.presentedBefore.size(), 4u);
  for (std::size_t k = 1; k < 4; ++k)
    EXPECT_EQ(cells.presentedBefore[k], cells.presentedBefore[0] + k) << "cell " << k;
}

}  // namespace
