// The tools through the real binaries: every refusal of cellpack and of cellview's tool
// modes with its message, status and time, the output left as it was and nothing left
// behind; export into a directory that cannot take it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "buildtools/demo/DemoCells.h"
#include "tests/fixture/CellFileBuilder.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/ToolPngs.h"

namespace {

namespace fs = std::filesystem;
using fixture::CellFileBuilder;
using testing_support::Bytes;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::WriteFile;
using tools_testing::PngKind;

// Starts the cellpack and cellview binaries as child processes in a temporary directory and judges
// them from outside: exit status, text on the two streams, and the files they leave. A test lays
// out its input files, takes a snapshot of the directory where it matters, runs the tools through
// RunIn and compares afterwards, so the snapshot has to come after the preparation. The durability
// test reads the order of system calls from an strace log instead. Steps that need strace, a
// second user or a mount are skipped where the machine does not allow them.
const std::string kOldOut = "the old OUT";

// Hidden names are listed too, so a leftover temporary shows. Sorted, because directory_iterator
// gives no fixed order and callers compare whole lists; it does not go into subdirectories.
std::vector<std::string> Entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The tools get relative names and resolve them in `dir`, which keeps the temporary path out of
// the messages the tests compare word for word.
RunResult RunIn(const TempDir& dir, std::vector<std::string> argv, bool asUnprivileged = false) {
  testing_support::RunOptions options;
  options.workingDirectory = dir.Path();
  options.asUnprivileged = asUnprivileged;
  return testing_support::Run(argv, options);
}

void Png(const TempDir& dir, const std::string& name, const Bytes& bytes) {
  WriteFile(dir / name, bytes);
}

// An export directory whose manifest names `count` cells, all the file `name`, each with
// `words` (its header words as JSON fields, or none).
void ManifestOf(const TempDir& dir, int count, const std::string& name,
                const std::string& words = "") {
  fs::create_directory(dir / "in");
  std::string json =
      R"({"format": "cellview export", "version": 1, "byte0": 0, "bytes4to6": [0, 0, 0],)"
      R"( "terminator": 16777215, "cells": [)";
  // The `file` field follows `words` directly, so `words` has to end in a comma and a space. A
  // count of 0 leaves the array empty.
  for (int k = 0; k < count; ++k)
    json += std::string(k ? "," : "") + "{" + words + R"("file": ")" + name + "\"}";
  WriteFile(dir / "in" / "cells.json", json + "]}");
}

// `prepare` is a plain function pointer, so its lambdas can capture nothing; what they share lies
// at namespace scope, as kPicture does. `message` is compared as a prefix; where it ends in a
// newline and the status is 1, it fixes the whole of standard error, because the test then allows
// one line.
struct PackCase {
  std::string name;
  void (*prepare)(const TempDir& dir);
  std::vector<std::string> sources;
  int status;
  std::string message;  // the start of standard error
};
std::ostream& operator<<(std::ostream& out, const PackCase& c) {
  return out << c.name;
}

class PackRefusal : public ::testing::TestWithParam<PackCase> {};

