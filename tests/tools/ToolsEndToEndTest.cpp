// The tools through the real binaries: every refusal of cellpack and of cellview's tool
// modes with its message, status and time, the output left as it was and nothing left
// behind; export into a directory that cannot take it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cellfile/CellFileBuilder.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/ToolPngs.h"
#include "tools/demo/DemoCells.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::WriteFile;
using tools_testing::PngKind;

// Starts the built cellpack and cellview programs in temporary directories and checks their exit
// status, their output and the files they leave. RunIn makes the temporary directory the working
// directory, so the relative names passed in can be matched literally in messages. The refusal
// tests run from tables: a row's prepare function sets up the input, Entries records the
// directory, the program runs, and the listing is compared again. Tests that depend on strace, a
// mount or an unprivileged user skip that part where it is not available. This text marks an
// output file that must survive.
const std::string kOldOut = "the old OUT";

// Directory iteration has no fixed order, so the names are sorted to make two listings comparable.
// Dot files are included, which is how a leftover temporary file shows up; subdirectories are not
// entered.
std::vector<std::string> Entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// `asUnprivileged` matters for permission tests, since root may write to a directory whatever its
// mode bits say.
RunResult RunIn(const TempDir& dir, std::vector<std::string> argv, bool asUnprivileged = false) {
  testing_support::RunOptions options;
  options.workingDirectory = dir.Path();
  options.asUnprivileged = asUnprivileged;
  return testing_support::Run(argv, options);
}

void Png(const TempDir& dir, const std::string& name, const Bytes& bytes) {
  WriteFile(dir / name, bytes);
}

// An export directory whose manifest names `count` cells, all the file `name`.
void ManifestOf(const TempDir& dir, int count, const std::string& name) {
  // Creates `in` and its manifest but not the file it names, so a caller either adds that file or
  // tests its absence. `name` goes into the JSON unescaped and must need no escaping.
  fs::create_directory(dir / "in");
  std::string json =
      R"({"format": "cellview export", "version": 1, "byte0": 0, "bytes4to6": [0, 0, 0],)"
      R"( "terminator": 16777215, "cells": [)";
  // A comma goes before each entry but the first, so a count of 2 gives two objects with one comma
  // between them.
  for (int k = 0; k < count; ++k)
    json += std::string(k ? "," : "") + R"({"file": ")" + name + "\"}";
  WriteFile(dir / "in" / "cells.json", json + "]}");
}

// One refusal. `prepare` is a plain function pointer, so the lambdas in the table cannot capture
// anything. `sources` follow OUT on the command line.
struct PackCase {
  std::string name;
  void (*prepare)(const TempDir& dir);
  std::vector<std::string> sources;
  int status;
  std::string message;  // the start of standard error
};
// GoogleTest prints a parameter with this operator, so a failure shows the case name and not raw
// bytes.
std::ostream& operator<<(std::ostream& out, const PackCase& c) {
  return out << c.name;
}

class PackRefusal : public ::testing::TestWithParam<PackCase> {};

