// The tools in-process: reading and refusing cell files, the listing, export and manifest,
// the importer's rules, packing, and the round trips that must lose nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include <random>
#include <string>
#include <vector>

#include "app/Viewer.h"
#include "buildtools/demo/DemoCells.h"
#include "platform/Console.h"
#include "platform/Files.h"
#include "tests/fixture/CellFileBuilder.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/ToolPngs.h"
#include "tools/CellPng.h"
#include "tools/CellSource.h"
#include "tools/Export.h"
#include "tools/List.h"
#include "tools/Manifest.h"
#include "tools/Pack.h"
#include "tools/Sheet.h"

namespace {

namespace fs = std::filesystem;
using fixture::CellData;
using fixture::CellFileBuilder;
using testing_support::Bytes;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
using tools_testing::PngKind;

// Throws on a refusal because a helper that returns a value cannot use gtest's ASSERT macros. An
// exception that leaves the test body is reported by gtest as a failure of that test, with the
// loader's message.
celltools::CellFile Load(const fs::path& path) {
  process::Result<celltools::CellFile> file = celltools::LoadCellFile(path);
  if (!file) throw std::runtime_error(file.error);
  return std::move(*file);
}

// Writes to the same name on each call, so a second call in one test replaces the first file on
// disk. Tests that check messages rely on this name, cells.001, being the source.
celltools::CellFile LoadBytes(const TempDir& dir, const Bytes& bytes) {
  WriteFile(dir / "cells.001", bytes);
  return Load(dir / "cells.001");
}

// --- reading the cell file ------------------------------------------------------------------

struct RefusalCase {
  std::string name;
  // A plain function pointer, so the lambdas given for it must capture nothing. It puts whatever
  // the case needs at the path, or nothing at all.
  void (*prepare)(const fs::path& file);
  // Must contain FILE: the test replaces the first match, and std::string::replace throws when
  // find returns npos.
  std::string expected;  // with FILE for the path
};
// gtest prints a parameter through this operator when a case fails; without it the struct would be
// shown as raw bytes.
std::ostream& operator<<(std::ostream& out, const RefusalCase& c) {
  return out << c.name;
}

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, GivesTheViewersMessageAndLeavesTheFile) {
  TempDir dir;
  const fs::path file = dir / "game" / "CELLS.002";
  fs::create_directory(dir / "game");
  GetParam().prepare(file);
  // symlink_status looks at the entry itself without opening it or following a link, so the check
  // works for the FIFO and the directory too.
  const bool existed = fs::exists(fs::symlink_status(file));
  const auto loaded = celltools::LoadCellFile(file);
  EXPECT_FALSE(loaded);
  std::string expected = GetParam().expected;
  // The search is case sensitive, so in "File FILE does not exist." the word "File" is left alone
  // and the placeholder is what gets replaced.
  expected.replace(expected.find("FILE"), 4, file.string());
  EXPECT_EQ(loaded.error, expected);
  // The refusal must neither create the absent file nor delete the empty one, so existence is
  // compared with what it was before the load.
  EXPECT_EQ(fs::exists(fs::symlink_status(file)), existed);
}

// The FIFO case would hang, not fail, if the loader opened the path plainly for reading, because
// such an open waits for a writer and none ever comes.
INSTANTIATE_TEST_SUITE_P(
    Cells, Refusal,
    ::testing::Values(RefusalCase{"Absent", [](const fs::path&) {}, "File FILE does not exist."},
                      RefusalCase{"EmptyIsKept", [](const fs::path& f) { WriteFile(f, Bytes{}); },
                                  "File FILE does not exist."},
                      RefusalCase{"Directory", [](const fs::path& f) { fs::create_directory(f); },
                                  "FILE: Path/File access error"},
                      RefusalCase{"Fifo", [](const fs::path& f) { ::mkfifo(f.c_str(), 0644); },
                                  "FILE: Path/File access error"},
                      RefusalCase{"TerminatorZero",
                                  [](const fs::path& f) {
                                    // Bytes 1 to 3 give a terminator of 0 and bytes 7 to 9 a first
                                    // entry of 9, so no complete entry in these ten bytes equals
                                    // the terminator.
                                    WriteFile(f, Bytes{0, 0, 0, 0, 0, 0, 0, 9, 0, 0});
                                  },
                                  "FILE: Subscript out of range"},
                      RefusalCase{"TooManyCells",
                                  [](const fs::path& f) {
                                    // 3,277 cells is one more than the 3,276 a cell file can hold,
                                    // the smallest count that must be refused. The cells are bare
                                    // six-byte headers, since the count alone matters here.
                                    CellFileBuilder builder;
                                    for (int k = 0; k < 3277; ++k) builder.Add({0, 0, 0, {}});
                                    WriteFile(f, builder.Build());
                                  },
                                  "FILE: Subscript out of range"}),
    testing_support::CaseName());

// --- the listing ----------------------------------------------------------------------------

TEST(List, ShowsEveryStatusInAlignedColumnsAndAsJson) {
  TempDir dir;
  // The three cells give three statuses. The first passes its check, the second has check word -3,
  // and the third has a half width too large to round up within a signed 16-bit word.
  Bytes bytes = CellFileBuilder()
                    .Add(fixture::PictureCell(5, 2, [](int x, int) { return x % 4; }))
                    .Add({-3, 4, 1, {0, 0}})
                    .Add({0, 32766, 1, {}})
                    .Terminator(0xFFFFFF)
                    .Build();
  const celltools::CellFile file = LoadBytes(dir, bytes);
  const std::string text = celltools::ListText(file);
  // The offset is taken from the parsed table, so the test does not depend on where the builder
  // puts the first cell. The padding below then right-aligns it in eight columns, as the listing
  // does.
  const std::string offset0 = std::to_string(file.table.entries[0].offset);
  EXPECT_EQ(text.substr(0, text.find('\n')),
            "index name    offset     size  check   half   rows      W image        status");
  EXPECT_NE(text.find("    0 0     " + std::string(8 - offset0.size(), ' ') + offset0),
            std::string::npos);
  // The half width of 5 is rounded up to a multiple of 4, which gives W 8, and the picture is
  // twice that: 16 pixels wide. The JSON checks below expect the same three numbers.
  EXPECT_NE(text.find("16x2         shown\n"), std::string::npos) << text;
  EXPECT_NE(text.find("    -3      4      1      4 8x1          check failed\n"), std::string::npos)
      << text;
  // 32766 rounds up to 32768, one more than a signed 16-bit word can hold, and doubles to the
  // 65536 shown. The size is still listed although the cell cannot be drawn.
  EXPECT_NE(text.find("65536x1      overflow\n"), std::string::npos) << text;

  const nlohmann::json json = nlohmann::json::parse(celltools::ListJson(file));
  EXPECT_EQ(json["length"], bytes.size());
  // The JSON gives the terminator as a number, where the file holds it as three bytes, low byte
  // first.
  EXPECT_EQ(json["terminator"], 0xFFFFFF);
  ASSERT_EQ(json["cells"].size(), 3u);
  EXPECT_EQ(json["cells"][0]["halfWidth"], 5);
  EXPECT_EQ(json["cells"][0]["W"], 8);
  EXPECT_EQ(json["cells"][0]["width"], 16);
  EXPECT_EQ(json["cells"][1]["status"], "check failed");
  EXPECT_EQ(json["cells"][2]["status"], "overflow");
}

TEST(List, NamesAHeaderPastTheEnd) {
  TempDir dir;
  // Two entries, the second far past the end of the file.
  Bytes bytes = fixture::TableBytes(0xFFFFFF, std::vector<std::uint32_t>{13, 5000});
  // The table takes 7 + 3 * 3 = 16 bytes, two entries and the terminator. With these six the file
  // is 22 bytes long, so offset 5000 has no header to read and the listing must say so without
  // failing.
  cellcodec::AppendHeader(bytes, {0, 0, 0});
  const nlohmann::json json = nlohmann::json::parse(celltools::ListJson(LoadBytes(dir, bytes)));
  ASSERT_EQ(json["cells"].size(), 2u);
  EXPECT_EQ(json["cells"][1]["status"], "past end");
}

