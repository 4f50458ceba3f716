// Bad inputs end to end: the real binary, headless, in a temporary directory laid out for
// each row. Every row checks the output, the exit status and the last screen, bounds the run's
// time, and checks that the directory, cells.001 included, is exactly as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Screen.h"
#include "tests/fixture/CellFileBuilder.h"
#include "tests/reliability/DirectorySnapshot.h"
#include "tests/reliability/PngDump.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using fixture::Bytes;
using platform::ScreenMode;
using reliability_testing::Dump;
using reliability_testing::ReadDump;
using reliability_testing::Snapshot;
using testing_support::RunResult;
using testing_support::TempDir;

constexpr std::size_t kSixteenMiB = 16 * 1024 * 1024;

const std::string kBanner = "Quillmere. Dastrow. 01-02-2008.";
const std::string kMissingFileOut =
    kBanner + "\nFile cells.001 does not exist.\nPress any key to continue . . . \n";
// What the report's code location is replaced with before outputs are compared.
const std::string kAnyLocation = "XXXX:XXXX";

std::string ReportLine(const std::string& message) {
  return message + " in module ORVANTEL at address " + kAnyLocation;
}
std::string ReportOut(const std::string& message) {
  return kBanner + "\n\n" + ReportLine(message) + "\n";
}

// --- cell files ----------------------------------------------------------------------------

// One row of 8 pixels at the top left: colours 3 2 1 0 0 1 2 3.
const Bytes kOneRowCell = fixture::CellBytes({0, 4, 1, {0x1B, 0xE4}});
const std::string kOneRowArt = "32100123";

Bytes OneCellFile() {
  return fixture::CellFileBuilder().AddBytes(kOneRowCell).Build();
}

// `count` cells, all the one-row cell.
Bytes ManyCellFile(int count) {
  fixture::CellFileBuilder builder;
  for (int k = 0; k < count; ++k) builder.AddBytes(kOneRowCell);
  return builder.Build();
}

// A 16 MiB file whose last cells sit at the top of what a table entry can reach:
//   cell 0 at 22: the one-row cell;
//   cell 1 at 16,777,206: a one-row cell of 3 0 0 0 0 0 0 3 ending at the file's last byte
//     but two;
//   cell 2 at 16,777,214: check word 7, the rest of its header past the end;
//   cell 3 at 16,777,215, the last byte: a check word of 0 and nothing else, a blank screen.
Bytes SixteenMiBFile() {
  const std::vector<std::uint32_t> offsets = {22, 16'777'206, 16'777'214, 16'777'215};
  Bytes file = fixture::TableBytes(1, offsets);
  static_assert(7 + 5 * 3 == 22);
  file.insert(file.end(), kOneRowCell.begin(), kOneRowCell.end());
  file.resize(kSixteenMiB, 0);
  const Bytes lastCells = {0x00, 0x00, 0x04, 0x00, 0x01, 0x00, 0x03, 0xC0, 0x07, 0x00};
  std::copy(lastCells.begin(), lastCells.end(), file.end() - 10);
  return file;
}

// --- laying out the directory --------------------------------------------------------------

using Layout = std::function<void(const TempDir& dir)>;

// cells.001 made of `bytes`, with the permission bits `mode` when given, and handed to the
// unprivileged user when asked.
Layout Cells(std::function<Bytes()> bytes, std::optional<fs::perms> mode = std::nullopt,
             bool unprivileged = false) {
  return [=](const TempDir& dir) {
    testing_support::WriteFile(dir / "cells.001", bytes());
    if (mode) fs::permissions(dir / "cells.001", *mode);
    if (unprivileged) testing_support::GiveToUnprivileged(dir / "cells.001");
  };
}

// --- what the run shows --------------------------------------------------------------------

struct Shown {
  ScreenMode mode = ScreenMode::Text;
  // The character grid from row 1 down; rows not given are blank. The report's location in
  // it reads as kAnyLocation.
  std::vector<std::string> rows;
  // The first pixels of the top row, one character per colour; empty: unchecked.
  std::string art;
  // The pixels not of colour 0, or -1: unchecked.
  int lit = -1;
};

Shown TextScreen(std::vector<std::string> rows) {
  return {ScreenMode::Text, std::move(rows)};
}
Shown Picture(std::string art, int lit, std::vector<std::string> rows = {}) {
  return {ScreenMode::Graphics, std::move(rows), std::move(art), lit};
}
const Shown kBlankGraphics = Picture("00000000", 0);