// OUT exists and --force is given in each case, so a refusal comes from the sources or options and
// not from the file in the way.
TEST_P(PackRefusal, SaysWhyAndLeavesOutAsItWas) {
  const PackCase& c = GetParam();
  TempDir dir;
  WriteFile(dir / "out.001", kOldOut);
  c.prepare(dir);
  // Taken after `prepare`, whose files have to count as there before.
  const std::vector<std::string> before = Entries(dir.Path());
  std::vector<std::string> argv = {CELLPACK_BINARY, "out.001", "--force"};
  argv.insert(argv.end(), c.sources.begin(), c.sources.end());
  const RunResult result = RunIn(dir, argv);
  EXPECT_EQ(result.status, c.status) << result.err;
  EXPECT_EQ(result.err.substr(0, c.message.size()), c.message) << result.err;
  // Usage errors add CLI11's pointer to --help.
  if (c.status == 1) {
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
  // One limit for each case, among them a header declaring 4,000,000 rows and a manifest over 64
  // MiB, which have to be refused without working through them.
  EXPECT_LT(result.elapsed.count(), 5000);
  EXPECT_TRUE(testing_support::ReadText(dir / "out.001") == kOldOut) << "OUT was changed";
  EXPECT_EQ(Entries(dir.Path()), before) << "a temporary file was left behind";
}

const cellcodec::IndexedImage kPicture = tools_testing::PatternImage(16, 4, 1);

INSTANTIATE_TEST_SUITE_P(
    Cellpack, PackRefusal,
    ::testing::Values(
        PackCase{"ColourOutsideThePalette",
                 [](const TempDir& d) {
                   std::vector<std::uint32_t> pixels(16 * 4, 0xFFFFFFFF);
                   // Index 3 * 16 + 9 is pixel (9, 3). FE55FF with alpha FF is one step of red
                   // away from FF55FF, so a reader that picks the nearest colour fails here.
                   pixels[3 * 16 + 9] = 0xFE55FFFF;
                   Png(d, "a.png", tools_testing::SaveRgba(16, 4, pixels));
                 },
                 {"a.png"},
                 1,
                 "cellpack: a.png: pixel (9, 3) has colour FE55FF, not one of 000000 55FFFF "
                 "FF55FF FFFFFF\n"},
        PackCase{"SixteenBitsReadByTheHighByteOnly",
                 [](const TempDir& d) {
                   std::vector<std::uint16_t> grey(16 * 4, 0xFFFF);
                   // FF00 and FFFF share the high byte, so this pixel would pass for white if the
                   // samples were cut to 8 bits. The message has to show the full 16 bits, with
                   // the grey repeated for each channel.
                   grey[1 * 16 + 7] = 0xFF00;
                   Png(d, "a.png", tools_testing::Save16(16, 4, 1, grey));
                 },
                 {"a.png"},
                 1,
                 "cellpack: a.png: pixel (7, 1) has colour FF00FF00FF00, not one of "
                 "000000000000 5555FFFFFFFF FFFF5555FFFF FFFFFFFFFFFF\n"},
        PackCase{"WidthNotAMultipleOf8",
                 [](const TempDir& d) {
                   Png(d, "a.png",
                       tools_testing::SavePng(tools_testing::PatternImage(12, 2, 1), PngKind::Rgb));
                 },
                 {"a.png"},
                 1,
                 "cellpack: a.png: width 12 is not a multiple of 8; the nearest valid widths "
                 "are 8 and 16\n"},
        PackCase{"NotAPng",
                 [](const TempDir& d) { WriteFile(d / "a.png", std::string("GIF89a")); },
                 {"a.png"},
                 1,
                 "cellpack: a.png: not a PNG image\n"},
        PackCase{"Damaged",
                 [](const TempDir& d) {
                   Bytes png = tools_testing::SavePng(kPicture, PngKind::Rgb);
                   // One byte inverted in the middle, then the last 20 bytes cut off: the 12 of
                   // the IEND chunk and 8 more of what stands before it. The expected text stops
                   // at the bracket, so the reason inside it is left open.
                   png[png.size() / 2] ^= 0xFF;
                   png.erase(png.end() - 20, png.end());
                   Png(d, "a.png", png);
                 },
                 {"a.png"},
                 1,
                 "cellpack: a.png: damaged PNG image ("},
        PackCase{
            "SideOver8192",
            [](const TempDir& d) { Png(d, "a.png", tools_testing::HeaderOnlyPng(8, 4000000)); },
            {"a.png"},
            1,
            "cellpack: a.png: its header declares 8 x 4000000 pixels; a side over 8192 is "
            "refused\n"},
        PackCase{"MoreThan3276Cells",
                 [](const TempDir& d) {
                   // One more than the limit. The cells all name one file of six bytes, the size
                   // of a header, so the count is the one thing wrong.
                   ManifestOf(d, 3277, "c.bin");
                   WriteFile(d / "in" / "c.bin", Bytes(6, 0));
                 },
                 {"in"},
                 1,
                 "cellpack: cannot write out.001: 3,277 cells; a cell file holds at most 3,276\n"},
        PackCase{"NoCells",
                 [](const TempDir& d) { ManifestOf(d, 0, ""); },
                 {"in"},
                 1,
                 "cellpack: cannot write out.001: no cells; a cell file needs at least one\n"},
        PackCase{"OffsetPast16777215",
                 [](const TempDir& d) {
                   // The table takes 7 + 3 * 3 + 3 = 19 bytes and each cell 8,388,608, so cell 2
                   // would start at 19 + 2 * 8,388,608 = 16,777,235, which three bytes cannot
                   // hold.
                   ManifestOf(d, 3, "c.bin");
                   Bytes big(0x800000, 0);
                   big[0] = 1;  // a check word that fails: the bytes are kept whole
                   WriteFile(d / "in" / "c.bin", big);
                 },
                 {"in"},
                 1,
                 "cellpack: cannot write out.001: cell 2 would start at offset 16,777,235, past "
                 "16,777,215\n"},
        PackCase{"MissingFile",
                 [](const TempDir& d) { ManifestOf(d, 1, "gone.png"); },
                 {"in"},
                 1,
                 "cellpack: in/gone.png does not exist (cell 0 of in/cells.json)\n"},
        PackCase{"DamagedManifest",
                 [](const TempDir& d) {
                   fs::create_directory(d / "in");
                   WriteFile(d / "in" / "cells.json", std::string("{\"format\": 3"));
                 },
                 {"in"},
                 1,
                 "cellpack: in/cells.json: not a cell manifest: not valid JSON\n"},
        PackCase{"ManifestOver64MiB",
                 [](const TempDir& d) {
                   fs::create_directory(d / "in");
                   WriteFile(d / "in" / "cells.json", std::string("{"));
                   // Grows the file to 67,108,865 bytes, one over the limit, without writing them.
                   // The zeros after the brace are no valid JSON either, so the expected message
                   // also shows that the size is checked first.
                   fs::resize_file(d / "in" / "cells.json", (std::uintmax_t{64} << 20) + 1);
                 },
                 {"in"},
                 1,
                 "cellpack: in/cells.json is too large (over 64 MiB)\n"},
        PackCase{"ManifestNamesItself",
                 [](const TempDir& d) { ManifestOf(d, 1, "cells.json"); },
                 {"in"},
                 1,
                 "cellpack: in/cells.json: cell 0 names the manifest itself as its file\n"},
        PackCase{"ManifestNamesItselfThroughALink",
                 [](const TempDir& d) {
                   ManifestOf(d, 1, "c.bin");
                   // c.bin is a second name of the manifest's own file, so comparing names would
                   // not find it. The link needs its target, hence ManifestOf first.
                   fs::create_hard_link(d / "in" / "cells.json", d / "in" / "c.bin");
                 },
                 {"in"},
                 1,
                 "cellpack: in/cells.json: cell 0 names the manifest itself as its file\n"},
        PackCase{"DirectoryAndImages",
                 [](const TempDir& d) {
                   // Left empty, without a manifest: the mix of a directory and an image is
                   // refused as a usage error, status 2, before the directory's content matters.
                   fs::create_directory(d / "in");
                   Png(d, "a.png", tools_testing::SavePng(kPicture, PngKind::Rgb));
                 },
                 {"in", "a.png"},
                 2,
                 "cellpack: SOURCE: in is a directory; give one export directory, or PNG images, "
                 "not both\n"},
        PackCase{"NoSource", [](const TempDir&) {}, {}, 2, "cellpack: "},
        PackCase{"GridWidthNotAMultipleOf8",
                 [](const TempDir& d) {
                   Png(d, "a.png", tools_testing::SavePng(kPicture, PngKind::Rgb));
                 },
                 {"a.png", "--grid", "12x4"},
                 2,
                 "cellpack: --grid 12x4: the width 12 is not a multiple of 8; the nearest that "
                 "fit are 8 and 16\n"},
        PackCase{"GridNotASize",
                 [](const TempDir& d) {
                   Png(d, "a.png", tools_testing::SavePng(kPicture, PngKind::Rgb));
                 },
                 {"a.png", "--grid", "16x0"},
                 2,
                 "cellpack: --grid 16x0: give the tile size as WxH"},
        PackCase{"SkipEmptyWithoutGrid",
                 [](const TempDir& d) {
                   Png(d, "a.png", tools_testing::SavePng(kPicture, PngKind::Rgb));
                 },
                 {"a.png", "--skip-empty"},
                 2,
                 "cellpack: --skip-empty requires --grid\n"},
        PackCase{"GridOfTwoSheets",
                 [](const TempDir& d) {
                   Png(d, "a.png", tools_testing::SavePng(kPicture, PngKind::Rgb));
                   Png(d, "b.png", tools_testing::SavePng(kPicture, PngKind::Rgb));
                 },
                 {"a.png", "b.png", "--grid", "8x4"},
                 2,
                 "cellpack: --grid: give one PNG sheet to cut\n"},
        PackCase{"SheetNotWholeTilesDown",
                 [](const TempDir& d) {
                   // The sheet is 4 high. Of the heights that divide it, 1, 2 and 4, the
                   // neighbours of 3 are 2 and 4.
                   Png(d, "a.png", tools_testing::SavePng(kPicture, PngKind::Rgb));
                 },
                 {"a.png", "--grid", "16x3"},
                 1,
                 "cellpack: a.png: 16 x 4 pixels is not a whole number of 16 x 3 tiles; the "
                 "nearest tile heights that fit are 2 and 4\n"},
        // The tile sides that would cut the sheet, not sheet sides.
        PackCase{"SheetNotWholeTilesOfTwentyDown",
                 [](const TempDir& d) {
                   // The divisors of 64 on either side of 20 are 16 and 32; multiples of 20 such
                   // as 60 and 80 would be the wrong answer.
                   Png(d, "a.png",
                       tools_testing::SavePng(tools_testing::PatternImage(128, 64, 2),
                                              PngKind::Rgb));
                 },
                 {"a.png", "--grid", "16x20"},
                 1,
                 "cellpack: a.png: 128 x 64 pixels is not a whole number of 16 x 20 tiles; the "
                 "nearest tile heights that fit are 16 and 32\n"},
        PackCase{"SheetNotWholeTilesEitherWay",
                 [](const TempDir& d) {
                   // A tile width has to divide 16 and be a multiple of 8, and a height has to
                   // divide 4. Nothing that fits lies above 24 or 5, so one neighbour is named for
                   // each side.
                   Png(d, "a.png", tools_testing::SavePng(kPicture, PngKind::Rgb));
                 },
                 {"a.png", "--grid", "24x5"},
                 1,
                 "cellpack: a.png: 16 x 4 pixels is not a whole number of 24 x 5 tiles; the "
                 "nearest tile width that fits is 16, the nearest tile height that fits is 4\n"},
        PackCase{"TilePixelOutsideThePalette",
                 [](const TempDir& d) {
                   std::vector<std::uint32_t> pixels(32 * 8, 0x55FFFFFF);
                   // Sheet pixel (20, 5) with tiles of 16 x 4: column 20 / 16 = 1 with 4 left, row
                   // 5 / 4 = 1 with 1 left, hence the tile at row 1, column 1 and its pixel (4,
                   // 1).
                   pixels[5 * 32 + 20] = 0x123456FF;
                   Png(d, "a.png", tools_testing::SaveRgba(32, 8, pixels));
                 },
                 {"a.png", "--grid", "16x4", "--skip-empty"},
                 1,
                 "cellpack: a.png: the tile at row 1, column 1: its pixel (4, 1), (20, 5) of the "
                 "sheet, has colour 123456, not one of 000000 55FFFF FF55FF FFFFFF\n"},
        PackCase{"MoreThan3276Tiles",
                 [](const TempDir& d) {
                   Png(d, "a.png",
                       tools_testing::SavePng(tools_testing::PatternImage(8, 3277, 2),
                                              PngKind::Rgb));
                 },
                 {"a.png", "--grid", "8x1"},
                 1,
                 "cellpack: a.png: 3,277 tiles of 8 x 1; a cell file holds at most 3,276\n"},
        PackCase{"MoreThan3276TilesThatAreNotEmpty",
                 [](const TempDir& d) {
                   // 3,300 tiles less ten empty ones leave 3,290, still over 3,276, so leaving out
                   // the empty ones does not help.
                   cellcodec::IndexedImage sheet{8, 3300, std::vector<std::uint8_t>(8 * 3300, 1)};
                   std::fill_n(sheet.pixels.begin(), 8 * 10, 0);  // ten empty tiles
                   Png(d, "a.png", tools_testing::SavePng(sheet, PngKind::Rgb));
                 },
                 {"a.png", "--grid", "8x1", "--skip-empty"},
                 1,
                 "cellpack: a.png: more than 3,276 tiles of 8 x 1 that are not empty; a cell "
                 "file holds at most 3,276\n"},
        PackCase{"EveryTileEmpty",
                 [](const TempDir& d) {
                   // Without --skip-empty this would be four ordinary cells; with it nothing is
                   // left to write.
                   cellcodec::IndexedImage sheet{16, 8, std::vector<std::uint8_t>(16 * 8, 0)};
                   Png(d, "a.png", tools_testing::SavePng(sheet, PngKind::Rgb));
                 },
                 {"a.png", "--grid", "8x4", "--skip-empty"},
                 1,
                 "cellpack: a.png: every tile is empty; a cell file needs at least one cell\n"}),
    testing_support::CaseName());

// `grid` says as text what tileWidth and tileHeight say as numbers, and the two have to agree. The
// sheet's sides have to be whole multiples of the tile's, since the test finds its columns and
// rows by division.
struct SheetCase {
  std::string name;
  int width, height;            // the sheet's
  std::string grid;             // --grid
  int tileWidth, tileHeight;    // what it says
  std::vector<int> emptyTiles;  // in reading order, made colour 0 only
  bool skipEmpty;
  PngKind kind;
  std::string cells;  // the summary's count of them
  std::string note;   // what ends the summary, after the size
};
std::ostream& operator<<(std::ostream& out, const SheetCase& c) {
  return out << c.name;
}

class PackSheet : public ::testing::TestWithParam<SheetCase> {};

// Each cell is its tile, in reading order, as a cell of its own size; with --skip-empty
// the empty tiles are missing and nothing else.
TEST_P(PackSheet, CutsTheSheetIntoCellsInReadingOrder) {
  const SheetCase& c = GetParam();
  TempDir dir;
  cellcodec::IndexedImage sheet = tools_testing::PatternImage(c.width, c.height, 7);
  const int columns = c.width / c.tileWidth;
  // Gives a reference into the sheet, used first to write the pixels and later to read back what a
  // cell should hold. With 4 columns of 8 x 4 tiles, tile 5 is row 1, column 1, and its pixel (0,
  // 0) is at 4 * 32 + 8 = 136.
  auto tileOf = [&](int k, int x, int y) -> std::uint8_t& {
    return sheet.pixels[static_cast<std::size_t>((k / columns) * c.tileHeight + y) * c.width +
                        (k % columns) * c.tileWidth + x];
  };
  const int tiles = columns * (c.height / c.tileHeight);
  for (int k = 0; k < tiles; ++k) {
    // Every tile that is not made empty holds some colour, so that none is empty by chance.
    const bool empty = std::count(c.emptyTiles.begin(), c.emptyTiles.end(), k) > 0;
    for (int y = 0; y < c.tileHeight; ++y)
      for (int x = 0; x < c.tileWidth; ++x)
        if (empty) tileOf(k, x, y) = 0;
    if (!empty) tileOf(k, 0, 0) = 3;
  }
  Png(dir, "sheet.png", tools_testing::SavePng(sheet, c.kind));
  std::vector<std::string> argv = {CELLPACK_BINARY, "out.001", "sheet.png", "--grid", c.grid};
  if (c.skipEmpty) argv.push_back("--skip-empty");
  const RunResult result = RunIn(dir, argv);
  ASSERT_EQ(result.status, 0) << result.err;

  const Bytes file = testing_support::ReadFile(dir / "out.001");
  const cellcodec::CellTable table =
      cellcodec::ParseTable(file, static_cast<std::int64_t>(file.size()));
  // The place in this list is the cell number and the value the tile number: with 0, 5 and 11 left
  // out, kept[4] is 6.
  std::vector<int> kept;
  for (int k = 0; k < tiles; ++k)
    if (!c.skipEmpty || std::count(c.emptyTiles.begin(), c.emptyTiles.end(), k) == 0)
      kept.push_back(k);
  // The loop below indexes the table by this list, so a difference in length has to end the test.
  ASSERT_EQ(table.entries.size(), kept.size());
  for (std::size_t n = 0; n < kept.size(); ++n) {
    // The span runs to the end of the file, not of the cell, so the decoder has to take the cell's
    // extent from its header.
    const auto body = std::span(file).subspan(static_cast<std::size_t>(table.entries[n].offset));
    // The header holds half the width: a tile 16 wide is stored as 8, after a check word of 0.
    EXPECT_EQ(cellcodec::ReadHeader(body),
              (cellcodec::CellHeader{0, static_cast<std::int16_t>(c.tileWidth / 2),
                                     static_cast<std::int16_t>(c.tileHeight)}))
        << "cell " << n;
    cellcodec::IndexedImage tile{c.tileWidth, c.tileHeight, {}};
    for (int y = 0; y < c.tileHeight; ++y)
      for (int x = 0; x < c.tileWidth; ++x) tile.pixels.push_back(tileOf(kept[n], x, y));
    EXPECT_TRUE(cellcodec::DecodeCell(body) == tile) << "cell " << n << " is not tile " << kept[n];
  }
  const std::string summary = "wrote out.001: " + c.cells + ", ";
  EXPECT_EQ(result.out.rfind(summary, 0), 0u) << result.out;
  const std::string end = " bytes" + c.note + "\n";
  // The byte count between the two ends is left open. The size is tested first, since the
  // subtraction is unsigned and would wrap on a shorter text.
  EXPECT_TRUE(result.out.size() > end.size() &&
              result.out.compare(result.out.size() - end.size(), end.size(), end) == 0)
      << result.out;
}

// TheMostTiles is the limit itself, 91 * 36 = 3,276 tiles of 8 x 1. In EmptyTilesSkipped the sheet
// has 4 columns, so tile 11 is row 2, column 3. The PNG kind varies between cases, because a tile
// has to come out the same whatever way the sheet stores its colours.
INSTANTIATE_TEST_SUITE_P(Cellpack, PackSheet,
                         ::testing::Values(SheetCase{"OneTile",
                                                     16,
                                                     8,
                                                     "16x8",
                                                     16,
                                                     8,
                                                     {},
                                                     false,
                                                     PngKind::Rgb,
                                                     "1 cell (1 image, 0 raw)",
                                                     ""},
                                           SheetCase{"ThreeByTwo",
                                                     48,
                                                     20,
                                                     "16x10",
                                                     16,
                                                     10,
                                                     {},
                                                     false,
                                                     PngKind::ReorderedPalette,
                                                     "6 cells (6 images, 0 raw)",
                                                     ""},
                                           SheetCase{"EmptyTilesKeptWithoutSkip",
                                                     32,
                                                     12,
                                                     "8x4",
                                                     8,
                                                     4,
                                                     {0, 5, 11},
                                                     false,
                                                     PngKind::Rgb,
                                                     "12 cells (12 images, 0 raw)",
                                                     ""},
                                           SheetCase{"EmptyTilesSkipped",
                                                     32,
                                                     12,
                                                     "8x4",
                                                     8,
                                                     4,
                                                     {0, 5, 11},
                                                     true,
                                                     PngKind::Interlaced,
                                                     "9 cells (9 images, 0 raw)",
                                                     "; 3 empty tiles left out (at row 0, "
                                                     "column 0; row 1, column 1; row 2, column 3)"},
                                           SheetCase{
                                               "OneColumn",
                                               24,
                                               30,
                                               "24x3",
                                               24,
                                               3,
                                               {9},
                                               true,
                                               PngKind::Rgba,
                                               "9 cells (9 images, 0 raw)",
                                               "; 1 empty tile left out (at row 9, column 0)"},
                                           SheetCase{"TheMostTiles",
                                                     8 * 91,
                                                     36,
                                                     "8x1",
                                                     8,
                                                     1,
                                                     {},
                                                     false,
                                                     PngKind::Rgb,
                                                     "3,276 cells (3,276 images, 0 raw)",
                                                     ""}),
                         testing_support::CaseName());

// --verbose tells which tile became which cell, a line each; the summary names the first
// tiles left out and counts the rest.
TEST(Cellpack, SaysWhichTileBecameWhichCell) {
  TempDir dir;
  // One row of 7 tiles, 56 / 8, with a single coloured pixel in tiles 1 and 5: one is enough to
  // keep a tile.
  cellcodec::IndexedImage sheet{56, 4, std::vector<std::uint8_t>(56 * 4, 0)};
  sheet.pixels[8] = 1;   // tile 1
  sheet.pixels[40] = 2;  // tile 5
  Png(dir, "sheet.png", tools_testing::SavePng(sheet, PngKind::Rgb));
  const RunResult result = RunIn(
      dir, {CELLPACK_BINARY, "out.001", "sheet.png", "--grid", "8x4", "--skip-empty", "--verbose"});
  ASSERT_EQ(result.status, 0) << result.err;
  // Of the five tiles left out the summary names four and counts the fifth. The lines of --verbose
  // follow it on standard output, in reading order, the cells numbered without gaps.
  const std::string tail =
      " bytes; 5 empty tiles left out (at row 0, column 0; row 0, column 2; row 0, column 3; "
      "row 0, column 4; and 1 more)\n"
      "the tile at row 0, column 0: empty, left out\n"
      "the tile at row 0, column 1: cell 0\n"
      "the tile at row 0, column 2: empty, left out\n"
      "the tile at row 0, column 3: empty, left out\n"
      "the tile at row 0, column 4: empty, left out\n"
      "the tile at row 0, column 5: cell 1\n"
      "the tile at row 0, column 6: empty, left out\n";
  EXPECT_EQ(result.out.rfind("wrote out.001: 2 cells (2 images, 0 raw), ", 0), 0u) << result.out;
  EXPECT_TRUE(result.out.ends_with(tail)) << result.out;
}

// Four runs in one directory: OUT exists, OUT's directory does not, OUT's directory is closed to
// the user, and at last a good run, which shows that the picture was not the reason for the
// refusals.
TEST(Cellpack, NeverReplacesOutWithoutForceOrWhereItCannotWrite) {
  TempDir dir;
  Png(dir, "a.png", tools_testing::SavePng(kPicture, PngKind::Rgb));
  WriteFile(dir / "out.001", kOldOut);
  RunResult result = RunIn(dir, {CELLPACK_BINARY, "out.001", "a.png"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "cellpack: out.001 exists; use --force to replace it\n");
  EXPECT_EQ(testing_support::ReadText(dir / "out.001"), kOldOut);

  result = RunIn(dir, {CELLPACK_BINARY, "no/such/dir/out.001", "a.png"});
  EXPECT_EQ(result.status, 1);
  // The 40 characters end within the name of OUT, so the system's reason after it is not compared.
  EXPECT_EQ(result.err.substr(0, 40), "cellpack: cannot write no/such/dir/out.0");

  // The mode bits do not stop root, so this part needs another user, and is passed over where
  // there is none. The directory is closed after it has been handed over.
  if (testing_support::UnprivilegedUser()) {
    fs::create_directory(dir / "locked");
    testing_support::GiveToUnprivileged(dir.Path());
    fs::permissions(dir / "locked", fs::perms(0555));
    result = RunIn(dir, {CELLPACK_BINARY, "locked/out.001", "a.png"}, true);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "cellpack: cannot write locked/out.001: Permission denied\n");
    EXPECT_TRUE(fs::is_empty(dir / "locked"));
  }

  // A source may be given twice. The table takes 7 + 2 * 3 + 3 = 16 bytes and each cell 22, a
  // header of 6 and 16 * 4 pixels at four a byte: 60 in all.
  result = RunIn(dir, {CELLPACK_BINARY, "new.001", "a.png", "a.png"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "wrote new.001: 2 cells (2 images, 0 raw), 60 bytes\n");
}

// A SIGTERM while the new file is being flushed: strace holds cellpack in its fsync. The
// named temporary of a file system without O_TMPFILE is the one a kill could find.
TEST(Cellpack, AKillLeavesOutAsItWasAndNoTemporaryFile) {
  TempDir dir;
  // A trial run: where tracing is forbidden strace ends with an error, and the test has nothing to
  // stand on.
  if (RunIn(dir, {"/usr/bin/strace", "-o", "/dev/null", "/bin/true"}).status != 0)
    GTEST_SKIP() << "strace cannot trace here";
  Png(dir, "a.png", tools_testing::SavePng(kPicture, PngKind::Rgb));
  WriteFile(dir / "out.001", kOldOut);
  // strace holds the fsync for 1,000,000 microseconds. The inner shell writes its own process
  // number and then becomes cellpack through exec, so `pid` names cellpack itself and not strace.
  // The loop looks for a name starting with .out up to 200 times, 0.01 s apart, and the script
  // ends with 3 if none has come, so that the kill lands while the temporary exists. The `wait` at
  // the end lets the killed run finish before the directory is looked at.
  const std::string script =
      "/usr/bin/strace -f -q -o /dev/null -e inject=fsync:delay_enter=1000000 "
      "/bin/sh -c 'echo $$ > pid; CELLVIEW_TEST_NAMED_TEMP=1 exec \"$0\" --force out.001 "
      "a.png' " CELLPACK_BINARY
      " & "
      "for i in $(seq 200); do ls -a | grep -q '^\\.out' && break; sleep 0.01; done; "
      "ls -a | grep -q '^\\.out' || exit 3; kill -TERM $(cat pid); wait";
  const RunResult result = RunIn(dir, {"/bin/bash", "-c", script});
  // 3 is the script's own code, not cellpack's: a bare `wait` ends with 0, whatever became of the
  // run.
  EXPECT_NE(result.status, 3) << "the temporary file never appeared";
  EXPECT_EQ(testing_support::ReadText(dir / "out.001"), kOldOut);
  // `pid` is the script's own file; a temporary of cellpack would appear as a fourth name.
  EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"a.png", "out.001", "pid"}));
}