// OUT exists and --force is given, so the refusal has to come from the sources and not from the
// file already being there.
TEST_P(PackRefusal, SaysWhyAndLeavesOutAsItWas) {
  const PackCase& c = GetParam();
  TempDir dir;
  WriteFile(dir / "out.001", kOldOut);
  c.prepare(dir);
  // Taken after prepare, so the input files count as present before the run.
  const std::vector<std::string> before = Entries(dir.Path());
  std::vector<std::string> argv = {CELLPACK_BINARY, "out.001", "--force"};
  argv.insert(argv.end(), c.sources.begin(), c.sources.end());
  const RunResult result = RunIn(dir, argv);
  EXPECT_EQ(result.status, c.status) << result.err;
  // Comparing just the start lets a case leave out wording it does not fix, such as the decoder's
  // reason for a damaged image. An output shorter than the message still compares unequal.
  EXPECT_EQ(result.err.substr(0, c.message.size()), c.message) << result.err;
  // Usage errors add CLI11's pointer to --help.
  if (c.status == 1) {
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
  EXPECT_LT(result.elapsed.count(), 5000);
  EXPECT_TRUE(testing_support::ReadText(dir / "out.001") == kOldOut) << "OUT was changed";
  EXPECT_EQ(Entries(dir.Path()), before) << "a temporary file was left behind";
}

// Its width of 16 is a multiple of 8 and its pixels are palette colours, so cases that use it are
// refused for another reason.
const cellcodec::IndexedImage kPicture = tools_testing::PatternImage(16, 4, 1);

INSTANTIATE_TEST_SUITE_P(
    Cellpack, PackRefusal,
    ::testing::Values(
        PackCase{"ColourOutsideThePalette",
                 [](const TempDir& d) {
                   std::vector<std::uint32_t> pixels(16 * 4, 0xFFFFFFFF);
                   // Index 3 * 16 + 9 = 57 is pixel (9, 3). FE55FF differs from the palette's
                   // FF55FF by one step of red, so a reader that rounded to the nearest colour
                   // would fail this case.
                   pixels[3 * 16 + 9] = 0xFE55FFFF;
                   Png(d, "a.png", tools_testing::SaveRgba(16, 4, pixels));
                 },
                 {"a.png"},
                 1,
                 "cellpack: a.png: pixel (9, 3) has colour FE55FF, not one of 000000 55FFFF "
                 "FF55FF FFFFFF\n"},
        PackCase{"WidthNotAMultipleOf8",
                 [](const TempDir& d) {
                   // 12 lies midway between 8 and 16, so the message has to offer both widths.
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
                   // Damages the file in two ways: a flipped byte in the middle, and a cut of 20
                   // bytes, which takes the 12-byte end chunk and 8 bytes before it.
                   png[png.size() / 2] ^= 0xFF;
                   png.resize(png.size() - 20);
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
                   // One cell over the limit of 3,276. The file named is written as well, so a
                   // missing file cannot be the reason.
                   ManifestOf(d, 3277, "c.bin");
                   WriteFile(d / "in" / "c.bin", Bytes(6, 0));
                 },
                 {"in"},
                 1,
                 "cellpack: 3,277 cells: a cell file holds at most 3,276\n"},
        PackCase{"OffsetPast16777215",
                 [](const TempDir& d) {
                   // Two cells of 0x800000 bytes already fill 16,777,216 bytes, so the third, cell
                   // 2, cannot start at or below 16,777,215.
                   ManifestOf(d, 3, "c.bin");
                   Bytes big(0x800000, 0);
                   big[0] = 1;  // a check word that fails: the bytes are kept whole
                   WriteFile(d / "in" / "c.bin", big);
                 },
                 {"in"},
                 1,
                 "cellpack: cell 2 would start at offset"},
        PackCase{"MissingFile",
                 [](const TempDir& d) { ManifestOf(d, 1, "gone.png"); },
                 {"in"},
                 1,
                 "cellpack: in/gone.png does not exist (cell 0 of in/cells.json)\n"},
        PackCase{"DamagedManifest",
                 [](const TempDir& d) {
                   // The object is never closed, so this fails as JSON before its fields matter.
                   fs::create_directory(d / "in");
                   WriteFile(d / "in" / "cells.json", std::string("{\"format\": 3"));
                 },
                 {"in"},
                 1,
                 "cellpack: in/cells.json: not a cell manifest: not valid JSON\n"},
        PackCase{"DirectoryAndImages",
                 [](const TempDir& d) {
                   // Both sources exist, so what is refused is the mixture, as a usage error with
                   // status 2.
                   fs::create_directory(d / "in");
                   Png(d, "a.png", tools_testing::SavePng(kPicture, PngKind::Rgb));
                 },
                 {"in", "a.png"},
                 2,
                 "cellpack: "},
        PackCase{"NoSource", [](const TempDir&) {}, {}, 2, "cellpack: "}),
    testing_support::CaseName());

// The runs share one directory: an existing OUT without --force, a missing parent directory, a
// directory without write permission, and last a success that shows the same image is otherwise
// accepted.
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
  // The first 40 characters end inside the file name, which leaves the system's reason out of the
  // comparison.
  EXPECT_EQ(result.err.substr(0, 40), "cellpack: cannot write no/such/dir/out.0");

  // Without such a user this part is left out and the rest of the test still runs.
  if (testing_support::UnprivilegedUser()) {
    fs::create_directory(dir / "locked");
    testing_support::GiveToUnprivileged(dir.Path());
    // Mode 0555 allows listing and entering the directory but not creating files in it.
    fs::permissions(dir / "locked", fs::perms(0555));
    result = RunIn(dir, {CELLPACK_BINARY, "locked/out.001", "a.png"}, true);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "cellpack: cannot write locked/out.001: Path/File access error (Permission "
              "denied)\n");
    EXPECT_TRUE(fs::is_empty(dir / "locked"));
  }

  // Naming an image twice gives two cells; they are not merged. No --force is needed because
  // new.001 does not exist yet.
  result = RunIn(dir, {CELLPACK_BINARY, "new.001", "a.png", "a.png"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "wrote new.001: 2 cells (2 images, 0 raw), 60 bytes\n");
}