// The grid as one line, each row padded to `columns`.
std::string Grid(const std::vector<std::string>& rows, int columns) {
  std::string grid;
  for (int row = 0; row < 25; ++row) {
    std::string text = row < static_cast<int>(rows.size()) ? rows[row] : "";
    text.resize(static_cast<std::size_t>(columns), ' ');
    grid += text;
  }
  return grid;
}
std::string AnyLocation(const std::string& text) {
  static const std::regex location("at address [0-9A-F]{4}:[0-9A-F]{4}");
  return std::regex_replace(text, location, "at address " + kAnyLocation);
}
// A --dump-text file as one line, after checking that each of its 25 rows is `columns` wide.
::testing::AssertionResult DumpedGrid(const std::string& dumped, int columns, std::string& grid) {
  std::size_t start = 0;
  for (int row = 1; row <= 25; ++row) {
    const std::size_t end = dumped.find('\n', start);
    if (end == std::string::npos || end - start != static_cast<std::size_t>(columns))
      return ::testing::AssertionFailure() << "row " << row << " of the text dump is not "
                                           << columns << " characters and a line end";
    grid += dumped.substr(start, end - start);
    start = end + 1;
  }
  if (start != dumped.size()) return ::testing::AssertionFailure() << "more than 25 rows";
  grid = AnyLocation(grid);
  return ::testing::AssertionSuccess();
}

// --- the table -----------------------------------------------------------------------------

struct BadInput {
  std::string name;
  Layout layout;     // makes the condition in the run's directory
  std::string keys;  // the --keys list; empty: none
  std::string out;   // standard output, the report's location as kAnyLocation
  int status = 0;
  Shown shown;
  bool asUnprivileged = false;
  std::chrono::milliseconds bound{10'000};  // a hang guard, not a speed measurement
};
std::ostream& operator<<(std::ostream& out, const BadInput& row) {
  return out << row.name;
}

class BadInputs : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadInputs, EndAsExpectedAndLeaveTheDirectoryAsItWas) {
  const BadInput& row = GetParam();
  TempDir dir;
  TempDir dumps;
  row.layout(dir);
  if (row.asUnprivileged) testing_support::GiveToUnprivileged(dumps.Path());
  const auto before = Snapshot(dir.Path());

  std::vector<std::string> argv = {CELLVIEW_BINARY, "--headless",
                                   "--dump",        (dumps / "screen.png").string(),
                                   "--dump-text",   (dumps / "screen.txt").string()};
  if (!row.keys.empty()) argv.insert(argv.end(), {"--keys", row.keys});
  const RunResult result = testing_support::Run(
      argv,
      {.workingDirectory = dir.Path(), .timeout = row.bound, .asUnprivileged = row.asUnprivileged});

  ASSERT_FALSE(result.timedOut) << "no end within " << row.bound.count() << " ms";
  EXPECT_EQ(AnyLocation(result.out), row.out);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, row.status);
  EXPECT_EQ(Snapshot(dir.Path()), before);

  const int columns = row.shown.mode == ScreenMode::Text ? 80 : 40;
  std::string grid;
  ASSERT_TRUE(DumpedGrid(testing_support::ReadText(dumps / "screen.txt"), columns, grid));
  EXPECT_EQ(grid, Grid(row.shown.rows, columns));

  const Dump dump = ReadDump(dumps / "screen.png");
  EXPECT_EQ(dump.mode, row.shown.mode);
  EXPECT_EQ(dump.width, row.shown.mode == ScreenMode::Text ? 640 : 320);
  if (!row.shown.art.empty()) {
    std::string art;
    for (std::size_t x = 0; x < row.shown.art.size(); ++x)
      art += static_cast<char>('0' + dump.pixels[x]);
    EXPECT_EQ(art, row.shown.art);
  }
  if (row.shown.lit >= 0) {
    EXPECT_EQ(std::count_if(dump.pixels.begin(), dump.pixels.end(), [](auto p) { return p; }),
              row.shown.lit);
  }
}

const std::vector<std::string> kBannerOnly = {kBanner};
std::vector<std::string> ReportRows(const std::string& message) {
  return {kBanner, "", ReportLine(message)};
}
const std::string kAccessError = "Path/File access error";