// The system calls of a run under strace -f, one a line, each as strace writes it: those
// that write files, flush them or put them in place.
std::vector<std::string> DurabilityCalls(const TempDir& dir, std::vector<std::string> argv) {
  // -f follows child processes and threads, and -o puts the log in a file in `dir`, apart from the
  // tool's own output.
  std::vector<std::string> traced = {
      "-f",
      "-qq",
      "-o",
      "trace",
      "-e",
      "trace=openat,fsync,fdatasync,syncfs,sync,sync_file_range,rename,renameat,"
      "renameat2,linkat"};
  traced.insert(traced.end(), argv.begin(), argv.end());
  traced = testing_support::Strace(traced);
  const RunResult result = RunIn(dir, traced);
  EXPECT_EQ(result.status, 0) << result.err;
  std::vector<std::string> calls;
  std::istringstream lines(testing_support::ReadText(dir / "trace"));
  // Calls that failed, shown as = -1, are dropped: an attempt that was refused put nothing on
  // disk.
  for (std::string line; std::getline(lines, line);)
    if (line.find("= -1") == std::string::npos) calls.push_back(line);
  fs::remove(dir / "trace");
  return calls;
}

// Where the first call for which `matches` holds is, from `from` on; calls.size() for none.
std::size_t Find(const std::vector<std::string>& calls, std::size_t from,
                 const std::function<bool(const std::string&)>& matches) {
  while (from < calls.size() && !matches(calls[from])) ++from;
  return from;
}