// The listing read without the rows is the listing of the file read whole, for random files
// whose tables point anywhere (past the end, into a header cut short, at one another's
// cells), and refuses what LoadCellFile refuses in the same words.
TEST(List, ReadWithoutTheRowsIsTheListingOfTheWholeFile) {
  TempDir dir;
  // The seed is fixed and std::mt19937 yields the same sequence everywhere, so a failing trial
  // number can be run again with the same file.
  std::mt19937 random(11);
  for (int trial = 0; trial < 300; ++trial) {
    // Lengths run from 8 to 3,007 bytes, and in one trial of ten up to 70,007, so that some files
    // are longer than 65,535 bytes. At least 8 bytes are needed because the terminator is stored
    // into bytes 1 to 3 below.
    const std::size_t length = 8 + random() % (trial % 10 == 0 ? 70000 : 3000);
    Bytes bytes(length);
    // About a quarter of the bytes are zero. Uniform bytes would almost never give a check word of
    // 0, and then hardly a cell would pass its check.
    for (std::uint8_t& byte : bytes)
      byte = static_cast<std::uint8_t>(random() % 4 == 0 ? 0 : random());
    const std::size_t entries = random() % 40;
    const std::uint32_t terminator = 0xFFFFFF - static_cast<std::uint32_t>(random() % 2);
    // The terminator stands in bytes 1 to 3, low byte first, and the table entries from byte 7 on
    // are stored in the same way.
    for (int i = 0; i < 3; ++i) bytes[1 + i] = static_cast<std::uint8_t>(terminator >> (8 * i));
    // The pass where e equals entries writes the terminator that closes the table. The loop stops
    // early when three more bytes do not fit, so a short file may lack its terminator and be
    // refused; the comparison below covers that outcome as well.
    for (std::size_t e = 0; e <= entries && 7 + 3 * e + 3 <= length; ++e) {
      const std::uint32_t offset =
          e == entries ? terminator : static_cast<std::uint32_t>(random() % (length + 20));
      for (int i = 0; i < 3; ++i)
        bytes[7 + 3 * e + i] = static_cast<std::uint8_t>(offset >> (8 * i));
    }
    WriteFile(dir / "cells.001", bytes);
    const process::Result<celltools::CellFile> whole = celltools::LoadCellFile(dir / "cells.001");
    const process::Result<celltools::CellListing> listing =
        celltools::LoadCellListing(dir / "cells.001");
    // The two loaders must agree on whether the file is accepted before their results can be
    // compared. Both errors are printed because at most one of them explains a disagreement.
    ASSERT_EQ(static_cast<bool>(listing), static_cast<bool>(whole)) << listing.error << whole.error;
    if (!whole) {
      EXPECT_EQ(listing.error, whole.error);
      continue;
    }
    // Both forms are compared, since the text and the JSON are made by separate functions and a
    // difference could show in one of them alone.
    ASSERT_EQ(celltools::ListJson(*listing), celltools::ListJson(*whole)) << "trial " << trial;
    ASSERT_EQ(celltools::ListText(*listing), celltools::ListText(*whole)) << "trial " << trial;
  }
  // These are refused for certain, unlike the random files: an empty file, one that ends before
  // the table starts at byte 7, and one whose terminator and entries are all zero.
  for (const Bytes& refused : {Bytes{}, Bytes{0, 0, 0, 0}, Bytes(20, 0)}) {
    WriteFile(dir / "cells.001", refused);
    const auto listing = celltools::LoadCellListing(dir / "cells.001");
    EXPECT_FALSE(listing);
    EXPECT_EQ(listing.error, celltools::LoadCellFile(dir / "cells.001").error);
  }
  EXPECT_EQ(celltools::LoadCellListing(dir / "none.001").error,
            celltools::LoadCellFile(dir / "none.001").error);
  // A directory exists but cannot be read as a file, so this checks another message than the
  // absent path above.
  EXPECT_EQ(celltools::LoadCellListing(dir.Path()).error,
            celltools::LoadCellFile(dir.Path()).error);
}

// --- export ---------------------------------------------------------------------------------

TEST(Export, WritesImagesSlicesAndTheManifest) {
  TempDir dir;
  const celltools::CellFile file = LoadBytes(dir, demo::DemoCellFile());
  // Neither out nor out/demo exists yet, so the export has to create both levels. The last
  // argument is the permission to replace files, which is not needed in a fresh directory.
  const celltools::ExportResult result = celltools::ExportCells(file, dir / "out" / "demo", false);
  ASSERT_TRUE(result.errors.empty()) << result.errors[0];
  // The counts must add up: 6 images and 2 raw cells make the 8. The raw ones are cells that have
  // no picture to write, and the brackets say why for each reason.
  EXPECT_EQ(result.summary, "exported 8 cells of " + (dir / "cells.001").string() + " to " +
                                (dir / "out" / "demo").string() +
                                ": 6 images, 2 raw (1 check failed, 1 no pixels)");
  // The half width of 13 draws as 16: a 32 x 24 image, and 13 in the manifest.
  const Bytes png = ReadFile(dir / "out" / "demo" / "cell-0006.png");
  const process::Result<cellcodec::IndexedImage> odd = celltools::DecodeCellPng(png);
  ASSERT_TRUE(odd) << odd.error;
  EXPECT_EQ(odd->width, 32);
  EXPECT_EQ(odd->height, 24);
  // A PNG starts with an 8-byte signature, then the IHDR chunk's length and type (8 bytes), the
  // width and the height (8 bytes). The bit depth is therefore byte 24 and the colour type byte
  // 25.
  EXPECT_EQ(png[24], 2) << "two bits a pixel";
  EXPECT_EQ(png[25], 3) << "indexed";
  const process::Result<celltools::Manifest> manifest =
      celltools::ParseManifest(testing_support::ReadText(dir / "out" / "demo" / "cells.json"));
  ASSERT_TRUE(manifest) << manifest.error;
  EXPECT_EQ(manifest->terminator, 0xFFFFFF);
  ASSERT_EQ(manifest->cells.size(), 8u);
  // The exact 13 has to survive in the manifest because the image cannot give it back: half widths
  // 13 to 16 all draw 32 pixels wide.
  EXPECT_EQ(manifest->cells[6].header->halfWidth, 13);
  EXPECT_EQ(manifest->cells[4].file, "cell-0004.bin");
  // The failing cell's slice: its header and its 8 rows of 4 bytes.
  EXPECT_EQ(ReadFile(dir / "out" / "demo" / "cell-0004.bin").size(), 6u + 8 * 4);
}

TEST(Export, SlicesEndAtTheNextHigherOffsetAndKeepTheirHeader) {
  TempDir dir;
  // Cell 0 fails its check and cell 1 starts two bytes into it; cell 2 lies before both.
  Bytes bytes = fixture::TableBytes(0xFFFFFF, std::vector<std::uint32_t>{30, 32, 19});
  // The table takes 7 + 3 * 4 = 19 bytes, so cell 2 at offset 19 follows it directly. Growing the
  // file to 40 bytes sets where the last slice ends.
  bytes.resize(40, 0);
  bytes[19] = 5;  // cell 2: check word 5
  bytes[30] = 9;  // cell 0: check word 9, half width and rows from cell 1's bytes
  bytes[32] = 1;
  bytes[34] = 2;
  const celltools::CellFile file = LoadBytes(dir, bytes);
  ASSERT_TRUE(celltools::ExportCells(file, dir / "out", false).errors.empty());
  // The next higher offset, 32, would leave cell 0 just two bytes. A slice is never shorter than
  // its header, so bytes 30 to 35 are written, four of them belonging to cell 1 as well.
  EXPECT_EQ(ReadFile(dir / "out" / "cell-0000.bin"), (Bytes{9, 0, 1, 0, 2, 0}));
  // Cell 2 comes last in the table but lies first in the file. Its slice ends at 30, the nearest
  // offset above 19, and not at the end of the file, so the order that counts is that of the
  // offsets.
  EXPECT_EQ(ReadFile(dir / "out" / "cell-0002.bin"), Bytes(bytes.begin() + 19, bytes.begin() + 30));
  // No offset is higher than 32, so this slice runs to the end of the file: 40 - 32 = 8 bytes.
  EXPECT_EQ(ReadFile(dir / "out" / "cell-0001.bin").size(), 8u);
}

TEST(Export, ReplacesNothingWithoutForce) {
  TempDir dir;
  const celltools::CellFile file = LoadBytes(dir, demo::DemoCellFile());
  fs::create_directory(dir / "out");
  // A file in the way of one cell in the middle of the list: if names were checked while writing,
  // cells 0 to 2 would already be in the directory when it is met.
  WriteFile(dir / "out" / "cell-0003.png", std::string("mine"));
  celltools::ExportResult result = celltools::ExportCells(file, dir / "out", false);
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_EQ(result.errors[0],
            (dir / "out" / "cell-0003.png").string() + " exists; use --force to replace it");
  EXPECT_EQ(testing_support::ReadText(dir / "out" / "cell-0003.png"), "mine");
  // One entry means that nothing was written beside the old file. All the targets have to be
  // checked before the first write.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 1);
  // The same directory and the same obstacle, now with permission to replace.
  result = celltools::ExportCells(file, dir / "out", true);
  EXPECT_TRUE(result.errors.empty());
  EXPECT_TRUE(fs::exists(dir / "out" / "cells.json"));
}

