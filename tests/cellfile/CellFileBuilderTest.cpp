// The cell file builder: what it lays out is what the viewer reads back.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cellfile/CellFileBuilder.h"
#include "cellfile/CellIndex.h"
#include "cellfile/CellPicture.h"
#include "tests/cellfile/CellTesting.h"

namespace {

using cellfile::Bytes;
using cellfile_testing::CellName;
using cellfile_testing::InProcess;

TEST(CellFileBuilder, IndexFindsEveryCell) {
  cellfile::CellFileBuilder builder;
  builder.Add({0, 4, 1, {0x1B, 0xE4}}).AddBytes({1, 2, 3}).Add({5, 0, 0, {}});
  const Bytes file = builder.Build();
  InProcess run;
  run.WriteCells(file);
  cellfile::CellIndex index;
  cellfile::BuildCellIndex(index, run.files);

  const std::vector<std::int32_t> offsets = builder.Offsets();
  ASSERT_EQ(offsets, (std::vector<std::int32_t>{19, 27, 30}));
  ASSERT_EQ(index.size(), 3u);
  const std::vector<std::int32_t> sizes = {8, 3, 6};
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(index[k].offset, offsets[k]);
    EXPECT_EQ(index[k].size, sizes[k]);
  }
  EXPECT_EQ(file.size(), 36u);
}

TEST(CellFileBuilder, PictureCellDrawsItsColours) {
  // Half-width 6 is drawn as 8: 16 pixels a row.
  const auto colour = [](int x, int y) { return (x + 2 * y) % 4; };
  const Bytes file = cellfile::CellFileBuilder().Add(cellfile::PictureCell(6, 3, colour)).Build();
  InProcess run;
  run.WriteCells(file);
  cellfile::ShowCell(CellName("0"), 13, 0, run.console, run.files);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 20; ++x)
      EXPECT_EQ(run.Screen().Pixel(x, y), x < 16 && y < 3 ? colour(x, y) : 0) << x << "," << y;
}

}  // namespace