bool Has(const std::string& call, std::string_view text) {
  return call.find(text) != std::string::npos;
}

// What is on disk when a tool ends 0, as the system calls show it: an export's files, the
// manifest among them, all written before one syncfs, which comes before the build is put
// in place (renamed as DIR or exchanged with it), and the directory fsync'd after that;
// cellpack's file fsync'd before it is linked, its directory after.
TEST(Tools, FlushEverythingBeforeItIsInPlaceAndTheDirectoryAfter) {
  TempDir dir;
  if (RunIn(dir, {"/usr/bin/strace", "-o", "/dev/null", "/bin/true"}).status != 0)
    GTEST_SKIP() << "strace cannot trace here";
  WriteFile(dir / "cells.001", demo::DemoCellFile());
  // The first round makes `out`, the second finds it there and has to put the new build in its
  // place. No cell file is named, so the tool takes cells.001.
  for (const bool force : {false, true}) {
    SCOPED_TRACE(force ? "--force" : "new directory");
    std::vector<std::string> argv = {CELLVIEW_BINARY, "--export", "out"};
    if (force) argv.push_back("--force");
    const std::vector<std::string> calls = DurabilityCalls(dir, argv);
    // O_CREAT picks out the files being made, and the `cell` in the name fits the pictures, the
    // raw cells and cells.json.
    const auto created = [](const std::string& c) {
      return Has(c, "openat(") && Has(c, "O_CREAT") && Has(c, "cell");
    };
    // calls.size() stands for no such call. The loop runs to the end and keeps the last match,
    // which has to be the manifest: it is created once the cells' own files have been.
    std::size_t lastCreated = calls.size();
    for (std::size_t k = 0; k < calls.size(); ++k)
      if (created(calls[k])) lastCreated = k;
    ASSERT_LT(lastCreated, calls.size());
    EXPECT_TRUE(Has(calls[lastCreated], "cells.json")) << calls[lastCreated];
    // The first syncfs, looked for from the start of the log: found before the last creation, it
    // would have missed that file.
    const std::size_t sync = Find(calls, 0, [](const std::string& c) { return Has(c, "syncfs("); });
    ASSERT_LT(sync, calls.size());
    EXPECT_GT(sync, lastCreated);
    // The quotes count: "out" is matched as a whole name and "cell as the start of one, so a
    // rename that involves neither is passed over.
    const std::size_t firstMove = Find(calls, 0, [](const std::string& c) {
      return Has(c, "rename") && (Has(c, "\"out\"") || Has(c, "\"cell"));
    });
    ASSERT_LT(firstMove, calls.size());
    EXPECT_GT(firstMove, sync);
    // The build in place: renamed as DIR or exchanged with it, or (where DIR cannot be
    // exchanged) its manifest the last file renamed into DIR.
    std::size_t placed = firstMove;
    // Takes the last such rename, since the file by file way makes several and is finished with
    // the manifest.
    for (std::size_t k = firstMove; k < calls.size(); ++k)
      if (Has(calls[k], "rename") && (Has(calls[k], "\"out\"") || Has(calls[k], "\"cells.json\"")))
        placed = k;
    // Searched from the rename on, because an fsync before it says nothing about the directory
    // entry.
    EXPECT_LT(Find(calls, placed, [](const std::string& c) { return Has(c, "fsync("); }),
              calls.size())
        << "no fsync of the directory after " << calls[placed];
  }

  // Packs the export the loop left. One fsync has to come before the link that gives the new file
  // its name, and one after it.
  const std::vector<std::string> calls =
      DurabilityCalls(dir, {CELLPACK_BINARY, "--force", "packed.001", "out"});
  const std::size_t link =
      Find(calls, 0, [](const std::string& c) { return Has(c, "linkat(") && Has(c, "packed"); });
  ASSERT_LT(link, calls.size());
  EXPECT_LT(Find(calls, 0, [](const std::string& c) { return Has(c, "fsync("); }), link);
  EXPECT_LT(Find(calls, link, [](const std::string& c) { return Has(c, "fsync("); }), calls.size());
}