// Many threads encode and write the files; what they write is what one thread writes.
TEST(Export, ManyThreadsWriteWhatOneThreadWrites) {
  TempDir dir;
  std::mt19937 random(11);
  CellFileBuilder builder;
  for (int k = 0; k < 700; ++k) {
    // About one cell in seven is raw bytes, so both kinds of output, pictures and raw slices, are
    // shared out among the threads.
    if (random() % 7 == 0) {
      builder.AddBytes(fixture::PatternBytes(6 + random() % 40,
                                             static_cast<unsigned>(k)));  // mostly failing checks
      continue;
    }
    // Half widths are multiples of 4 from 4 to 80, so the pictures are 8 to 160 pixels wide and
    // the threads get jobs of very different sizes.
    const auto halfWidth = static_cast<std::int16_t>(4 * (1 + random() % 20));
    const auto rows = static_cast<std::int16_t>(1 + random() % 60);
    const auto seed = static_cast<unsigned>(random());
    // Each pixel is two bits of the seed, taken at a shift of at most 29 so that both bits lie
    // inside the 32. The seed is captured by value, which lets the function outlive this pass of
    // the loop.
    builder.Add(fixture::PictureCell(halfWidth, rows, [seed](int x, int y) {
      return static_cast<int>((seed >> ((x * 7 + y * 3) % 30)) % 4);
    }));
  }
  const celltools::CellFile file = LoadBytes(dir, builder.Build());
  // The last argument is the number of threads. The one-thread export is the reference for both
  // runs below.
  const celltools::ExportResult one = celltools::ExportCells(file, dir / "one", false, {}, 1);
  ASSERT_TRUE(one.errors.empty()) << one.errors[0];
  // The first run fills an empty directory; the second writes over the files of the first, so
  // replacing is tested with many threads too.
  for (const bool replace : {false, true}) {
    const celltools::ExportResult many = celltools::ExportCells(file, dir / "many", replace, {}, 8);
    ASSERT_TRUE(many.errors.empty()) << many.errors[0];
    // The part before the colon names the output directory, which differs between the two exports;
    // the counts after it must be equal.
    EXPECT_EQ(many.summary.substr(many.summary.find(':')),
              one.summary.substr(one.summary.find(':')));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir / "one"))
      names.push_back(entry.path().filename());
    EXPECT_EQ(names.size(), 704u);  // the cells, three palette files and the manifest
    // The count is checked in the second directory as well, because comparing by the names of the
    // first would not notice an extra file here.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "many"), fs::directory_iterator()), 704);
    // The files are compared with == inside EXPECT_TRUE so that a difference prints the file's
    // name and not two long byte arrays.
    for (const std::string& name : names)
      EXPECT_TRUE(ReadFile(dir / "one" / name) == ReadFile(dir / "many" / name)) << name;
  }
}

// --- the manifest ---------------------------------------------------------------------------

// A long list of cells is parsed in parts on several threads: whatever the text, the result
// must be the one a single parse of it gives, here nlohmann's own.
struct LongManifestCase {
  std::string name;
  // Builds the whole manifest text, so a case can damage the list itself as well as what stands
  // around it.
  std::string (*text)(const std::string& entries);  // around 600 entries joined by commas
};
std::ostream& operator<<(std::ostream& out, const LongManifestCase& c) {
  return out << c.name;
}

std::string ManifestAround(const std::string& before, const std::string& cells,
                           const std::string& after) {
  // Adds no separators of its own: text put before the list must end with a comma, and text put
  // after it must begin with one, or the JSON is broken.
  return "{\"format\": \"cellview export\", \"version\": 1, " + before +
         "\"byte0\": 0, \"bytes4to6\": [0, 0, 0], \"terminator\": 16777215, \"cells\": [" + cells +
         "]" + after + "}";
}

class LongManifest : public ::testing::TestWithParam<LongManifestCase> {};

TEST_P(LongManifest, ReadsAsOneParseOfTheWholeText) {
  std::string entries;
  // In the JSON text the note ends with an escaped backslash right before its closing quote. A
  // scanner that takes any quote after a backslash as escaped would miss the end of the string and
  // count the brackets that follow wrongly.
  for (int k = 0; k < 600; ++k) {
    // Strings that hold what the cut follows: brackets, braces, commas, quotes, backslashes.
    entries += (k == 0 ? "" : ",\n") + std::string("{\"note\": \"],[{\\\"\\\\\", ") +
               "\"nested\": [[1, {\"a\": [2]}], []], \"file\": \"cell-" + std::to_string(k) +
               ".png\"}";
  }
  const std::string text = GetParam().text(entries);
  // The last argument turns exceptions off: for malformed text nlohmann returns a discarded value,
  // which the next step asks about.
  const nlohmann::ordered_json oracle = nlohmann::ordered_json::parse(text, nullptr, false);
  const process::Result<celltools::Manifest> manifest = celltools::ParseManifest(text);
  if (oracle.is_discarded()) {
    EXPECT_FALSE(manifest);
    // The message is fixed and carries no position, so it cannot differ with the part in which a
    // thread met the error.
    EXPECT_EQ(manifest.error, "not valid JSON");
    return;
  }
  ASSERT_TRUE(manifest) << manifest.error;
  // The size is asserted first because the loop below indexes both lists by the same k. When the
  // text has two top-level lists the oracle holds the last, so the manifest must too.
  ASSERT_EQ(manifest->cells.size(), oracle["cells"].size());
  for (std::size_t k = 0; k < manifest->cells.size(); ++k)
    EXPECT_EQ(manifest->cells[k].file, oracle["cells"][k]["file"].get<std::string>()) << k;
  // value returns the empty string when the key is absent, which is what the manifest must then
  // hold.
  EXPECT_EQ(manifest->source, oracle.value("source", std::string()));
}

INSTANTIATE_TEST_SUITE_P(
    Manifest, LongManifest,
    ::testing::Values(
        LongManifestCase{"Plain", [](const std::string& e) { return ManifestAround("", e, ""); }},
        LongManifestCase{"QuotesAndBracketsInTheSource",
                         [](const std::string& e) {
                           // As JSON the source is a string with an escaped quote, a bracket, an
                           // escaped backslash and more brackets. All of it comes before the list,
                           // so a search for the list's start must not be misled by it.
                           return ManifestAround("\"source\": \"a\\\"],\\\\[{\", ", e, "");
                         }},
        LongManifestCase{"KeysAfterTheList",
                         [](const std::string& e) {
                           // Another cells key comes after the list, but inside an object in an
                           // array. It is not the manifest's own key and must not replace the
                           // list.
                           return ManifestAround("", e, ", \"after\": [{\"cells\": []}]");
                         }},
        LongManifestCase{"ACellsKeyNestedBefore",
                         [](const std::string& e) {
                           // The first cells key in the text belongs to a nested object, so taking
                           // the first match of a text search would read [1, 2] as the list.
                           return ManifestAround("\"extra\": {\"cells\": [1, 2]}, ", e, "");
                         }},
        LongManifestCase{"TheListTwiceTheSecondShort",
                         [](const std::string& e) {
                           // For a repeated key nlohmann keeps the last value, so the right answer
                           // is one cell, x.png, although a list of 600 was read before it.
                           return ManifestAround("", e, ", \"cells\": [{\"file\": \"x.png\"}]");
                         }},
        LongManifestCase{"TheKeyAgainSpelledWithAnEscape",
                         [](const std::string& e) {
                           return ManifestAround("", e,
                                                 ", \"\\u0063ells\": [{\"file\": \"x.png\"}]");
                         }},
        LongManifestCase{"ATrailingComma",
                         [](const std::string& e) { return ManifestAround("", e + ",", ""); }},
        LongManifestCase{"TwoCommasInARow",
                         [](const std::string& e) {
                           std::string cells = e;
                           // Puts a second comma between two entries near the middle. Cutting at
                           // commas must not make the empty place between them disappear, since a
                           // single parse refuses it.
                           cells.insert(cells.find(",\n{", cells.size() / 2), ",");
                           return ManifestAround("", cells, "");
                         }},
        LongManifestCase{"ACommaMissing",
                         [](const std::string& e) {
                           std::string cells = e;
                           // Takes out the comma between two entries a third of the way in and
                           // leaves the line break. The two objects then stand side by side, which
                           // is not valid JSON even though each is valid alone.
                           cells.erase(cells.find(",\n{", cells.size() / 3), 1);
                           return ManifestAround("", cells, "");
                         }},
        LongManifestCase{"AnUnclosedString",
                         [](const std::string& e) { return ManifestAround("", e, ", \"x"); }},
        LongManifestCase{"AnExtraClosingBracket",
                         [](const std::string& e) { return ManifestAround("", e + "]", ""); }}),
    testing_support::CaseName());

