// A sprite sheet exported: the cells cellpack makes of it, and in the manifest which tile
// became which cell and which were left out; cellpack packs the export back to the same file
// whatever that record says.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "codec/CellCodec.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/ToolPngs.h"

namespace {

using testing_support::Bytes;
using testing_support::ReadFile;
using testing_support::ReadText;
using testing_support::RunResult;
using testing_support::TempDir;

// Exports a small tiled sheet with cellview, packs the same sheet with cellpack, and compares the
// manifest with expected JSON and the two packed files byte for byte. WriteSheet has to come first
// in each test, because the binaries open sheet.png by its bare name and find it through the
// working directory set here. One case drives both command lines; the second test rewrites just
// the manifest's sheet entry between two packs and expects the same file.
RunResult RunIn(const TempDir& dir, const std::vector<std::string>& argv) {
  testing_support::RunOptions options;
  options.workingDirectory = dir.Path();
  return testing_support::Run(argv, options);
}

// A sheet of 3 x 2 tiles of 8 x 4, the tiles `empty` (in reading order) of colour 0 only.
void WriteSheet(const TempDir& dir, const std::vector<int>& empty) {
  cellcodec::IndexedImage sheet = tools_testing::PatternImage(24, 8, 3);
  for (int k = 0; k < 6; ++k) {
    const bool blank = std::find(empty.begin(), empty.end(), k) != empty.end();
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 8; ++x) {
        // The row pitch is 24 pixels. Tile 4 is row 1, column 1, so its first pixel is at (1 * 4 +
        // 0) * 24 + 8 = 104.
        std::uint8_t& pixel =
            sheet.pixels[static_cast<std::size_t>((k / 3) * 4 + y) * 24 + (k % 3) * 8 + x];
        if (blank) pixel = 0;
        if (!blank && x == 0 && y == 0) pixel = 3;  // none empty by chance
      }
  }
  testing_support::WriteFile(dir / "sheet.png",
                             tools_testing::SavePng(sheet, tools_testing::PngKind::Rgb));
}

struct SheetExportCase {
  std::string name;
  std::vector<int> empty;  // tiles made empty
  bool skipEmpty;
  std::string tiles;  // the manifest's record of them, as JSON
  std::string summaryEnd;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SheetExportCase.
void PrintTo(const SheetExportCase& c, std::ostream* out) {
  *out << c.name;
}

class SheetExport : public ::testing::TestWithParam<SheetExportCase> {};

TEST_P(SheetExport, RecordsEachTilesCellAndPacksBackTheSame) {
  const SheetExportCase& c = GetParam();
  TempDir dir;
  WriteSheet(dir, c.empty);
  std::vector<std::string> exportArgv = {CELLVIEW_BINARY, "--export", "ex",
                                         "--grid",        "8x4",      "sheet.png"};
  std::vector<std::string> packArgv = {CELLPACK_BINARY, "direct.001", "sheet.png", "--grid", "8x4"};
  // Both runs get the flag or neither does: with it on one side only, the two packed files would
  // hold different cells.
  if (c.skipEmpty) {
    exportArgv.push_back("--skip-empty");
    packArgv.push_back("--skip-empty");
  }
  const RunResult exported = RunIn(dir, exportArgv);
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(exported.err, "");
  EXPECT_TRUE(exported.out.ends_with(c.summaryEnd + "\n")) << exported.out;

  const nlohmann::json manifest = nlohmann::json::parse(ReadText(dir / "ex" / "cells.json"));
  EXPECT_EQ(manifest["source"], "sheet.png");
  // Stops the test here, since operator[] on a const json must not be given a missing key.
  ASSERT_TRUE(manifest.contains("sheet"));
  EXPECT_EQ(manifest["sheet"]["tileWidth"], 8);
  EXPECT_EQ(manifest["sheet"]["tileHeight"], 4);
  EXPECT_EQ(manifest["sheet"]["skipEmpty"], c.skipEmpty);
  // Compared as parsed values, so the layout of the raw strings does not count, but the order of
  // the array does: reading order.
  EXPECT_EQ(manifest["sheet"]["tiles"], nlohmann::json::parse(c.tiles));

  ASSERT_EQ(RunIn(dir, packArgv).status, 0);
  const RunResult packed = RunIn(dir, {CELLPACK_BINARY, "back.001", "ex"});
  ASSERT_EQ(packed.status, 0) << packed.err;
  EXPECT_EQ(packed.err, "");
  EXPECT_EQ(ReadFile(dir / "back.001"), ReadFile(dir / "direct.001"));
}

// With tiles 1 and 3 left out the later ones move up: tile 2 is cell 1, tile 4 cell 2, tile 5 cell
// 3. Without the flag tile 1 is just as empty and still becomes cell 1.
INSTANTIATE_TEST_SUITE_P(
    Cellview, SheetExport,
    ::testing::Values(
        SheetExportCase{"SkipEmpty",
                        {1, 3},
                        true,
                        R"([{"row":0,"column":0,"cell":0},{"row":0,"column":1,"leftOut":"empty"},
                            {"row":0,"column":2,"cell":1},{"row":1,"column":0,"leftOut":"empty"},
                            {"row":1,"column":1,"cell":2},{"row":1,"column":2,"cell":3}])",
                        "4 images, 0 raw; 2 empty tiles left out (at row 0, column 1; row 1, "
                        "column 0)"},
        SheetExportCase{"EveryTileKept",
                        {1},
                        false,
                        R"([{"row":0,"column":0,"cell":0},{"row":0,"column":1,"cell":1},
                            {"row":0,"column":2,"cell":2},{"row":1,"column":0,"cell":3},
                            {"row":1,"column":1,"cell":4},{"row":1,"column":2,"cell":5}])",
                        "6 images, 0 raw"}),
    testing_support::CaseName());

// The record is for the reader: cellpack packs the cells the manifest names, whatever the
// record says, even when it is not the shape the export writes.
TEST(SheetExport, CellpackPacksWhateverTheSheetRecordSays) {
  TempDir dir;
  WriteSheet(dir, {2, 5});
  ASSERT_EQ(
      RunIn(dir, {CELLVIEW_BINARY, "--export", "ex", "--grid", "8x4", "--skip-empty", "sheet.png"})
          .status,
      0);
  ASSERT_EQ(RunIn(dir, {CELLPACK_BINARY, "before.001", "ex"}).status, 0);
  // The ordered type keeps the keys in the order the export wrote them, so apart from white space
  // just the sheet entry changes.
  nlohmann::ordered_json manifest =
      nlohmann::ordered_json::parse(ReadText(dir / "ex" / "cells.json"));
  // A number for the whole record, a cell 99 where the file has four, and texts where a number and
  // an array belong.
  for (const nlohmann::ordered_json& record :
       {nlohmann::ordered_json(5), nlohmann::ordered_json::parse(R"({"tiles":[{"cell":99}]})"),
        nlohmann::ordered_json::parse(R"({"tileWidth":"wide","tiles":"none"})")}) {
    manifest["sheet"] = record;
    testing_support::WriteFile(dir / "ex" / "cells.json", manifest.dump());
    // after.001 is there from the second round on, so this needs --force.
    const RunResult packed = RunIn(dir, {CELLPACK_BINARY, "--force", "after.001", "ex"});
    ASSERT_EQ(packed.status, 0) << record.dump() << ": " << packed.err;
    EXPECT_EQ(ReadFile(dir / "after.001"), ReadFile(dir / "before.001")) << record.dump();
  }
}

}  // namespace