// --list reads the table and each cell's header, never the rows: under strace, the bytes
// read from the file of 200 cells of 320 x 200 are at most the table's reach and six a cell.
TEST(Cellview, TheListingReadsTheTableAndTheHeadersOnly) {
  TempDir dir;
  if (RunIn(dir, {"/usr/bin/strace", "-o", "/dev/null", "/bin/true"}).status != 0)
    GTEST_SKIP() << "strace cannot trace here";
  CellFileBuilder builder;
  // 160 is the half width: 320 x 200 pixels at four a byte are 16,000 bytes a cell, 3.2 million in
  // the file, against which a listing that reads rows would stand out.
  for (int k = 0; k < 200; ++k)
    builder.Add(fixture::PictureCell(160, 200, [k](int x, int y) { return (x + y + k) % 4; }));
  WriteFile(dir / "cells.001", builder.Build());
  for (const std::string flag : {"--list", "--json"}) {
    std::vector<std::string> argv = {
        "-qq", "-o", "trace", "-e", "trace=openat,read,pread64", CELLVIEW_BINARY, "--list"};
    if (flag == "--json") argv.push_back(flag);
    argv.push_back("cells.001");
    const RunResult result = RunIn(dir, testing_support::Strace(argv));
    ASSERT_EQ(result.status, 0) << result.err;
    std::istringstream lines(testing_support::ReadText(dir / "trace"));
    std::string fd;
    long read = 0;
    for (std::string line; std::getline(lines, line);) {
      // strace ends a line with = and the result. For the openat of cells.001 that is the
      // descriptor, and for a later read of that descriptor the number of bytes, which is added
      // up.
      if (line.find("\"cells.001\"") != std::string::npos)
        fd = line.substr(line.rfind("= ") + 2);
      else if (!fd.empty() && (line.rfind("read(" + fd + ",", 0) == 0 ||
                               line.rfind("pread64(" + fd + ",", 0) == 0))
        read += std::stol(line.substr(line.rfind("= ") + 2));
    }
    EXPECT_FALSE(fd.empty());
    // 7 bytes before the table, 3,276 offsets and a terminator of 3 bytes each, and 6 for each
    // header: 7 + 9,831 + 1,200 = 11,038.
    EXPECT_LE(read, 7 + 3 * 3277 + 6 * 200) << flag;
    // The lower bound shows that the reads were seen at all: the 200 headers alone are 1,200
    // bytes.
    EXPECT_GT(read, 200 * 6) << flag;
  }
}

// --- cellview's tool modes ------------------------------------------------------------------

struct ModeCase {
  std::string name;
  std::vector<std::string> flags;
};
std::ostream& operator<<(std::ostream& out, const ModeCase& c) {
  return out << c.name;
}

class ReadOnlyMode : public ::testing::TestWithParam<ModeCase> {};

// Each mode refuses what the viewer refuses, in one line naming the file, and never deletes
// an empty file as the viewer's own presence check does.
TEST_P(ReadOnlyMode, RefusesAsTheViewerDoesAndKeepsTheFile) {
  TempDir dir;
  fs::create_directory(dir / "game");
  struct Row {
    void (*prepare)(const fs::path&);
    std::string message;
  };
  // A file that is not there, an empty one, a directory of that name, and ten bytes whose first
  // table entry, 1 2 3, points far past the end in either byte order. The first two get the same
  // message, though one of them exists.
  const Row rows[] = {
      {[](const fs::path&) {}, "cellview: File game/CELLS.002 does not exist.\n"},
      {[](const fs::path& f) { WriteFile(f, Bytes{}); },
       "cellview: File game/CELLS.002 does not exist.\n"},
      {[](const fs::path& f) { fs::create_directory(f); },
       "cellview: game/CELLS.002: Path/File access error\n"},
      {[](const fs::path& f) {
         WriteFile(f, Bytes{0, 0, 0, 0, 0, 0, 0, 1, 2, 3});
       },
       "cellview: game/CELLS.002: Subscript out of range\n"},
  };
  for (const Row& row : rows) {
    // remove_all clears whatever the last row left, be it a file or a directory.
    fs::remove_all(dir / "game" / "CELLS.002");
    row.prepare(dir / "game" / "CELLS.002");
    // The empty file is in this list, so deleting it would make the comparison fail.
    const std::vector<std::string> before = Entries(dir / "game");
    std::vector<std::string> argv = {CELLVIEW_BINARY};
    argv.insert(argv.end(), GetParam().flags.begin(), GetParam().flags.end());
    argv.push_back("game/CELLS.002");
    const RunResult result = RunIn(dir, argv);
    EXPECT_EQ(result.status, 1) << row.message;
    EXPECT_EQ(result.err, row.message);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(Entries(dir / "game"), before) << row.message;
    EXPECT_FALSE(fs::exists(dir / "x")) << row.message;
  }
}

// The flags go before the file's name. `x` in the last two is the output, which a refusal must not
// create.
INSTANTIATE_TEST_SUITE_P(Cellview, ReadOnlyMode,
                         ::testing::Values(ModeCase{"List", {"--list"}},
                                           ModeCase{"ListJson", {"--list", "--json"}},
                                           ModeCase{"Export", {"--export", "x"}},
                                           ModeCase{"Sheet", {"--sheet", "x"}}),
                         testing_support::CaseName());

