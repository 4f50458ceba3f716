// The files image editors and the tools hand each other, through the real binaries: the
// palette files every export writes beside its cells (their exact bytes, the manifest naming
// them, a pack of the export that does not see them), and PNGs as ImageMagick and Pillow
// save them (8- and 16-bit, grey, RGB, RGBA, palette, with a gamma chunk and with a colour
// profile that would swap red and green), made at test time by editor_pngs.py, which
// cellpack takes exactly as the pictures they were made from.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "buildtools/demo/DemoCells.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::RunResult;
using testing_support::TempDir;

RunResult RunIn(const TempDir& dir, std::vector<std::string> argv) {
  testing_support::RunOptions options;
  options.workingDirectory = dir.Path();
  options.timeout = std::chrono::seconds(60);
  return testing_support::Run(argv, options);
}

std::string TextOf(const fs::path& path) {
  const Bytes bytes = testing_support::ReadFile(path);
  return {bytes.begin(), bytes.end()};
}

struct PaletteCase {
  std::string name;
  std::string text;
};

std::ostream& operator<<(std::ostream& out, const PaletteCase& c) {
  return out << c.name;
}

class PaletteFile : public testing::TestWithParam<PaletteCase> {};

// In the export of a cell file and in that of a sprite sheet (one of the demo's pictures).
TEST_P(PaletteFile, HoldsTheFourColoursInIndexOrder) {
  TempDir dir;
  testing_support::WriteFile(dir / "cells.001", demo::DemoCellFile());
  RunResult result = RunIn(dir, {CELLVIEW_BINARY, "--export", "ex"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(TextOf(dir / "ex" / GetParam().name), GetParam().text);
  result = RunIn(dir, {CELLVIEW_BINARY, "--export", "sheet", "--grid", "8x8", "ex/cell-0001.png"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(TextOf(dir / "sheet" / GetParam().name), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Export, PaletteFile,
    testing::Values(PaletteCase{"palette.gpl",
                                "GIMP Palette\n"
                                "Name: cellview\n"
                                "Columns: 4\n"
                                "#\n"
                                "  0   0   0\tIndex 0\n"
                                " 85 255 255\tIndex 1\n"
                                "255  85 255\tIndex 2\n"
                                "255 255 255\tIndex 3\n"},
                    PaletteCase{"palette.pal",
                                "JASC-PAL\r\n0100\r\n4\r\n"
                                "0 0 0\r\n85 255 255\r\n255 85 255\r\n255 255 255\r\n"},
                    PaletteCase{"palette.hex", "000000\n55ffff\nff55ff\nffffff\n"}),
    [](const testing::TestParamInfo<PaletteCase>& param) {
      return param.param.name.substr(param.param.name.size() - 3);
    });

TEST(PaletteFiles, AreNamedInTheManifestAndLeftOutOfThePack) {
  TempDir dir;
  testing_support::WriteFile(dir / "cells.001", demo::DemoCellFile());
  RunResult result = RunIn(dir, {CELLVIEW_BINARY, "--export", "ex"});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto manifest = nlohmann::json::parse(TextOf(dir / "ex" / "cells.json"));
  EXPECT_EQ(manifest["palettes"],
            nlohmann::json::array({"palette.gpl", "palette.pal", "palette.hex"}));
  for (const auto& name : manifest["palettes"]) EXPECT_TRUE(fs::exists(dir / "ex" / name));

  result = RunIn(dir, {CELLPACK_BINARY, "again.001", "ex"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(testing_support::ReadFile(dir / "again.001") == demo::DemoCellFile());
  EXPECT_EQ(result.out.find("palette"), std::string::npos) << result.out;
  EXPECT_EQ(result.err, "");

  // Whether or not the palette files are there, the same file comes back.
  for (const auto& name : manifest["palettes"]) fs::remove(dir / "ex" / name);
  result = RunIn(dir, {CELLPACK_BINARY, "without.001", "ex"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(testing_support::ReadFile(dir / "without.001") == demo::DemoCellFile());
}

TEST(PaletteFiles, ReplaceAFileOfTheirNameOnlyWithForce) {
  TempDir dir;
  testing_support::WriteFile(dir / "cells.001", demo::DemoCellFile());
  fs::create_directory(dir / "ex");
  testing_support::WriteFile(dir / "ex" / "palette.pal", Bytes{'x'});
  RunResult result = RunIn(dir, {CELLVIEW_BINARY, "--export", "ex"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "cellview: ex/palette.pal exists; use --force to replace it\n");
  EXPECT_EQ(TextOf(dir / "ex" / "palette.pal"), "x");
  result = RunIn(dir, {CELLVIEW_BINARY, "--export", "ex", "--force"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(TextOf(dir / "ex" / "palette.pal").rfind("JASC-PAL\r\n", 0), 0u);
}

// The demo's export with cell 3's picture replaced by `png`, packed.
Bytes PackedWith(const TempDir& dir, const fs::path& png, const std::string& name) {
  const fs::path exported = dir / ("ex-" + name);
  fs::copy(dir / "ex", exported);
  fs::copy_file(png, exported / "cell-0003.png", fs::copy_options::overwrite_existing);
  const RunResult result = RunIn(dir, {CELLPACK_BINARY, name + ".001", exported.string()});
  EXPECT_EQ(result.status, 0) << name << ": " << result.err;
  EXPECT_EQ(result.err, "") << name;
  return testing_support::ReadFile(dir / (name + ".001"));
}

TEST(EditorPngs, PackAsThePictureTheyWereMadeFrom) {
  TempDir dir;
  testing_support::WriteFile(dir / "cells.001", demo::DemoCellFile());
  ASSERT_EQ(RunIn(dir, {CELLVIEW_BINARY, "--export", "ex"}).status, 0);
  const RunResult made =
      RunIn(dir, {"/usr/bin/python3", EDITOR_PNGS_SCRIPT, "ex/cell-0003.png", "forms"});
  ASSERT_EQ(made.status, 0) << made.err;
  const auto forms = nlohmann::json::parse(made.out);
  ASSERT_EQ(forms.size(), 15u);

  std::map<std::string, Bytes> expected;
  for (const char* source : {"colour.png", "grey.png"}) {
    expected[source] = PackedWith(dir, dir / "forms" / source, fs::path(source).stem());
    EXPECT_FALSE(expected[source] == demo::DemoCellFile()) << source << " changes cell 3";
  }
  for (const auto& form : forms) {
    const std::string file = form["file"];
    const Bytes packed = PackedWith(dir, dir / "forms" / file, fs::path(file).stem());
    EXPECT_TRUE(packed == expected.at(form["source"]))
        << file << " (" << form["tool"] << ", colour type " << form["colourType"] << ", "
        << form["bitDepth"] << " bits) packs unlike " << form["source"];
  }
}

}  // namespace