// A SIGTERM while the new file is being flushed: strace holds cellpack in its fsync.
TEST(Cellpack, AKillLeavesOutAsItWasAndNoTemporaryFile) {
  TempDir dir;
  // Tracing may be forbidden, as in some containers, so a harmless program is traced first to find
  // out.
  if (RunIn(dir, {"/usr/bin/strace", "-o", "/dev/null", "/bin/true"}).status != 0)
    GTEST_SKIP() << "strace cannot trace here";
  Png(dir, "a.png", tools_testing::SavePng(kPicture, PngKind::Rgb));
  WriteFile(dir / "out.001", kOldOut);
  // The shell writes its own process id and then becomes cellpack through exec, so `pid` holds the
  // id to kill. strace delays the fsync by 1,000,000 microseconds, one second, and the loop looks
  // for a file starting with .out up to 200 times, 0.01 s apart. Status 3 means none appeared. The
  // final wait lets the traced program end before the directory is checked.
  const std::string script =
      "/usr/bin/strace -f -q -o /dev/null -e inject=fsync:delay_enter=1000000 "
      "/bin/sh -c 'echo $$ > pid; exec \"$0\" --force out.001 a.png' " CELLPACK_BINARY
      " & "
      "for i in $(seq 200); do ls -a | grep -q '^\\.out' && break; sleep 0.01; done; "
      "ls -a | grep -q '^\\.out' || exit 3; kill -TERM $(cat pid); wait";
  const RunResult result = RunIn(dir, {"/bin/bash", "-c", script});
  // Without this check the test could pass although the signal was never sent during a write.
  EXPECT_NE(result.status, 3) << "the temporary file never appeared";
  EXPECT_EQ(testing_support::ReadText(dir / "out.001"), kOldOut);
  // `pid` comes from the script itself; any other extra name would be a leftover.
  EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"a.png", "out.001", "pid"}));
}

// --- cellview's tool modes ------------------------------------------------------------------

struct ModeCase {
  std::string name;
  // Placed between the program and the file name. The modes that write output are given `x`, which
  // the test then expects not to exist.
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
  // The file is in turn absent, empty, a directory, and ten bytes that cannot be read as a cell
  // file. An empty file gets the same message as an absent one.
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
    // The rows share a directory, so the previous row's file or directory is removed first;
    // remove_all also accepts a path that does not exist.
    fs::remove_all(dir / "game" / "CELLS.002");
    row.prepare(dir / "game" / "CELLS.002");
    // For the empty-file row this listing contains CELLS.002, so deleting it would make the later
    // comparison fail.
    const std::vector<std::string> before = Entries(dir / "game");
    std::vector<std::string> argv = {CELLVIEW_BINARY};
    argv.insert(argv.end(), GetParam().flags.begin(), GetParam().flags.end());
    argv.push_back("game/CELLS.002");
    const RunResult result = RunIn(dir, argv);
    EXPECT_EQ(result.status, 1) << row.message;
    EXPECT_EQ(result.err, row.message);
    // A refusal prints nothing on standard output, so a consumer of --list --json does not get a
    // partial document.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(Entries(dir / "game"), before) << row.message;
    EXPECT_FALSE(fs::exists(dir / "x")) << row.message;
  }
}

// Four modes by four rows make sixteen runs.
INSTANTIATE_TEST_SUITE_P(Cellview, ReadOnlyMode,
                         ::testing::Values(ModeCase{"List", {"--list"}},
                                           ModeCase{"ListJson", {"--list", "--json"}},
                                           ModeCase{"Export", {"--export", "x"}},
                                           ModeCase{"Sheet", {"--sheet", "x"}}),
                         testing_support::CaseName());