TEST(Cellview, TheViewerNamesTheFileAsGiven) {
  TempDir dir;
  // The viewer reports on standard output, between its own first line and the prompt for a key,
  // whereas the tool modes above use standard error and leave standard output empty.
  const RunResult result =
      RunIn(dir, {CELLVIEW_BINARY, "--headless", "--keys", "Space", "game/CELLS.002"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out,
            "Quillmere. Dastrow. 01-02-2008.\nFile game/CELLS.002 does not exist.\nPress any key "
            "to continue . . . \n");
}

// Names are bytes: one that is not UTF-8 lists, exports and packs like any other, and the JSON
// shows each byte that is not part of a UTF-8 character as U+FFFD.
struct NameCase {
  // `file` is the name's bytes on disk, `shown` the UTF-8 text the JSON has to give for them.
  std::string name;
  std::string file;
  std::string shown;
};
std::ostream& operator<<(std::ostream& out, const NameCase& c) {
  return out << c.name;
}

class ByteName : public ::testing::TestWithParam<NameCase> {};

TEST_P(ByteName, WorksAndShowsAsUtf8) {
  const NameCase& c = GetParam();
  TempDir dir;
  WriteFile(dir / c.file, demo::DemoCellFile());
  const RunResult list = RunIn(dir, {CELLVIEW_BINARY, "--list", "--json", c.file});
  EXPECT_EQ(list.status, 0) << list.err;
  // The parser refuses a string that is not UTF-8.
  const nlohmann::json listed = nlohmann::json::parse(list.out, nullptr, false);
  ASSERT_FALSE(listed.is_discarded()) << list.out.substr(0, 80);
  EXPECT_EQ(listed["file"], c.shown);

  const RunResult exported = RunIn(dir, {CELLVIEW_BINARY, "--export", "out", c.file});
  EXPECT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(exported.err, "");
  const nlohmann::json manifest =
      nlohmann::json::parse(testing_support::ReadText(dir / "out" / "cells.json"), nullptr, false);
  ASSERT_FALSE(manifest.is_discarded());
  EXPECT_EQ(manifest["source"], c.shown);

  // The packed file is named with the same odd bytes, so this tries them in OUT as well. Its
  // content has to be the first file's again.
  const RunResult packed = RunIn(dir, {CELLPACK_BINARY, c.file + ".again", "out"});
  EXPECT_EQ(packed.status, 0) << packed.err;
  EXPECT_TRUE(testing_support::ReadFile(dir / (c.file + ".again")) == demo::DemoCellFile());
}

// The three bytes of U+FFFD in UTF-8.
const std::string kReplacement = "\xEF\xBF\xBD";

// One replacement stands for each byte, not for each broken sequence: two for E2 82, three for the
// surrogate's ED A0 80. A hex escape swallows each hex digit that follows, so in these literals it
// has to be followed by a dot or a backslash.
INSTANTIATE_TEST_SUITE_P(
    Names, ByteName,
    ::testing::Values(NameCase{"Latin1", "caf\xE9.001", "caf" + kReplacement + ".001"},
                      NameCase{"CutShort", "\xE2\x82.001", kReplacement + kReplacement + ".001"},
                      NameCase{"Overlong", "\xC0\xAF.001", kReplacement + kReplacement + ".001"},
                      NameCase{"Surrogate", "\xED\xA0\x80.001",
                               kReplacement + kReplacement + kReplacement + ".001"},
                      NameCase{"Utf8", "caf\xC3\xA9.001", "caf\xC3\xA9.001"}),
    testing_support::CaseName());

// Every ordinary file below `dir` with its bytes.
std::map<std::string, Bytes> Contents(const fs::path& dir) {
  // Keyed by the path relative to `dir`. A file with two names is listed under both, so a change
  // made through one shows twice; directories are not listed.
  std::map<std::string, Bytes> contents;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file())
      contents[fs::relative(entry.path(), dir)] = testing_support::ReadFile(entry.path());
  return contents;
}

struct ReadFileCase {
  std::string name;
  std::vector<std::string> argv;
  std::string message;
};
std::ostream& operator<<(std::ostream& out, const ReadFileCase& c) {
  return out << c.name;
}

class NeverReplacesWhatItReads : public ::testing::TestWithParam<ReadFileCase> {};

// The demo exported to exs, link.001 another name of exs/cell-0001.png, d/cell-0000.png
// another name of cells.001: no run replaces a file it reads, --force or not, nor any file
// without --force.
TEST_P(NeverReplacesWhatItReads, AndSaysWhich) {
  const ReadFileCase& c = GetParam();
  TempDir dir;
  WriteFile(dir / "cells.001", demo::DemoCellFile());
  ASSERT_EQ(RunIn(dir, {CELLVIEW_BINARY, "--export", "exs"}).status, 0);
  // A hard link shares the file and not just its content, so the tool cannot tell from the name
  // that link.001 is a picture it reads.
  fs::create_hard_link(dir / "exs" / "cell-0001.png", dir / "link.001");
  fs::create_directory(dir / "d");
  // cell-0000.png is a name an export writes, so an export into d would write over the cell file
  // it is reading.
  fs::create_hard_link(dir / "cells.001", dir / "d" / "cell-0000.png");
  WriteFile(dir / "notes.txt", std::string("some notes\n"));
  const std::map<std::string, Bytes> before = Contents(dir.Path());
  const RunResult result = RunIn(dir, c.argv);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, c.message);
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(Contents(dir.Path()) == before) << "a file was changed, added or removed";
}

// The message has two forms: one for a path given as it is read, and one that also names the file
// behind another link. The cases without --force show the order of the checks: a source is refused
// as a file being read, while notes.txt, which is not read, is refused as existing.
INSTANTIATE_TEST_SUITE_P(
    Tools, NeverReplacesWhatItReads,
    ::testing::Values(
        ReadFileCase{"PackOverTheManifest",
                     {CELLPACK_BINARY, "exs/cells.json", "exs", "--force"},
                     "cellpack: will not write over exs/cells.json: this run reads it\n"},
        ReadFileCase{"PackOverARawCell",
                     {CELLPACK_BINARY, "exs/cell-0004.bin", "exs", "--force"},
                     "cellpack: will not write over exs/cell-0004.bin: this run reads it\n"},
        ReadFileCase{"PackOverAPng",
                     {CELLPACK_BINARY, "exs/cell-0001.png", "exs", "--force"},
                     "cellpack: will not write over exs/cell-0001.png: this run reads it\n"},
        ReadFileCase{"PackOverAnotherNameOfAPng",
                     {CELLPACK_BINARY, "link.001", "exs", "--force"},
                     "cellpack: will not write over link.001: it is exs/cell-0001.png, which this "
                     "run reads\n"},
        ReadFileCase{"PackImagesOverOneOfThem",
                     {CELLPACK_BINARY, "--force", "exs/cell-0002.png", "exs/cell-0001.png",
                      "exs/cell-0002.png"},
                     "cellpack: will not write over exs/cell-0002.png: this run reads it\n"},
        ReadFileCase{
            "PackSheetOverAnotherNameOfTheSheet",
            {CELLPACK_BINARY, "link.001", "exs/cell-0001.png", "--grid", "16x8", "--force"},
            "cellpack: will not write over link.001: it is exs/cell-0001.png, which this "
            "run reads\n"},
        ReadFileCase{"PackOverASourceWithoutForce",
                     {CELLPACK_BINARY, "exs/cell-0002.png", "exs/cell-0002.png"},
                     "cellpack: will not write over exs/cell-0002.png: this run reads it\n"},
        ReadFileCase{"SheetOverTheCellFile",
                     {CELLVIEW_BINARY, "--sheet", "cells.001", "--force", "cells.001"},
                     "cellview: will not write over cells.001: this run reads it\n"},
        ReadFileCase{"SheetOverAnotherNameOfTheCellFile",
                     {CELLVIEW_BINARY, "--sheet", "d/cell-0000.png", "--force", "cells.001"},
                     "cellview: will not write over d/cell-0000.png: it is cells.001, which this "
                     "run reads\n"},
        ReadFileCase{"SheetOverAFileWithoutForce",
                     {CELLVIEW_BINARY, "--sheet", "notes.txt", "cells.001"},
                     "cellview: notes.txt exists; use --force to replace it\n"},
        ReadFileCase{"ExportOverTheCellFile",
                     {CELLVIEW_BINARY, "--export", "d", "--force", "cells.001"},
                     "cellview: will not write over d/cell-0000.png: it is cells.001, which this "
                     "run reads\n"}),
    testing_support::CaseName());