INSTANTIATE_TEST_SUITE_P(
    Conditions, BadInputs,
    ::testing::Values(
        // Not an ordinary file: refused at once, never opened, waited on or deleted.
        BadInput{"Directory",
                 [](const TempDir& dir) {
                   fs::create_directory(dir / "cells.001");
                   testing_support::WriteFile(dir / "cells.001" / "inside", OneCellFile());
                 },
                 "Right", ReportOut(kAccessError), 1, TextScreen(ReportRows(kAccessError))},
        BadInput{
            "Fifo",
            [](const TempDir& dir) { ASSERT_EQ(::mkfifo((dir / "cells.001").c_str(), 0644), 0); },
            "Right", ReportOut(kAccessError), 1, TextScreen(ReportRows(kAccessError))},
        BadInput{"SymlinkToDevZero",
                 [](const TempDir& dir) { fs::create_symlink("/dev/zero", dir / "cells.001"); },
                 "Right", ReportOut(kAccessError), 1, TextScreen(ReportRows(kAccessError))},
        // Permission bits, which bind only a user without privileges.
        BadInput{"Unreadable", Cells(OneCellFile, fs::perms::none, true), "Right",
                 ReportOut(kAccessError), 1, TextScreen(ReportRows(kAccessError)), true},
        BadInput{"UnreadableOwnedByRoot", Cells(OneCellFile, fs::perms::none), "Right",
                 ReportOut(kAccessError), 1, TextScreen(ReportRows(kAccessError)), true},
        // Opens write-only, so the presence test passes; reading the table fails.
        BadInput{"WriteOnly", Cells(OneCellFile, fs::perms::owner_write, true), "Right",
                 ReportOut(kAccessError), 1, TextScreen(ReportRows(kAccessError)), true},
        // Empty, so it must go, but read-only, so it cannot.
        BadInput{"EmptyReadOnly", Cells([] { return Bytes{}; }, fs::perms::owner_read), "Right",
                 ReportOut(kAccessError), 1, TextScreen(ReportRows(kAccessError))},
        BadInput{"EmptyReadOnlyUnprivileged",
                 Cells([] { return Bytes{}; }, static_cast<fs::perms>(0444), true), "Right",
                 ReportOut(kAccessError), 1, TextScreen(ReportRows(kAccessError)), true},
        // The presence test must not create the file to test it.
        BadInput{"AbsentInReadOnlyDirectory",
                 [](const TempDir& dir) {
                   testing_support::GiveToUnprivileged(dir.Path());
                   fs::permissions(dir.Path(), static_cast<fs::perms>(0555));
                 },
                 "Space", kMissingFileOut, 1,
                 TextScreen({kBanner, "File cells.001 does not exist.",
                             "Press any key to continue . . . "}),
                 true},
        // A table read in full, and cells at the top of what an entry can reach.
        BadInput{"SixteenMiBFirstCell", Cells(SixteenMiBFile), "", kBanner + "\n", 0,
                 Picture(kOneRowArt, 6)},
        BadInput{"SixteenMiBCellEndingNearTheEnd", Cells(SixteenMiBFile), "Right", kBanner + "\n",
                 0, Picture("30000003", 2)},
        BadInput{"SixteenMiBHeaderCutByTheEnd", Cells(SixteenMiBFile), "Right,Right",
                 kBanner + "\ncheck failed: 7 \n2           \n", 0,
                 Picture("", -1, {"check failed: 7 ", "2           "})},
        BadInput{"SixteenMiBHeaderAtTheLastByte", Cells(SixteenMiBFile), "End", kBanner + "\n", 0,
                 kBlankGraphics},
        BadInput{
            "OffsetsAtTheTopOfASmallFile", Cells([] {
              return fixture::TableBytes(1, std::vector<std::uint32_t>{16'777'215, 16'777'214});
            }),
            "Right", kBanner + "\n", 0, kBlankGraphics},
        // The largest index, and one cell more.
        BadInput{"MostCellsLastShown", Cells([] { return ManyCellFile(3276); }), "End",
                 kBanner + "\n", 0, Picture(kOneRowArt, 6)},
        BadInput{"OneCellTooMany", Cells([] { return ManyCellFile(3277); }), "Right",
                 ReportOut("Subscript out of range"), 1,
                 TextScreen(ReportRows("Subscript out of range"))},
        // The table runs into the cell and to the end of the file: every 3 bytes from byte 7
        // on are an entry, and those past the end of the file are not cells.
        BadInput{"NoTerminatorFirstCell", Cells([] {
                   Bytes file =
                       fixture::TableBytes(0xFFFFFF, std::vector<std::uint32_t>{10}, false);
                   file.insert(file.end(), kOneRowCell.begin(), kOneRowCell.end());
                   return file;
                 }),
                 "", kBanner + "\n", 0, Picture(kOneRowArt, 6)},
        BadInput{"NoTerminatorLastCell", Cells([] {
                   Bytes file =
                       fixture::TableBytes(0xFFFFFF, std::vector<std::uint32_t>{10}, false);
                   file.insert(file.end(), kOneRowCell.begin(), kOneRowCell.end());
                   return file;
                 }),
                 "End", kBanner + "\n", 0, kBlankGraphics},
        BadInput{"HeaderPastTheEnd",
                 Cells([] { return fixture::TableBytes(1, std::vector<std::uint32_t>{5000}); }), "",
                 kBanner + "\n", 0, kBlankGraphics},
        // Half-widths at the top of the range: the widest that rounds within 16 bits is
        // drawn (only its part on the screen); one more overflows once the screen is blank.
        BadInput{"HalfWidth32764", Cells([] {
                   return fixture::CellFileBuilder()
                       .Add({0, 32764, 1, Bytes(16384, 0x00)})
                       .Add({0, 32764, 1,
                             [] {
                               Bytes row(16382, 0x00);
                               row[1] = 0xE4;  // the first left-half byte
                               return row;
                             }()})
                       .Build();
                 }),
                 "Right", kBanner + "\n", 0, Picture("32100000", 3)},
        BadInput{"HalfWidth32767", Cells([] {
                   return fixture::CellFileBuilder().Add({0, 32767, 1, Bytes(8, 0xFF)}).Build();
                 }),
                 "", ReportOut("Overflow"), 1,
                 Picture("", -1,
                         {"", ReportLine("Overflow").substr(0, 40),
                          ReportLine("Overflow").substr(40)})}),
    [](const auto& named) { return named.param.name; });

}  // namespace