// Here the refusal goes to standard output, between the banner and the key prompt, whereas the
// tool modes put one line on standard error.
TEST(Cellview, TheViewerNamesTheFileAsGiven) {
  TempDir dir;
  const RunResult result =
      RunIn(dir, {CELLVIEW_BINARY, "--headless", "--keys", "Space", "game/CELLS.002"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out,
            "Quillmere. Dastrow. 01-02-2008.\nFile game/CELLS.002 does not exist.\nPress any key "
            "to continue . . . \n");
}

// Eight full-screen cells of noise: PNGs of about 16 KB each, more than 64 KB in all.
Bytes NoiseFile() {
  // A 320 x 200 picture in four colours needs 2 bits a pixel, or 16,000 bytes, and noise hardly
  // compresses. Eight of them come to about 128,000 bytes. Using k as the seed makes the pictures
  // differ.
  cellfile::CellFileBuilder builder;
  for (int k = 0; k < 8; ++k) {
    const cellcodec::IndexedImage noise =
        tools_testing::PatternImage(320, 200, static_cast<unsigned>(k));
    builder.Add(cellfile::PictureCell(160, 200, [&noise](int x, int y) {
      // 320 is the row length of `noise`, not the 160 passed as the cell's first size.
      return noise.pixels[static_cast<std::size_t>(y) * 320 + static_cast<std::size_t>(x)];
    }));
  }
  return builder.Build();
}

// `out` must be empty after the failure, so files finished before the error have to be removed
// too. Searching backwards from position 0 matches only at the start of the text.
void ExpectOneClearError(const RunResult& result, const fs::path& out) {
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_EQ(result.err.rfind("cellview: cannot write ", 0), 0u) << result.err;
  EXPECT_TRUE(fs::is_empty(out)) << "a partial export was left";
}

TEST(Cellview, ExportIntoAReadOnlyDirectoryFailsCleanly) {
  if (!testing_support::UnprivilegedUser()) GTEST_SKIP() << "no unprivileged user to run as";
  TempDir dir;
  WriteFile(dir / "cells.001", NoiseFile());
  fs::create_directory(dir / "out");
  testing_support::GiveToUnprivileged(dir.Path());
  fs::permissions(dir / "out", fs::perms(0555));
  const RunResult result = RunIn(dir, {CELLVIEW_BINARY, "--export", "out"}, true);
  ExpectOneClearError(result, dir / "out");
}

// The limit is 65,536 bytes, so a few of the eight images can be written before space runs out.
// That exercises the removal of finished files, which the read-only directory cannot do.
TEST(Cellview, ExportIntoAFullDirectoryFailsCleanly) {
  TempDir dir;
  WriteFile(dir / "cells.001", NoiseFile());
  fs::create_directory(dir / "small");
  const RunResult mount =
      RunIn(dir, {"/bin/mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", "small"});
  // Mounting needs privileges. Where CI is "true" the lack of them is a failure, so the test
  // cannot drop out unnoticed; elsewhere it is skipped.
  if (mount.status != 0) {
    const char* ci = std::getenv("CI");
    if (ci && std::string(ci) == "true") FAIL() << "cannot mount a tmpfs: " << mount.err;
    GTEST_SKIP() << "cannot mount a tmpfs here: " << mount.err;
  }
  const RunResult result = RunIn(dir, {CELLVIEW_BINARY, "--export", "small"});
  // Must come before the unmount: afterwards `small` is the bare mount point, which is empty
  // whatever the export left.
  ExpectOneClearError(result, dir / "small");
  EXPECT_NE(result.err.find("No space left on device"), std::string::npos) << result.err;
  // A directory with something mounted on it cannot be removed, so the mount has to go before the
  // temporary directory does.
  RunIn(dir, {"/bin/umount", "small"});
}

// Each step uses what an earlier one left: the export is packed into again.001, and the sheet and
// the viewer read that file. The first two runs name no cell file and work on cells.001 in the
// working directory.
TEST(Cellview, WalkThroughListExportEditPackViewSheet) {
  TempDir dir;
  WriteFile(dir / "cells.001", demo::DemoCellFile());
  RunResult result = RunIn(dir, {CELLVIEW_BINARY, "--list"});
  EXPECT_EQ(result.status, 0);
  // One line more than the eight cells.
  EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 9);
  result = RunIn(dir, {CELLVIEW_BINARY, "--export", "cells"});
  EXPECT_EQ(result.out,
            "exported 8 cells of cells.001 to cells: 6 images, 2 raw (1 check failed, 1 no "
            "pixels)\n");
  result = RunIn(dir, {CELLPACK_BINARY, "again.001", "cells"});
  EXPECT_EQ(result.status, 0) << result.err;
  // Packing an unedited export must give back the original byte for byte, including the two cells
  // exported raw. Comparing inside EXPECT_TRUE keeps the binary data out of a failure message.
  EXPECT_TRUE(testing_support::ReadFile(dir / "again.001") == demo::DemoCellFile());
  result = RunIn(dir, {CELLVIEW_BINARY, "--sheet", "sheet.png", "again.001"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out.rfind("wrote sheet.png: 8 cells", 0), 0u) << result.out;
  result = RunIn(
      dir, {CELLVIEW_BINARY, "--headless", "--keys", "Esc", "--dump", "shot.png", "again.001"});
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(fs::exists(dir / "shot.png"));
}

}  // namespace