TEST(Cellview, TheSheetReplacesAFileWithForceOnly) {
  TempDir dir;
  WriteFile(dir / "cells.001", demo::DemoCellFile());
  WriteFile(dir / "notes.txt", std::string("some notes\n"));
  RunResult result = RunIn(dir, {CELLVIEW_BINARY, "--sheet", "notes.txt", "--force"});
  EXPECT_EQ(result.status, 0) << result.err;
  // The second byte of a PNG signature is P; at() throws if the file is shorter than that.
  EXPECT_EQ(testing_support::ReadFile(dir / "notes.txt").at(1), 'P');
  // --force without an output to replace is a usage error, hence 2 and not 1.
  result = RunIn(dir, {CELLVIEW_BINARY, "--force", "--list"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err.rfind("cellview: --force: goes with --export or --sheet\n", 0), 0u)
      << result.err;
}

// One run after another in one directory, each saying its counts in agreeing number.
TEST(Tools, CountsAgreeInNumber) {
  TempDir dir;
  Png(dir, "a.png", tools_testing::SavePng(kPicture, PngKind::Rgb));
  // The order counts: one.001, made by the first run, is read by the second and the fourth. Its 35
  // bytes are a table of 7 + 3 + 3 and one cell of 22.
  const struct {
    std::vector<std::string> argv;
    std::string out;  // its start
  } runs[] = {
      {{CELLPACK_BINARY, "one.001", "a.png"}, "wrote one.001: 1 cell (1 image, 0 raw), 35 bytes\n"},
      {{CELLVIEW_BINARY, "--export", "e", "one.001"},
       "exported 1 cell of one.001 to e: 1 image, 0 raw\n"},
      {{CELLPACK_BINARY, "two.001", "a.png", "a.png"},
       "wrote two.001: 2 cells (2 images, 0 raw), 60 bytes\n"},
      {{CELLVIEW_BINARY, "--sheet", "one.png", "one.001"}, "wrote one.png: 1 cell in 1 x 1 tiles"},
  };
  for (const auto& run : runs) {
    const RunResult result = RunIn(dir, run.argv);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out.substr(0, run.out.size()), run.out);
  }
}