// A long list's faults, wherever its parts were cut: the first in table order is said.
struct ManifestFaultCase {
  const char* name;
  // The pairs need not be in table order: one case gives cell 2500 before cell 7.
  std::vector<std::pair<int, std::string>> faulty;  // cell, the entry it gets instead
  std::string error;
};
std::ostream& operator<<(std::ostream& out, const ManifestFaultCase& c) {
  return out << c.name;
}

class LongManifestFault : public ::testing::TestWithParam<ManifestFaultCase> {};

TEST_P(LongManifestFault, IsTheFirstInTableOrder) {
  const ManifestFaultCase& c = GetParam();
  std::vector<std::string> entries;
  // Sound entries, each with an offset and a file name of its own, so that the planted faults are
  // the only thing to report.
  for (int k = 0; k < 3000; ++k)
    entries.push_back("{\"offset\": 9, \"file\": \"cell-" + std::to_string(k) + ".png\"}");
  // Replaces the whole entry, which lets a case plant something that is not an object at all.
  for (const auto& [cell, entry] : c.faulty) entries[static_cast<std::size_t>(cell)] = entry;
  std::string cells;
  for (const std::string& entry : entries) cells += (cells.empty() ? "" : ",\n") + entry;
  const process::Result<celltools::Manifest> manifest =
      celltools::ParseManifest(ManifestAround("", cells, ""));
  ASSERT_FALSE(manifest);
  // With faults in cells 2500 and 7 the message must be that of cell 7, even if the thread that
  // has cell 2500 finishes first. The index must count from the start of the list and not from the
  // start of a part.
  EXPECT_EQ(manifest.error, c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Manifest, LongManifestFault,
    ::testing::Values(
        ManifestFaultCase{"OneNearTheEnd",
                          {{2990, "{\"file\": \"../x.png\"}"}},
                          "cell 2990: \"file\" must be a file name in the manifest's directory"},
        ManifestFaultCase{
            "TwoFarApart",
            {{2500, "{\"file\": \"../x.png\"}"}, {7, "{\"offset\": -1, \"file\": \"a\"}"}},
            "cell 7: \"offset\" is out of range"},
        ManifestFaultCase{"TwoNextToEachOther",
                          {{1500, "[]"}, {1501, "{\"offset\": -1, \"file\": \"a\"}"}},
                          "cell 1500: not an object"}),
    testing_support::CaseName());

// --- the importer ---------------------------------------------------------------------------

cellcodec::IndexedImage Picture() {
  // 16 pixels is a valid width, as a multiple of 8. The height of 5 is odd and the rows are short,
  // which gives the interlaced kind some very small passes.
  cellcodec::IndexedImage image = tools_testing::PatternImage(16, 5, 3);
  image.pixels[0] = 3;  // white at (0, 0), for the grey kind
  return image;
}

class PaintProgramSave : public ::testing::TestWithParam<PngKind> {};

TEST_P(PaintProgramSave, ReadsBackTheSamePicture) {
  cellcodec::IndexedImage image = Picture();
  // Grey has equal red, green and blue, and of the four palette colours only black (index 0) and
  // white (index 3) are like that. Even indices become 0 and odd ones 3, so the white pixel at (0,
  // 0) stays.
  if (GetParam() == PngKind::Gray)
    for (std::uint8_t& pixel : image.pixels) pixel = pixel % 2 == 0 ? 0 : 3;
  const process::Result<cellcodec::IndexedImage> read =
      celltools::DecodeCellPng(tools_testing::SavePng(image, GetParam()));
  ASSERT_TRUE(read) << read.error;
  // Compares sizes and pixel indices, so a palette in another order must be mapped back by colour
  // and not copied index by index.
  EXPECT_EQ(*read, image);
}

// The rows pack takes are what encoding the read picture gives, whatever the kind.
TEST_P(PaintProgramSave, ReadsAsTheCellRowsOfThatPicture) {
  cellcodec::IndexedImage image = Picture();
  if (GetParam() == PngKind::Gray)
    for (std::uint8_t& pixel : image.pixels) pixel = pixel % 2 == 0 ? 0 : 3;
  const process::Result<celltools::CellRows> read =
      celltools::DecodeCellPngRows(tools_testing::SavePng(image, GetParam()));
  ASSERT_TRUE(read) << read.error;
  // The header fits the picture: half width 8 for 16 pixels, and 5 rows. At two bits a pixel a row
  // takes 4 bytes, so 20 bytes of rows follow the header.
  const Bytes cell = cellcodec::EncodeCell({0, 8, 5}, image);
  EXPECT_EQ(read->extent, (cellcodec::Extent{16, 5}));
  // DecodeCellPngRows returns the rows without a header, so the six header bytes are left out of
  // the comparison.
  EXPECT_EQ(read->rows, Bytes(cell.begin() + cellcodec::kHeaderBytes, cell.end()));
}

INSTANTIATE_TEST_SUITE_P(Kinds, PaintProgramSave,
                         ::testing::Values(PngKind::Rgb, PngKind::Rgba, PngKind::Rgb16,
                                           PngKind::ReorderedPalette, PngKind::Gray,
                                           PngKind::Interlaced));

struct BadPngCase {
  std::string name;
  // Called twice by the test, once for each decoder, so it must give the same bytes both times.
  Bytes (*make)();
  // Compared with the beginning of the error, so a case may leave out the end of a long message.
  std::string expected;
};
std::ostream& operator<<(std::ostream& out, const BadPngCase& c) {
  return out << c.name;
}

class BadPng : public ::testing::TestWithParam<BadPngCase> {};

TEST_P(BadPng, IsRefusedWithItsReason) {
  const auto read = celltools::DecodeCellPng(GetParam().make());
  EXPECT_FALSE(read);
  EXPECT_EQ(read.error.substr(0, GetParam().expected.size()), GetParam().expected) << read.error;
  // The decoder that goes straight to rows must refuse the same images, and here the whole message
  // must match, not just its beginning.
  const auto rows = celltools::DecodeCellPngRows(GetParam().make());
  EXPECT_FALSE(rows);
  EXPECT_EQ(rows.error, read.error);
}

// The export's PNG from a cell's bytes is byte for byte the one of its decoded picture, and
// pack reads it back to the cell's rows, for random cells of every width up to 1,024 and the
// largest, some cut short by the end of the file.
TEST(CellRowsPng, AreThePixelPathsBytes) {
  std::mt19937 random(5);
  std::vector<int> halfWidths;
  // Half widths 4 to 512 in steps of 4 give pictures of 8 to 1,024 pixels; 4096 below gives 8,192,
  // the longest side the importer takes.
  for (int halfWidth = 4; halfWidth <= 512; halfWidth += 4) halfWidths.push_back(halfWidth);
  halfWidths.push_back(4096);
  for (const int halfWidth : halfWidths) {
    const int rows = 1 + static_cast<int>(random() % 5);
    // Where the half width is a multiple of 8 the header holds one less, for example 7 for 8. It
    // rounds up to the same W, so half of the cells test the rounding and the others need none.
    const cellcodec::CellHeader header{
        0, static_cast<std::int16_t>(halfWidth - (halfWidth % 8 == 0 ? 1 : 0)),
        static_cast<std::int16_t>(rows)};
    Bytes cell(cellcodec::kHeaderBytes + cellcodec::BodyBytes(header));
    for (std::uint8_t& byte : cell) byte = static_cast<std::uint8_t>(random());
    // Random bytes would almost surely give a failing check word, and a cell that fails its check
    // has no picture to compare.
    cell[0] = cell[1] = 0;
    // Writes the half width into bytes 2 and 3 and the rows into bytes 4 and 5, low byte first: i
    // / 2 chooses the word and i % 2 the byte.
    for (std::size_t i = 0; i < 4; ++i)
      cell[2 + i] = static_cast<std::uint8_t>(
          (i < 2 ? static_cast<std::uint16_t>(header.halfWidth) : rows) >> (8 * (i % 2)));
    // The size without 5 is the body plus one, so the remainder runs from 0 to the whole body. The
    // cell keeps its header in full and may lose any part of its rows, from nothing to all of
    // them.
    if (halfWidth % 24 == 0) cell.resize(cellcodec::kHeaderBytes + random() % (cell.size() - 5));
    const cellcodec::IndexedImage image = cellcodec::DecodeCell(cell);
    const process::Result<Bytes> png = celltools::EncodeCellBytesPng(cell);
    const process::Result<Bytes> pixelPng = celltools::EncodeCellPng(image);
    ASSERT_TRUE(png && pixelPng) << png.error << pixelPng.error;
    // Equal bytes, not just equal pictures: both paths must fill in the missing rows alike and
    // choose the same PNG settings.
    ASSERT_EQ(*png, *pixelPng) << "W " << halfWidth << ", " << cell.size() << " bytes";
    const process::Result<celltools::CellRows> back = celltools::DecodeCellPngRows(*png);
    ASSERT_TRUE(back) << back.error;
    // The rows are compared with those of the decoded picture because the cell itself may have
    // been cut and be shorter.
    const Bytes encoded = cellcodec::EncodeCell(header, image);
    ASSERT_EQ(back->rows, Bytes(encoded.begin() + cellcodec::kHeaderBytes, encoded.end()))
        << "W " << halfWidth;
  }
}

// An 8 x 8 black grey picture with `chunks` before its image data, which inflates to 1 MiB
// of which its rows take 72 bytes.
Bytes BlackWith(const std::vector<Bytes>& chunks) {
  // The given chunks are copied first, so they stand between the header and the image data. IEND
  // has to be last, as PNG requires.
  std::vector<Bytes> all = chunks;
  all.push_back(tools_testing::PngChunk("IDAT", tools_testing::ZerosStream(1 << 20)));
  all.push_back(tools_testing::PngChunk("IEND", {}));
  return tools_testing::GreyPngOf(8, 8, all);
}

// 8 x 3 of light cyan with one pixel of `rgba` at (5, 2).
Bytes OnePixel(std::uint32_t rgba) {
  // Colours are written as red, green, blue, alpha from the high byte down, so the FF at the end
  // means opaque. The 24 pixels are 3 rows of 8.
  std::vector<std::uint32_t> pixels(24, 0x55FFFFFF);
  // Pixels are stored row by row, so (5, 2) is at 2 * 8 + 5 = 21.
  pixels[2 * 8 + 5] = rgba;
  pixels[2 * 8 + 6] = 0x123456FF;  // a later bad pixel is not the one named
  return tools_testing::SaveRgba(8, 3, pixels);
}

INSTANTIATE_TEST_SUITE_P(
    Importer, BadPng,
    ::testing::Values(
        BadPngCase{"NotAPng", [] { return Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}; },
                   "not a PNG image"},
        BadPngCase{"Truncated",
                   [] {
                     Bytes png = tools_testing::SavePng(Picture(), PngKind::Rgb);
                     // The closing IEND chunk is 12 bytes long, so losing 30 also damages the
                     // chunk before it.
                     png.resize(png.size() - 30);
                     return png;
                   },
                   "damaged PNG image"},
        BadPngCase{"HugeSideDeclared", [] { return tools_testing::HeaderOnlyPng(100000, 8); },
                   "its header declares 100000 x 8 pixels; a side over 8192 is refused"},
        BadPngCase{"HugeHeightDeclared", [] { return tools_testing::HeaderOnlyPng(8, 0x7FFFFFFF); },
                   "its header declares 8 x 2147483647 pixels"},
        BadPngCase{"WidthNotAMultipleOf8",
                   [] {
                     // 321 lies between two valid widths, 320 and 328, and the message must offer
                     // both.
                     return tools_testing::SavePng(tools_testing::PatternImage(321, 2, 1),
                                                   PngKind::Rgb);
                   },
                   "width 321 is not a multiple of 8; the nearest valid widths are 320 and 328"},
        BadPngCase{"NarrowerThan8",
                   [] {
                     // Rounding 5 down would give 0, which is no picture, so the message names
                     // just one valid width.
                     return tools_testing::SavePng(tools_testing::PatternImage(5, 2, 1),
                                                   PngKind::Rgb);
                   },
                   "width 5 is not a multiple of 8; the nearest valid width is 8"},
        BadPngCase{"ColourOutsideThePalette", [] { return OnePixel(0x55FFFEFF); },
                   "pixel (5, 2) has colour 55FFFE, not one of 000000 55FFFF FF55FF FFFFFF"},
        BadPngCase{"NotOpaque", [] { return OnePixel(0x55FFFFFE); },
                   "pixel (5, 2) is not opaque (alpha 254)"},
        // A chunk's declared length is checked against the file before anything reads it.
        BadPngCase{"ChunkClaimingMoreThanTheFile",
                   [] {
                     // The chunk holds 5 bytes of data and its 4-byte CRC, which are the 9 in the
                     // message, and claims 4,000. Nothing comes after it, so no other chunk can
                     // make up the length.
                     return tools_testing::GreyPngOf(
                         8, 8, {tools_testing::PngChunk("zTXt", {'k', 0, 0, 1, 2}, 4000)});
                   },
                   "damaged PNG image (its zTXt chunk claims 4000 bytes, but only 9 follow)"},
        BadPngCase{"UnknownCriticalChunk",
                   [] {
                     // In PNG a capital first letter marks a chunk as critical: a decoder that
                     // does not know it must refuse the image. The same kind of chunk with a small
                     // first letter, quUx in the extra-chunk cases, may be skipped.
                     return BlackWith({tools_testing::PngChunk("QUUX", {1, 2, 3})});
                   },
                   "damaged PNG image"}),
    testing_support::CaseName());

