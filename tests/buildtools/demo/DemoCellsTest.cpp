// The demo file: its cells as described, and drawn by the viewer's own ShowCell as the
// independent decoder reads them.
#include "buildtools/demo/DemoCells.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>

#include "cellfile/CellIndex.h"
#include "cellfile/CellPicture.h"
#include "platform/Console.h"
#include "platform/Files.h"
#include "tests/reference/ReferenceCodec.h"
#include "tests/support/TestSupport.h"

namespace {

// Checks the generated demo file along two paths that must agree. Each cell is decoded by the
// reference decoder and compared with a row of expected header values, then the same bytes are
// written to a temporary directory, indexed, and drawn by ShowCell on a headless console whose
// pixels must match the decoded ones. Separate tests check the scene's colours and compare the
// built file with the generated bytes.
struct DemoCase {
  int cell;
  const char* label;
  // drawnWidth is twice halfWidth rounded up to a multiple of 8: 13 gives 26, drawn as 32.
  int checkWord, halfWidth, rowCount, drawnWidth;
};

std::ostream& operator<<(std::ostream& out, const DemoCase& c) {
  return out << c.label;
}

// The number of rows must equal the number of cells in the file, so a new demo cell needs a row
// here too.
constexpr DemoCase kCases[] = {
    {0, "scene", 0, 160, 200, 320},       {1, "ship", 0, 8, 16, 16},
    {2, "face", 0, 12, 24, 24},           {3, "tree", 0, 16, 16, 32},
    {4, "check_fails", 7, 8, 8, 16},      {5, "wider_than_screen", 0, 200, 100, 400},
    {6, "odd_half_width", 0, 13, 24, 32}, {7, "empty", 0, 0, 0, 0},
};

class DemoCell : public ::testing::TestWithParam<DemoCase> {};

TEST_P(DemoCell, HasItsHeaderAndShowsAsDecoded) {
  const DemoCase& c = GetParam();
  const std::vector<std::uint8_t> file = demo::DemoCellFile();
  const std::vector<std::int32_t> offsets = reference::ReadTable(file, cellfile::kMaxCells).offsets;
  ASSERT_EQ(offsets.size(), std::size(kCases));
  const auto offset = static_cast<std::size_t>(offsets[static_cast<std::size_t>(c.cell)]);
  // The span runs on to the end of the file, so the decoder has to find the cell's end from its
  // own data; bytesRead reports where that was.
  const reference::Cell cell = reference::DecodeCell(std::span(file).subspan(offset));
  EXPECT_EQ(cell.checkWord, c.checkWord);
  EXPECT_EQ(cell.halfWidth, c.halfWidth);
  EXPECT_EQ(cell.rowCount, c.rowCount);
  EXPECT_EQ(cell.width, c.drawnWidth);
  // Each body holds its rows and nothing more: the next cell starts right after it.
  const std::size_t end =
      c.cell + 1 < static_cast<int>(offsets.size())
          ? static_cast<std::size_t>(offsets[static_cast<std::size_t>(c.cell) + 1])
          : file.size();
  EXPECT_EQ(offset + cell.bytesRead, end);

  // Declared before inDir, so it is destroyed after it.
  testing_support::TempDir dir;
  testing_support::WriteFile(dir / "cells.001", file);
  // The index and ShowCell open the file by its bare name, so the directory must change before
  // either runs.
  testing_support::ScopedChdir inDir(dir.Path());
  headless::HeadlessFrontend frontend{testing_support::InProcess()};
  platform::FileTable files;
  platform::Console console(frontend, files);
  cellfile::CellIndex index;
  cellfile::BuildCellIndex(index, files, "cells.001");
  ASSERT_EQ(index.size(), std::size(kCases));
  const cellfile::CellEntry& entry = index[static_cast<std::size_t>(c.cell)];
  cellfile::ShowCell(entry.NameText(), entry.offset, entry.size, console, files, "cells.001");

  const platform::Screen& screen = console.GetScreen();
  if (c.checkWord != 0) {
    // The trailing space ends the number, so 70 would not pass for 7. Such a cell has no picture
    // to compare, hence the return.
    EXPECT_EQ(screen.RowText(1).substr(0, 16), "check failed: 7 ");
    return;
  }
  ASSERT_EQ(screen.Mode(), platform::ScreenMode::Graphics);
  for (int y = 0; y < screen.Height(); ++y)
    for (int x = 0; x < screen.Width(); ++x) {
      // Pixels outside the cell must be 0. A 400 wide cell is compared only over the columns the
      // screen has.
      const int expected = x < cell.width && y < cell.rowCount ? cell.At(x, y) : 0;
      // Stops at the first wrong pixel instead of reporting thousands.
      ASSERT_EQ(screen.Pixel(x, y), expected) << "at x " << x << ", y " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Cells, DemoCell, ::testing::ValuesIn(kCases),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.label); });

TEST(DemoScene, UsesAllFourColours) {
  const std::vector<std::uint8_t> file = demo::DemoCellFile();
  const auto offset =
      static_cast<std::size_t>(reference::ReadTable(file, cellfile::kMaxCells).offsets.at(0));
  const reference::Cell scene = reference::DecodeCell(std::span(file).subspan(offset));
  const std::set<std::uint8_t> colours(scene.pixels.begin(), scene.pixels.end());
  // Equality also fails on a value above 3, not just on a missing colour.
  EXPECT_EQ(colours, (std::set<std::uint8_t>{0, 1, 2, 3}));
}

// What the build wrote is what the maker makes.
TEST(DemoFile, IsTheBuiltFile) {
  EXPECT_EQ(testing_support::ReadFile(CELLVIEW_DEMO_FILE), demo::DemoCellFile());
}

}  // namespace
