// `cmake --install` into a fresh prefix (with a space in its name): every file in its place
// and nothing else, the compressed files reproducible, and the installed viewer running on
// the installed demo away from the build tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunResult;
using testing_support::TempDir;

// Gives each test a fresh install of its own. A failed ASSERT in SetUp keeps the test body from
// running, so the bodies may take a complete prefix for granted.
class Installed : public ::testing::Test {
 protected:
  void SetUp() override {
    // The prefix goes in as one element of the argument list, with its space inside it.
    const RunResult result = testing_support::Run(
        {CELLVIEW_CMAKE, "--install", CELLVIEW_BUILD_DIR, "--prefix", prefix_.string()});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
  }

  TempDir root_;
  // Built from root_, so it has to stay declared after it: members are initialised in the order of
  // declaration.
  const fs::path prefix_ = root_ / "my prefix";
};

// Gives the paths relative to `dir`, so they can be compared with literals whatever the temporary
// directory is called. Directories themselves are left out, and the set makes the order of the
// walk irrelevant.
std::set<std::string> FilesUnder(const fs::path& dir) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (!entry.is_directory()) files.insert(fs::relative(entry.path(), dir).string());
  return files;
}

TEST_F(Installed, EveryFileIsInItsPlaceAndNothingElse) {
  std::set<std::string> expected = {
      "bin/cellview",
      "share/man/man1/cellview.1.gz",
      "share/cellview/cells.001",
      "share/cellview/cells_001.ksy",
      "share/applications/cellview.desktop",
      "share/mime/packages/cellview.xml",
      "share/icons/hicolor/scalable/apps/cellview.svg",
      "share/doc/cellview/copyright",
      "share/doc/cellview/changelog.gz",
      "share/doc/cellview/README.md",
  };
  if (CELLVIEW_WITH_CELLPACK) expected.insert({"bin/cellpack", "share/man/man1/cellpack.1.gz"});
  // The frontends' modules, which the viewer loads when a window or the terminal is asked for.
  if (CELLVIEW_WITH_WINDOW)
    expected.insert(CELLVIEW_LIBDIR "/cellview/frontends/cellview-window.so");
  if (CELLVIEW_WITH_TERMINAL)
    expected.insert(CELLVIEW_LIBDIR "/cellview/frontends/cellview-terminal.so");
  EXPECT_EQ(FilesUnder(prefix_), expected);

  EXPECT_EQ(testing_support::ReadFile(prefix_ / "share/cellview/cells.001"),
            testing_support::ReadFile(fs::path(CELLVIEW_BUILD_DIR) / "demo/cells.001"));
  const auto executable = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  EXPECT_EQ(fs::status(prefix_ / "bin/cellview").permissions() & executable, executable);
  EXPECT_EQ(fs::status(prefix_ / "share/cellview/cells.001").permissions() & executable,
            fs::perms::none);
}

// gzip -9n: no file name, no time stamp, maximum compression; the same sources give the
// same bytes.
TEST_F(Installed, CompressedFilesCarryNoNameOrTime) {
  for (const auto& entry : fs::recursive_directory_iterator(prefix_)) {
    if (entry.path().extension() != ".gz") continue;
    const testing_support::Bytes gz = testing_support::ReadFile(entry.path());
    // An ASSERT, because the checks below index into the ten header bytes and a shorter file would
    // be read past its end.
    ASSERT_GE(gz.size(), 10u) << entry.path();
    EXPECT_EQ(gz[0], 0x1F) << entry.path();
    EXPECT_EQ(gz[1], 0x8B) << entry.path();
    EXPECT_EQ(gz[3], 0) << "flags (a name) in " << entry.path();
    // Bytes 4 to 7 hold the modification time, where four zeros mean that none was recorded.
    EXPECT_TRUE(std::all_of(gz.begin() + 4, gz.begin() + 8, [](auto b) { return b == 0; }))
        << "a time stamp in " << entry.path();
    EXPECT_EQ(gz[8], 2) << "not maximum compression: " << entry.path();
  }
}