// Image data that goes on past the rows is not read past them: the picture is the rows',
// in every way a picture is stored.
class OverlongImageData : public ::testing::TestWithParam<PngKind> {};

TEST_P(OverlongImageData, EndsAtTheLastRow) {
  const cellcodec::IndexedImage picture = tools_testing::PatternImage(24, 9, 3);
  // The saved picture is rewritten so that its image data inflates to more than the rows need.
  // Reading must stop at the last row and still succeed, not report the surplus as damage.
  const auto read = celltools::DecodeCellPng(
      tools_testing::WithOverlongImageData(tools_testing::SavePng(picture, GetParam()), 1 << 20));
  ASSERT_TRUE(read) << read.error;
  EXPECT_EQ(*read, picture);
}

// The grey kind is not in this list; BlackWith makes grey pictures whose image data is overlong in
// the same way.
INSTANTIATE_TEST_SUITE_P(Importer, OverlongImageData,
                         ::testing::Values(PngKind::Rgb, PngKind::Rgba, PngKind::Rgb16,
                                           PngKind::ReorderedPalette, PngKind::Interlaced));

// Chunks the importer has no use for are skipped unread, wherever they stand and whatever
// they hold; the picture decodes as without them.
struct ExtraChunkCase {
  std::string name;
  std::vector<Bytes> chunks;  // before the image data
};
std::ostream& operator<<(std::ostream& out, const ExtraChunkCase& c) {
  return out << c.name;
}

class ExtraChunks : public ::testing::TestWithParam<ExtraChunkCase> {};

TEST_P(ExtraChunks, AreSkipped) {
  const auto read = celltools::DecodeCellPng(BlackWith(GetParam().chunks));
  ASSERT_TRUE(read) << read.error;
  // All 64 pixels must be black, the colour without the extra chunks, so a chunk that changed the
  // colours would show here.
  EXPECT_EQ(*read, (cellcodec::IndexedImage{8, 8, std::vector<std::uint8_t>(64, 0)}));
}

INSTANTIATE_TEST_SUITE_P(
    Importer, ExtraChunks,
    ::testing::Values(
        ExtraChunkCase{"Text", {tools_testing::PngChunk("tEXt", {'k', 0, 'v'})}},
        // Neither a valid profile nor a valid palette: read, libpng would refuse them.
        ExtraChunkCase{"DamagedProfileAndSuggestedPalette",
                       {tools_testing::PngChunk("iCCP", {'p', 0, 0, 0xFF, 0xFF}),
                        tools_testing::PngChunk("sPLT", {0xFF})}},
        ExtraChunkCase{"BadCrcInAnAncillaryChunk", {[] {
                         Bytes chunk = tools_testing::PngChunk("gAMA", {0, 0, 0xB1, 0x8F});
                         // The last byte of a chunk belongs to its CRC, so flipping one bit there
                         // leaves the data whole and makes the checksum wrong.
                         chunk.back() ^= 1;
                         return chunk;
                       }()}},
        ExtraChunkCase{"UnknownAncillaryChunk", {tools_testing::PngChunk("quUx", Bytes(5000, 7))}}),
    testing_support::CaseName());