// PNGs beside the manifest that it does not name are left out, and the summary says so.
TEST(Cellpack, NamesThePngsItsManifestLeavesOut) {
  // Five names are listed and the rest counted. A.PNG comes before b.png, as capitals sort before
  // small letters by byte, and its ending counts as .png in spite of them.
  const struct {
    std::vector<std::string> extra;
    std::string note;
  } rows[] = {
      {{}, ""},
      {{"extra.png"}, "; exs/cells.json does not name 1 PNG of its directory, left out: extra.png"},
      {{"b.png", "A.PNG", "c.png", "d.png", "e.png", "f.png", "g.png"},
       "; exs/cells.json does not name 7 PNGs of its directory, left out: A.PNG, b.png, c.png, "
       "d.png, e.png and 2 more"},
  };
  for (const auto& row : rows) {
    // A new directory for each row, so the extras of one do not add to the next.
    TempDir dir;
    WriteFile(dir / "cells.001", demo::DemoCellFile());
    ASSERT_EQ(RunIn(dir, {CELLVIEW_BINARY, "--export", "exs"}).status, 0);
    // Copies of a real picture, so that they could be packed; that they are left out follows from
    // the manifest alone.
    for (const std::string& name : row.extra)
      fs::copy_file(dir / "exs" / "cell-0001.png", dir / "exs" / name);
    const RunResult result = RunIn(dir, {CELLPACK_BINARY, "again.001", "exs"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out,
              "wrote again.001: 8 cells (6 images, 2 raw), 26,642 bytes" + row.note + "\n");
    EXPECT_TRUE(testing_support::ReadFile(dir / "again.001") == demo::DemoCellFile());
  }
}

// The picture a manifest names is read as one whatever the case of its ".png".
TEST(Cellpack, ReadsAPictureNamedInCapitals) {
  TempDir dir;
  WriteFile(dir / "cells.001", demo::DemoCellFile());
  ASSERT_EQ(RunIn(dir, {CELLVIEW_BINARY, "--export", "exs"}).status, 0);
  fs::rename(dir / "exs" / "cell-0001.png", dir / "exs" / "Title.PNG");
  std::string manifest = testing_support::ReadText(dir / "exs" / "cells.json");
  // 13 is the length of the old name. If the manifest does not hold it, replace throws on npos and
  // the test does not go on with an unchanged manifest.
  manifest.replace(manifest.find("cell-0001.png"), 13, "Title.PNG");
  WriteFile(dir / "exs" / "cells.json", manifest);
  const RunResult result = RunIn(dir, {CELLPACK_BINARY, "again.001", "exs"});
  // Six images: taken for a raw file, the renamed picture would make it five and three raw ones.
  EXPECT_EQ(result.out, "wrote again.001: 8 cells (6 images, 2 raw), 26,642 bytes\n");
  EXPECT_TRUE(testing_support::ReadFile(dir / "again.001") == demo::DemoCellFile());
}

// A raw cell's bytes win over the manifest's header words, and the summary says when they
// differ: from a file of a whole header and from one that is shorter.
TEST(Cellpack, SaysWhenARawCellsWordsDifferFromTheManifests) {
  // The words are stored low byte first: 7, 0, 8, 0, 8, 0 is (7, 8, 8). The three bytes of the
  // last row hold the check word and half of the next word; the total is still 19, so the cell is
  // made up to a whole header of 6, and the row count shown for it is the manifest's 8.
  const struct {
    std::string manifestWords;
    Bytes bin;
    std::string note;
  } rows[] = {
      {R"("checkWord": 7, "halfWidth": 8, "rowCount": 8, )", {7, 0, 8, 0, 8, 0}, ""},
      {R"("checkWord": 0, "halfWidth": 8, "rowCount": 8, )",
       {7, 0, 8, 0, 8, 0},
       "; cell 0: in/c.bin's header words (7, 8, 8) differ from in/cells.json's (0, 8, 8); the "
       "file's are kept"},
      {R"("checkWord": 7, "halfWidth": 8, "rowCount": 8, )",
       {7, 0, 9},
       "; cell 0: in/c.bin's header words (7, 9, 8) differ from in/cells.json's (7, 8, 8); the "
       "file's are kept"},
  };
  for (const auto& row : rows) {
    TempDir dir;
    ManifestOf(dir, 1, "c.bin", row.manifestWords);
    WriteFile(dir / "in" / "c.bin", row.bin);
    const RunResult result = RunIn(dir, {CELLPACK_BINARY, "out.001", "in"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "wrote out.001: 1 cell (0 images, 1 raw), 19 bytes" + row.note + "\n");
    const Bytes packed = testing_support::ReadFile(dir / "out.001");
    // 7 bytes, one offset and the terminator of 3 each put the cell at 13, and 6 more make 19.
    // Another size ends the test, because the comparison below reads from byte 13.
    ASSERT_EQ(packed.size(), 19u);
    EXPECT_TRUE(std::equal(row.bin.begin(), row.bin.end(), packed.begin() + 13));
  }
}

TEST(Cellview, ACellFileItCannotReadIsNamedInTheSystemsWords) {
  if (!testing_support::UnprivilegedUser()) GTEST_SKIP() << "no unprivileged user to run as";
  TempDir dir;
  WriteFile(dir / "cells.001", demo::DemoCellFile());
  testing_support::GiveToUnprivileged(dir.Path());
  // Taken away after the hand-over, and the tool run as that user, because root reads a file
  // whatever its mode.
  fs::permissions(dir / "cells.001", fs::perms::none);
  const RunResult result = RunIn(dir, {CELLVIEW_BINARY, "--list"}, true);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "cellview: cannot read cells.001: Permission denied\n");
}

// Eight full-screen cells of noise: PNGs of about 16 KB each, more than 64 KB in all.
Bytes NoiseFile() {
  fixture::CellFileBuilder builder;
  for (int k = 0; k < 8; ++k) {
    // Random indices of two bits hardly compress, so the picture stays near 320 * 200 / 4 = 16,000
    // bytes. Each cell has its own seed.
    const cellcodec::IndexedImage noise =
        tools_testing::PatternImage(320, 200, static_cast<unsigned>(k));
    builder.Add(fixture::PictureCell(160, 200, [&noise](int x, int y) {
      return noise.pixels[static_cast<std::size_t>(y) * 320 + static_cast<std::size_t>(x)];
    }));
  }
  return builder.Build();
}

// `out` has to exist and be empty before the run, because is_empty is what shows that nothing was
// written. The single line starts with the tool's own words; what follows them is left to the
// caller.
void ExpectOneClearError(const RunResult& result, const fs::path& out) {
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_EQ(result.err.rfind("cellview: cannot write ", 0), 0u) << result.err;
  EXPECT_TRUE(fs::is_empty(out)) << "a partial export was left";
}

// --force over an export directory, reached through a link: the directory is replaced whole,
// and is still the user's: its permissions, the link to it, and what else it held (the same
// files, not copies), a directory of its own and a picture the new export does not write.
TEST(Cellview, AnExportOverADirectoryKeepsWhatElseItHolds) {
  TempDir dir;
  WriteFile(dir / "cells.001", demo::DemoCellFile());
  ASSERT_EQ(RunIn(dir, {CELLVIEW_BINARY, "--export", "out"}).status, 0);
  WriteFile(dir / "out" / "notes.txt", std::string("notes\n"));
  // The demo has eight cells, so the new export writes no cell-0099.png; the name looks like its
  // own, yet the file has to stay.
  WriteFile(dir / "out" / "cell-0099.png", std::string("mine"));
  fs::create_directory(dir / "out" / "drafts");
  WriteFile(dir / "out" / "drafts" / "cell-0001.png", std::string("a draft"));
  fs::permissions(dir / "out", fs::perms(0750));
  fs::create_directory_symlink("out", dir / "link");
  // If files are carried over by linking, a second name left behind would raise this count.
  const auto notes = fs::hard_link_count(dir / "out" / "notes.txt");

  const RunResult result =
      RunIn(dir, {CELLVIEW_BINARY, "--export", "link", "--force", "cells.001"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(fs::is_symlink(dir / "link"));
  EXPECT_EQ(fs::status(dir / "out").permissions(), fs::perms(0750));
  EXPECT_EQ(testing_support::ReadText(dir / "out" / "notes.txt"), "notes\n");
  EXPECT_EQ(fs::hard_link_count(dir / "out" / "notes.txt"), notes) << "a link was left";
  EXPECT_EQ(testing_support::ReadText(dir / "out" / "cell-0099.png"), "mine");
  EXPECT_EQ(testing_support::ReadText(dir / "out" / "drafts" / "cell-0001.png"), "a draft");
  EXPECT_TRUE(fs::exists(dir / "out" / "cells.json"));
  // A half-made or replaced directory would lie here under a hidden name.
  for (const auto& entry : fs::directory_iterator(dir.Path()))
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path() << " was left";
}

// Another user's directory that anyone may write, in a sticky directory such as /tmp: only
// its owner may rename it, so its files are replaced one by one instead, the export whole.
TEST(Cellview, AnExportOverADirectoryThatCannotBeRenamedReplacesItsFiles) {
  if (!testing_support::UnprivilegedUser()) GTEST_SKIP() << "no unprivileged user to run as";
  TempDir dir;
  WriteFile(dir / "cells.001", demo::DemoCellFile());
  // `out` starts with other pictures, so a file that was not replaced differs from its like in
  // `ref`.
  WriteFile(dir / "old.001", NoiseFile());
  ASSERT_EQ(RunIn(dir, {CELLVIEW_BINARY, "--export", "out", "old.001"}).status, 0);
  ASSERT_EQ(RunIn(dir, {CELLVIEW_BINARY, "--export", "ref", "cells.001"}).status, 0);
  WriteFile(dir / "out" / "notes.txt", std::string("notes\n"));
  // 01 is the sticky bit: in such a directory a name can be renamed by its owner, the directory's
  // owner or root. `out` was made by the test's own user, so the unprivileged one may write in it
  // but not move it.
  fs::permissions(dir.Path(), fs::perms(01777));
  fs::permissions(dir / "out", fs::perms(0777));
  const RunResult result = RunIn(dir, {CELLVIEW_BINARY, "--export", "out", "--force"}, true);
  EXPECT_EQ(result.status, 0) << result.err;
  // Goes by the names in `ref`, so files of the old export that the new one does not write are
  // left out of account.
  for (const auto& entry : fs::directory_iterator(dir / "ref"))
    EXPECT_EQ(testing_support::ReadFile(entry.path()),
              testing_support::ReadFile(dir / "out" / entry.path().filename()))
        << entry.path().filename();
  EXPECT_EQ(testing_support::ReadText(dir / "out" / "notes.txt"), "notes\n");
  // Both places are looked through, as the temporaries may lie beside `out` or in it.
  for (const fs::path& where : {dir.Path(), dir / "out"})
    for (const auto& entry : fs::directory_iterator(where))
      EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path() << " was left";
}

TEST(Cellview, ExportIntoAReadOnlyDirectoryFailsCleanly) {
  if (!testing_support::UnprivilegedUser()) GTEST_SKIP() << "no unprivileged user to run as";
  TempDir dir;
  WriteFile(dir / "cells.001", NoiseFile());
  fs::create_directory(dir / "out");
  testing_support::GiveToUnprivileged(dir.Path());
  // 0555 lets the user enter and list the directory but not write there; root would not be held by
  // it.
  fs::permissions(dir / "out", fs::perms(0555));
  const RunResult result = RunIn(dir, {CELLVIEW_BINARY, "--export", "out"}, true);
  ExpectOneClearError(result, dir / "out");
}

TEST(Cellview, ExportIntoAFullDirectoryFailsCleanly) {
  TempDir dir;
  WriteFile(dir / "cells.001", NoiseFile());
  fs::create_directory(dir / "small");
  // A file system of 64 KB, too small for eight pictures of about 16 KB each. Mounting usually
  // takes root.
  const RunResult mount =
      RunIn(dir, {"/bin/mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", "small"});
  if (mount.status != 0) {
    const char* ci = std::getenv("CI");
    // With CI set to true a failed mount is a failure, so the test cannot drop out there
    // unnoticed; elsewhere it is skipped.
    if (ci && std::string(ci) == "true") FAIL() << "cannot mount a tmpfs: " << mount.err;
    GTEST_SKIP() << "cannot mount a tmpfs here: " << mount.err;
  }
  RunResult result = RunIn(dir, {CELLVIEW_BINARY, "--export", "small"});
  ExpectOneClearError(result, dir / "small");
  EXPECT_NE(result.err.find(": No space left on device\n"), std::string::npos) << result.err;
  // The system's words, not the viewer's error table.
  ASSERT_EQ(RunIn(dir, {CELLVIEW_BINARY, "--export", "big"}).status, 0);
  // `big` lies outside the small file system, so that the sources can be read whole and the one
  // thing that runs out of room is out.001, about 128 KB.
  result = RunIn(dir, {CELLPACK_BINARY, "small/out.001", "big"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "cellpack: cannot write small/out.001: No space left on device\n");
  EXPECT_TRUE(fs::is_empty(dir / "small"));
  // Last, because the checks above still look into `small`; the mount would outlast the test
  // without it.
  RunIn(dir, {"/bin/umount", "small"});
}

TEST(Cellview, WalkThroughListExportEditPackViewSheet) {
  TempDir dir;
  WriteFile(dir / "cells.001", demo::DemoCellFile());
  RunResult result = RunIn(dir, {CELLVIEW_BINARY, "--list"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 9);
  result = RunIn(dir, {CELLVIEW_BINARY, "--export", "cells"});
  EXPECT_EQ(result.out,
            "exported 8 cells of cells.001 to cells: 6 images, 2 raw (1 check failed, 1 no "
            "pixels)\n");
  result = RunIn(dir, {CELLPACK_BINARY, "again.001", "cells"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(testing_support::ReadFile(dir / "again.001") == demo::DemoCellFile());
  // Reads again.001, so the sheet and the viewer run on the packed file and not on the first one.
  result = RunIn(dir, {CELLVIEW_BINARY, "--sheet", "sheet.png", "again.001"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out.rfind("wrote sheet.png: 8 cells", 0), 0u) << result.out;
  result = RunIn(
      dir, {CELLVIEW_BINARY, "--headless", "--keys", "Esc", "--dump", "shot.png", "again.001"});
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(fs::exists(dir / "shot.png"));
}

}  // namespace