TEST_F(Installed, ViewerRunsOnTheInstalledDemoAwayFromTheBuildTree) {
  const std::string viewer = (prefix_ / "bin/cellview").string();
  TempDir elsewhere;
  testing_support::RunOptions options;
  // Relative names, such as cells.001 and screen.txt below, are then resolved in this directory
  // and not in the build tree.
  options.workingDirectory = elsewhere.Path();

  const RunResult version = testing_support::Run({viewer, "--version"}, options);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("cellview ") + CELLVIEW_VERSION_TEXT + "\n");

  fs::copy_file(prefix_ / "share/cellview/cells.001", elsewhere / "cells.001");
  const RunResult run = testing_support::Run(
      {viewer, "--headless", "--keys", "Right,Esc", "--dump-text", "screen.txt"}, options);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  // With a start of 0, rfind can match at the very beginning alone, so this is a prefix test.
  EXPECT_EQ(run.out.rfind("Quillmere. Dastrow. 01-02-2008.\n", 0), 0u) << run.out;
  EXPECT_TRUE(fs::exists(elsewhere / "screen.txt"));
}

// The installed viewer finds its terminal module from where it is installed, away from the
// build tree, and loads it only when asked: the tools and --version load neither SDL2 nor
// libchafa (nor glib, which only libchafa brings).
TEST_F(Installed, ViewerLoadsItsFrontendModulesFromItsInstallationAndOnlyWhenAsked) {
  const std::string viewer = (prefix_ / "bin/cellview").string();
  TempDir elsewhere;
  testing_support::RunOptions options;
  options.workingDirectory = elsewhere.Path();
  if (CELLVIEW_WITH_TERMINAL) {
    const RunResult info = testing_support::Run({viewer, "--terminal-info"}, options);
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(info.out.find("cannot"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("pictures drawn as: "), std::string::npos) << info.out;
  }
  fs::copy_file(prefix_ / "share/cellview/cells.001", elsewhere / "cells.001");
  for (const std::vector<std::string>& flags : {std::vector<std::string>{"--version"},
                                                {"--list", "--json"},
                                                {"--export", "out"},
                                                {"--headless", "--keys", "Esc"}}) {
    std::vector<std::string> argv = {"/bin/sh", "-c",
                                     "LD_DEBUG=files \"$0\" \"$@\" 2>&1 >/dev/null", viewer};
    argv.insert(argv.end(), flags.begin(), flags.end());
    const RunResult run = testing_support::Run(argv, options);
    EXPECT_EQ(run.status, 0) << flags[0] << run.out;
    for (const char* library :
         {"libSDL2", "libchafa", "libglib", "cellview-window", "cellview-terminal"})
      EXPECT_EQ(run.out.find(library), std::string::npos) << flags[0] << " loads " << library;
  }
}

// The MIME type claims cell files by their own name, never every *.001.
TEST_F(Installed, MimeTypeClaimsCellFilesByName) {
  const std::string updateMimeDatabase = CELLVIEW_UPDATE_MIME_DATABASE;
  if (updateMimeDatabase.empty()) GTEST_SKIP() << "update-mime-database is not installed";
  const fs::path mime = prefix_ / "share/mime";
  const RunResult result = testing_support::Run({updateMimeDatabase, mime.string()});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  // update-mime-database writes globs2 from the installed package file, so it has to run first.
  // The pattern starts at the colon, which leaves the weight in front of it open.
  const std::string globs = testing_support::ReadText(mime / "globs2");
  EXPECT_NE(globs.find(":application/x-cellview-cells:cells.[0-9][0-9][0-9]\n"), std::string::npos)
      << globs;
  EXPECT_EQ(globs.find("*.001"), std::string::npos) << globs;
}

}  // namespace