// 16-bit samples: 8 x 3 of black, opaque, with `at52` the samples of pixel (5, 2).
struct SixteenBitCase {
  std::string name;
  std::vector<std::uint16_t> at52;  // 1 to 4 samples: grey, grey and alpha, RGB, RGBA
  // 3 is white, 1 light cyan and 2 light magenta, the palette's order in the error messages.
  int index;                        // what (5, 2) reads as, or -1 when refused
  std::string expected;             // the error then
};
std::ostream& operator<<(std::ostream& out, const SixteenBitCase& c) {
  return out << c.name;
}

class SixteenBitPng : public ::testing::TestWithParam<SixteenBitCase> {};

// An 8-bit value v becomes v * 257 in 16 bits, which repeats the byte: 0x55 becomes 0x5555.
// Samples of another form have no exact 8-bit value and must be refused, not rounded.
TEST_P(SixteenBitPng, IsExactOnlyAsEightBitsTimes257) {
  const SixteenBitCase& c = GetParam();
  const int channels = static_cast<int>(c.at52.size());
  std::vector<std::uint16_t> black(static_cast<std::size_t>(channels), 0);
  // Two samples are grey and alpha, four are RGB and alpha; with one or three there is no alpha.
  // The background must be opaque, or the decoder would stop at pixel (0, 0) before it reached (5,
  // 2).
  if (channels % 2 == 0) black.back() = 0xFFFF;  // the alpha sample
  std::vector<std::uint16_t> samples;
  // The begin and end iterators must come from the same vector, so both choices test the same
  // condition. Index 21 is pixel (5, 2).
  for (int i = 0; i < 8 * 3; ++i)
    samples.insert(samples.end(), i == 2 * 8 + 5 ? c.at52.begin() : black.begin(),
                   i == 2 * 8 + 5 ? c.at52.end() : black.end());
  const process::Result<cellcodec::IndexedImage> read =
      celltools::DecodeCellPng(tools_testing::Save16(8, 3, channels, samples));
  if (c.index < 0) {
    EXPECT_FALSE(read);
    EXPECT_EQ(read.error, c.expected);
    return;
  }
  ASSERT_TRUE(read) << read.error;
  cellcodec::IndexedImage expected{8, 3, std::vector<std::uint8_t>(24, 0)};
  expected.pixels[2 * 8 + 5] = static_cast<std::uint8_t>(c.index);
  EXPECT_EQ(*read, expected);
}

// The palette in 16-bit samples, four hexadecimal digits a channel. A grey sample is shown as
// three equal channels, so 0xFF00 reads FF00FF00FF00.
const std::string kNot16 = ", not one of 000000000000 5555FFFFFFFF FFFF5555FFFF FFFFFFFFFFFF";

// The refused values would pass in a decoder that keeps just the high byte: 0xFF00 would be white,
// 0x0001 black and 0x55AA the cyan's 0x55. The colour 121234345656 is exact in all its channels
// but is not in the palette.
INSTANTIATE_TEST_SUITE_P(
    Importer, SixteenBitPng,
    ::testing::Values(
        SixteenBitCase{"GreyWhite", {0xFFFF}, 3, ""},
        SixteenBitCase{"GreyAlphaWhite", {0xFFFF, 0xFFFF}, 3, ""},
        SixteenBitCase{"RgbCyan", {0x5555, 0xFFFF, 0xFFFF}, 1, ""},
        SixteenBitCase{"RgbaMagenta", {0xFFFF, 0x5555, 0xFFFF, 0xFFFF}, 2, ""},
        SixteenBitCase{
            "GreyHighByteOnly", {0xFF00}, -1, "pixel (5, 2) has colour FF00FF00FF00" + kNot16},
        SixteenBitCase{
            "GreyLowByteOnly", {0x0001}, -1, "pixel (5, 2) has colour 000100010001" + kNot16},
        SixteenBitCase{"RgbLowByteOff",
                       {0x55AA, 0xFFFF, 0xFFFF},
                       -1,
                       "pixel (5, 2) has colour 55AAFFFFFFFF" + kNot16},
        SixteenBitCase{"RgbExactButNoPaletteColour",
                       {0x1212, 0x3434, 0x5656},
                       -1,
                       "pixel (5, 2) has colour 121234345656" + kNot16},
        SixteenBitCase{"RgbaAlphaHighByteOnly",
                       {0x5555, 0xFFFF, 0xFFFF, 0xFF00},
                       -1,
                       "pixel (5, 2) is not opaque (alpha 65280 of 65535); only opaque pixels are "
                       "read"},
        SixteenBitCase{"GreyAlphaExactButNotOpaque",
                       {0xFFFF, 0xFEFE},
                       -1,
                       "pixel (5, 2) is not opaque (alpha 65278 of 65535); only opaque pixels are "
                       "read"}),
    testing_support::CaseName());

// --- packing --------------------------------------------------------------------------------

celltools::CellLayout CellsOf(std::size_t count, std::size_t bytesEach) {
  celltools::CellLayout layout;
  // The contents do not matter for the table, so the cells are zeros; a size of 6 is a bare
  // header.
  layout.cells.assign(count, Bytes(bytesEach, 0));
  return layout;
}

TEST(Pack, RefusesTooManyCellsAndOffsetsPastTheTable) {
  celltools::PackResult result;
  // One cell too many, and in the next step exactly the limit, so an error of one in either
  // direction would show.
  celltools::LayOut(CellsOf(3277, 6), "new.001", result);
  EXPECT_EQ(result.errors,
            std::vector<std::string>{
                "cannot write new.001: 3,277 cells; a cell file holds at most 3,276"});
  result = {};
  celltools::LayOut(CellsOf(3276, 6), "new.001", result);
  EXPECT_TRUE(result.errors.empty());
  result = {};
  celltools::CellLayout big = CellsOf(2, 6);
  // With two cells the table takes 7 + 3 * 3 = 16 bytes and cell 0 starts at 16. Its 16,777,200
  // bytes push cell 1 to 16,777,216, the first offset that does not fit into three bytes.
  big.cells[0].resize(0xFFFFFF - 15);  // cell 1 starts at 16,777,216
  celltools::LayOut(big, "new.001", result);
  EXPECT_EQ(result.errors,
            std::vector<std::string>{
                "cannot write new.001: cell 1 would start at offset 16,777,216, past 16,777,215"});
  result = {};
  big.cells[0].pop_back();  // ... or right at the last offset a table can hold
  celltools::LayOut(big, "new.001", result);
  EXPECT_TRUE(result.errors.empty());
}

TEST(Pack, ChoosesAnotherTerminatorWhenItEqualsAnOffset) {
  celltools::CellLayout layout = CellsOf(2, 6);
  layout.terminator = 16;  // the table is 7 + 3 * 3 bytes: cell 0 starts at 16
  celltools::PackResult result;
  celltools::LayOut(layout, "new.001", result);
  EXPECT_EQ(result.notes,
            std::vector<std::string>{"terminator 16 equals the offset of cell 0; chose 16777215"});
  // An entry equal to the terminator ends the table. Left at 16, the terminator would match the
  // entry of cell 0 and the file would read as empty, so the result is parsed again to show that
  // both cells are there.
  EXPECT_EQ(cellcodec::ParseTable(result.file, static_cast<std::int64_t>(result.file.size()))
                .entries.size(),
            2u);
}

// The demo exported into `dir`/export.
fs::path ExportDemo(const TempDir& dir) {
  // Also leaves cells.001 in the directory above the export, which a test of file names that lead
  // outside makes use of.
  const celltools::CellFile file = LoadBytes(dir, demo::DemoCellFile());
  const celltools::ExportResult result = celltools::ExportCells(file, dir / "export", false);
  if (!result.errors.empty()) throw std::runtime_error(result.errors[0]);
  return dir / "export";
}

// The edit is a function pointer, so the lambdas cannot capture. nlohmann::json sorts its keys, so
// the manifest written back has its keys in another order, and pack must not depend on that order.
void EditManifest(const fs::path& directory, void (*edit)(nlohmann::json&)) {
  nlohmann::json manifest =
      nlohmann::json::parse(testing_support::ReadText(directory / "cells.json"));
  edit(manifest);
  WriteFile(directory / "cells.json", manifest.dump(1));
}

