// PNGs as ImageMagick and Pillow save them (8- and 16-bit, grey, RGB, RGBA, palette, with a
// gamma chunk and with a colour profile that would swap red and green), made at test time by
// editor_pngs.py: cellpack takes each exactly as the picture it was made from.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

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