TEST(Pack, FollowsTheManifestsCellsAndNamesWhatIsMissing) {
  TempDir dir;
  const fs::path exported = ExportDemo(dir);
  // A cell added by hand with no header words, one removed.
  WriteFile(exported / "extra.png",
            tools_testing::SavePng(tools_testing::PatternImage(24, 3, 9), PngKind::Rgb));
  EditManifest(exported, [](nlohmann::json& m) {
    // Taking out entry 1 moves the later ones down, so cell-0002.png is now cell 1. The error for
    // its missing file below therefore says cell 1.
    m["cells"].erase(m["cells"].begin() + 1);
    m["cells"].push_back({{"file", "extra.png"}});
  });
  celltools::PackResult result = celltools::PackDirectory(exported, "new.001");
  ASSERT_TRUE(result.errors.empty()) << result.errors[0];
  const cellcodec::CellTable table =
      cellcodec::ParseTable(result.file, static_cast<std::int64_t>(result.file.size()));
  // Eight cells, less one, plus one: the added picture is last, at index 7.
  ASSERT_EQ(table.entries.size(), 8u);
  const cellcodec::CellHeader added = cellcodec::ReadHeader(
      std::span(result.file).subspan(static_cast<std::size_t>(table.entries[7].offset)));
  // With no header words in the manifest they come from the picture: check word 0, half width 24 /
  // 2 = 12, and 3 rows.
  EXPECT_EQ(added, (cellcodec::CellHeader{0, 12, 3}));

  fs::remove(exported / "cell-0002.png");
  result = celltools::PackDirectory(exported, "new.001");
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_EQ(result.errors[0], (exported / "cell-0002.png").string() +
                                  " does not exist (cell 1 of " +
                                  (exported / "cells.json").string() + ")");
  // A failed pack must not give part of a file that a caller could write out.
  EXPECT_TRUE(result.file.empty());

  // The name leads to a file that does exist, the cells.001 beside the export, so the refusal is
  // for the form of the name and not for absence.
  EditManifest(exported, [](nlohmann::json& m) { m["cells"][0]["file"] = "../cells.001"; });
  result = celltools::PackDirectory(exported, "new.001");
  // cell-0002.png is still missing, yet there is one error: a fault in the manifest is reported
  // before the files it names are looked for.
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_NE(result.errors[0].find("\"file\" must be a file name in the manifest's directory"),
            std::string::npos)
      << result.errors[0];
}

TEST(Pack, ANewImageSizeUpdatesTheHeaderAndSaysSo) {
  TempDir dir;
  const fs::path exported = ExportDemo(dir);
  // The cell was 16x16. Both sides change, the width up and the height down, so each header word
  // has to be taken from the new picture.
  const cellcodec::IndexedImage bigger = tools_testing::PatternImage(24, 8, 4);
  WriteFile(exported / "cell-0001.png", tools_testing::SavePng(bigger, PngKind::Rgb));
  const celltools::PackResult result = celltools::PackDirectory(exported, "new.001");
  ASSERT_TRUE(result.errors.empty()) << result.errors[0];
  // The change is a note and not an error, and it gives the new header words because the old ones
  // in the manifest no longer count.
  EXPECT_EQ(result.notes,
            std::vector<std::string>{"cell 1 is now 24x8 (was 16x16): half width 12, 8 rows"});
  const cellcodec::CellTable table =
      cellcodec::ParseTable(result.file, static_cast<std::int64_t>(result.file.size()));
  EXPECT_EQ(cellcodec::DecodeCell(
                std::span(result.file).subspan(static_cast<std::size_t>(table.entries[1].offset))),
            bigger);
}

// --- round trips ----------------------------------------------------------------------------

Bytes ExportAndPack(const TempDir& dir, const Bytes& bytes, const std::string& name) {
  const celltools::CellFile file = LoadBytes(dir, bytes);
  // Nothing may be replaced, so each call needs a name not yet used in the directory.
  const celltools::ExportResult exported = celltools::ExportCells(file, dir / name, false);
  if (!exported.errors.empty()) throw std::runtime_error(exported.errors[0]);
  // The name new.001 serves the messages here; the packed bytes come back in the result.
  celltools::PackResult packed = celltools::PackDirectory(dir / name, "new.001");
  if (!packed.errors.empty()) throw std::runtime_error(packed.errors[0]);
  return packed.file;
}

TEST(RoundTrip, GivesBackEveryCanonicalFileByteForByte) {
  TempDir dir;
  EXPECT_EQ(ExportAndPack(dir, demo::DemoCellFile(), "demo"), demo::DemoCellFile());
  // Files cellpack wrote from images of random sizes, and those files with raw cells added.
  std::mt19937 random(17);
  for (int round = 0; round < 8; ++round) {
    celltools::CellLayout layout;
    layout.byte0 = static_cast<std::uint8_t>(random());
    // These header bytes have no influence on the cells, so they can be lost without changing a
    // picture. The byte comparison at the end of the round would show it.
    layout.bytes4to6 = {static_cast<std::uint8_t>(random()), 0,
                        static_cast<std::uint8_t>(random())};
    // The condition draws a new number before each pass, so the count varies and long files are
    // rare. The limit is at least 1, so there is at least one cell.
    for (int k = 0; k < 1 + static_cast<int>(random() % 20); ++k) {
      if (random() % 4 == 0) {
        // The check word is 1 to 99, so the cell fails and is exported raw. Its header asks for 3
        // rows of 2 bytes, while 0 to 29 bytes follow, so the slice must keep what is there and
        // not what the header claims.
        layout.cells.push_back(fixture::CellBytes({static_cast<std::int16_t>(1 + random() % 99), 4,
                                                   3, fixture::PatternBytes(random() % 30)}));
        continue;
      }
      const cellcodec::IndexedImage image = tools_testing::PatternImage(
          8 * (1 + static_cast<int>(random() % 12)), 1 + static_cast<int>(random() % 30),
          static_cast<unsigned>(random()));
      // Takes 0 to 3 off half of the picture's width, which still rounds up to the same W: for 24
      // pixels, 12, 11, 10 and 9 all give 12. The exact value must come back through the manifest.
      const auto halfWidth =
          static_cast<std::int16_t>(image.width / 2 - static_cast<int>(random() % 4));
      layout.cells.push_back(
          cellcodec::EncodeCell({0, halfWidth, static_cast<std::int16_t>(image.height)}, image));
    }
    celltools::PackResult canonical;
    // LayOut sets the offsets, so its output is the form that packing produces. Arbitrary input
    // could differ in its gaps or order and would not have to return byte for byte.
    celltools::LayOut(layout, "new.001", canonical);
    ASSERT_TRUE(canonical.errors.empty());
    EXPECT_EQ(ExportAndPack(dir, canonical.file, "round" + std::to_string(round)), canonical.file)
        << "round " << round;
  }
}

struct ViewerRun {
  // Stays -1 unless RunViewer returns, so it is not taken for a result of the viewer.
  int status = -1;
  std::vector<platform::Screen> presented;
  std::string echoed;
  std::string reported;
};

// The viewer on `path`, with keys that walk every one of `cells` cells and leave.
ViewerRun View(const fs::path& path, std::size_t cells) {
  std::vector<platform::KeyText> keys(cells, platform::key::Right);
  keys.push_back(platform::key::Esc);
  // Feeds the keys to the viewer and keeps the screens and texts it gives out, so two runs can be
  // compared afterwards.
  headless::HeadlessFrontend frontend(testing_support::InProcess(keys));
  platform::FileTable files;
  platform::Console console(frontend, files);
  ViewerRun run;
  run.status = app::RunViewer(console, files, path);
  run.presented = frontend.Presented();
  run.echoed = frontend.Echoed();
  run.reported = frontend.Reported();
  return run;
}

// A file whose table points anywhere: gaps, overlaps, decreasing offsets, headers read from
// other cells' rows or past the end, failing checks and, at times, an overflow.
Bytes RandomCellFile(std::mt19937& random) {
  const int count = 1 + static_cast<int>(random() % 10);
  // The fixed 7 bytes and the table with its terminator always fit; 0 to 2,999 more bytes follow
  // for headers and rows.
  const std::size_t length = 7 + 3 * (count + 1) + random() % 3000;
  Bytes bytes = fixture::PatternBytes(length, static_cast<unsigned>(random()));
  std::vector<std::uint32_t> offsets;
  // Offsets may repeat, fall inside the table or lie up to 39 bytes past the end.
  for (int k = 0; k < count; ++k)
    offsets.push_back(static_cast<std::uint32_t>(random() % (length + 40)));
  Bytes table = fixture::TableBytes(0xFFFFFF, offsets);
  std::copy(table.begin(), table.end(), bytes.begin());
  for (std::uint32_t offset : offsets) {
    // Headers are planted only where all six bytes fit and the table is not touched, because a
    // damaged table would change which cells exist. One in five of the rest keeps its random bytes
    // as its header.
    if (offset + 6 > bytes.size() || offset < table.size() || random() % 5 == 0) continue;
    // Most check words are 0, so the cell is drawn. Half widths run from -8 to 51, with 32766 now
    // and then for the overflow, and rows from -5 to 64, so cells with nothing to draw come up as
    // well.
    const std::int16_t words[3] = {
        static_cast<std::int16_t>(random() % 4 == 0 ? random() % 9 : 0),
        static_cast<std::int16_t>(random() % 50 == 0 ? 32766 : static_cast<int>(random() % 60) - 8),
        static_cast<std::int16_t>(static_cast<int>(random() % 70) - 5)};
    // Stores the words low byte first. Offsets close together overlap, and a header planted later
    // then overwrites part of an earlier one.
    for (int i = 0; i < 3; ++i) {
      bytes[offset + 2 * i] = static_cast<std::uint8_t>(words[i]);
      bytes[offset + 2 * i + 1] = static_cast<std::uint8_t>(words[i] >> 8);
    }
  }
  return bytes;
}

TEST(RoundTrip, TheViewerShowsEveryCellOfARepackedFileAsBefore) {
  TempDir dir;
  std::mt19937 random(5);
  int randomBytesFiles = 0;
  for (int round = 0; round < 80; ++round) {
    // Half the files are nothing but random bytes: tables that run to the end of the file,
    // terminators anywhere. Those the viewer refuses are skipped.
    const Bytes original =
        round % 2 == 0 ? RandomCellFile(random)
                       : fixture::PatternBytes(8 + random() % 120, static_cast<unsigned>(random()));
    const std::string name = "r" + std::to_string(round);
    const fs::path originalPath = dir / (name + ".001");
    WriteFile(originalPath, original);
    const process::Result<celltools::CellFile> file = celltools::LoadCellFile(originalPath);
    // Only the odd rounds may be skipped. A file from RandomCellFile always has a complete table,
    // so a refusal there is a failure.
    if (round % 2 == 1 && !file) continue;
    ASSERT_TRUE(file) << file.error;
    // Adds 1 in odd rounds and 0 in even ones, so it counts the files of plain random bytes that
    // were loaded.
    randomBytesFiles += round % 2;
    ASSERT_TRUE(celltools::ExportCells(*file, dir / name, false).errors.empty());
    const celltools::PackResult packed = celltools::PackDirectory(dir / name, "new.001");
    ASSERT_TRUE(packed.errors.empty()) << packed.errors[0];
    WriteFile(dir / (name + ".new"), packed.file);

    const std::size_t cells = file->table.entries.size();
    // Both runs get the cell count of the original, hence the same keys. If packing lost or added
    // a cell, the screens would differ.
    const ViewerRun before = View(originalPath, cells);
    const ViewerRun after = View(dir / (name + ".new"), cells);
    EXPECT_EQ(after.status, before.status) << name;
    EXPECT_EQ(after.echoed, before.echoed) << name;
    // The texts themselves may name the file, and the two paths differ, so the test asks just
    // whether something was reported.
    EXPECT_EQ(after.reported.empty(), before.reported.empty()) << name;
    // Must hold before the loop, which reads both lists by the same index.
    ASSERT_EQ(after.presented.size(), before.presented.size()) << name;
    for (std::size_t i = 0; i < before.presented.size(); ++i)
      EXPECT_TRUE(after.presented[i] == before.presented[i])
          << name << ", screen " << i << "\n"
          << celltools::ListText(*file) << "\n"
          << testing_support::PixelArt(before.presented[i], 40, 12) << "\n"
          << testing_support::PixelArt(after.presented[i], 40, 12);
  }
  // Without this the odd rounds could all be skipped and the test would still pass. Ten of the
  // forty must have been usable.
  EXPECT_GE(randomBytesFiles, 10) << "too few random files were cell files";
}

class OnePixelEdit : public ::testing::TestWithParam<PngKind> {};

TEST_P(OnePixelEdit, ChangesExactlyThatPixel) {
  TempDir dir;
  const fs::path exported = ExportDemo(dir);
  process::Result<cellcodec::IndexedImage> ship =
      celltools::DecodeCellPng(ReadFile(exported / "cell-0001.png"));
  ASSERT_TRUE(ship) << ship.error;
  // A copy taken before the edit, because the reference below changes the picture in place.
  const cellcodec::IndexedImage before = *ship;
  // The picture is 16 pixels wide, so this is the pixel at (3, 4).
  std::uint8_t& pixel = ship->pixels[4 * 16 + 3];
  // Adding 1 modulo 4 always gives another index and always one of the four valid ones: 3 becomes
  // 0.
  pixel = static_cast<std::uint8_t>((pixel + 1) % 4);
  WriteFile(exported / "cell-0001.png", tools_testing::SavePng(*ship, GetParam()));

  const celltools::PackResult packed = celltools::PackDirectory(exported, "new.001");
  ASSERT_TRUE(packed.errors.empty()) << packed.errors[0];
  // A note would mean that pack saw a new size or chose another terminator, and an edit of one
  // pixel calls for neither.
  EXPECT_TRUE(packed.notes.empty());
  const Bytes original = demo::DemoCellFile();
  ASSERT_EQ(packed.file.size(), original.size());
  const cellcodec::CellTable table =
      cellcodec::ParseTable(original, static_cast<std::int64_t>(original.size()));
  const cellcodec::IndexedImage after = cellcodec::DecodeCell(
      std::span(packed.file).subspan(static_cast<std::size_t>(table.entries[1].offset)));
  int changed = 0;
  // Each comparison adds 0 or 1. The count alone does not say which pixel changed; the comparison
  // with the edited picture after it does.
  for (std::size_t i = 0; i < after.pixels.size(); ++i)
    changed += after.pixels[i] != before.pixels[i];
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(after, *ship);
  // Every other byte of the file is as it was: one pixel is within one byte.
  int bytesChanged = 0;
  // The sizes were asserted equal above, so the index is valid in both files.
  for (std::size_t i = 0; i < original.size(); ++i) bytesChanged += packed.file[i] != original[i];
  EXPECT_EQ(bytesChanged, 1);
}

INSTANTIATE_TEST_SUITE_P(Saves, OnePixelEdit,
                         ::testing::Values(PngKind::Rgb, PngKind::ReorderedPalette));

// --- the sheet ------------------------------------------------------------------------------

TEST(Sheet, TilesEveryCellInTableOrderWithinTheLimit) {
  TempDir dir;
  const celltools::CellFile demoFile = LoadBytes(dir, demo::DemoCellFile());
  celltools::SheetLayout layout;
  const celltools::PalettedImage sheet = celltools::MakeSheet(demoFile, &layout);
  // Eight full-size tiles of 320 by 200 fit within the limit, so nothing is made smaller.
  EXPECT_EQ(layout.shrink, 1);
  EXPECT_EQ(layout.tileWidth, 320);
  EXPECT_EQ(layout.tileHeight, 200);
  EXPECT_EQ(layout.columns * layout.rows >= 8, true);
  // The scene's top-left pixel sits under the first label, as the viewer shows it.
  const Bytes bytes = demo::DemoCellFile();
  // The demo has 8 cells, so its table takes 7 + 3 * 9 = 34 bytes and the first cell starts at 34.
  const cellcodec::IndexedImage scene = cellcodec::DecodeCell(std::span(bytes).subspan(34));
  EXPECT_EQ(sheet.pixels[static_cast<std::size_t>(2 + 9) * sheet.width + 2 + 100],
            scene.pixels[100]);

  CellFileBuilder many;
  // Full-screen headers that read on into the cells after them.
  for (int k = 0; k < 3276; ++k)
    many.Add({0, 160, 200, fixture::PatternBytes(10, static_cast<unsigned>(k))});
  const celltools::CellFile manyFile = LoadBytes(dir, many.Build());
  const celltools::PalettedImage big = celltools::MakeSheet(manyFile, &layout);
  EXPECT_LE(big.width, 8192);
  EXPECT_LE(big.height, 8192);
  // At full size 8,192 pixels hold 25 tiles across and 40 down, 1,000 at most even without labels,
  // so 3,276 cells need smaller tiles.
  EXPECT_GT(layout.shrink, 1);
  // Shrinking must make room for all of the cells; none may be left out to keep within the limit.
  EXPECT_GE(layout.columns * layout.rows, 3276);
}

}  // namespace
