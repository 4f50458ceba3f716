// cells.001 changed under the running viewer, between two key presses: in-process, the change
// made at a given poll, so that it falls at the same point of every run. The index is built
// once, but every cell shown opens the file afresh.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app/Viewer.h"
#include "platform/Console.h"
#include "platform/Failure.h"
#include "platform/Files.h"
#include "platform/Keys.h"
#include "tests/fixture/CellFileBuilder.h"
#include "tests/reliability/DirectorySnapshot.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using fixture::Bytes;
using reliability_testing::DirectorySnapshot;
using reliability_testing::Snapshot;
using testing_support::PixelArt;
using testing_support::TempDir;

const std::string kBanner = "Quillmere. Dastrow. 01-02-2008.\n";
const std::string kAccessErrorReport = "\nPath/File access error in module ORVANTEL at address " +
                                       platform::FailureLocation("Path/File access error") + "\n";

// Three cells of one row of 8 pixels each, all of colour k + 1 for cell k.
struct ThreeCells {
  Bytes bytes;
  std::vector<std::int32_t> offsets;
};
ThreeCells MakeThreeCells() {
  fixture::CellFileBuilder builder;
  for (int k = 0; k < 3; ++k)
    builder.Add(fixture::PictureCell(4, 1, [k](int, int) { return k + 1; }));
  return {builder.Build(), builder.Offsets()};
}
const ThreeCells kCells = MakeThreeCells();

// A run of `keys` that calls `change` just before the program's poll number `atPoll` (from 1).
headless::HeadlessOptions Changing(std::vector<platform::KeyText> keys, int atPoll,
                                   std::function<void()> change) {
  headless::HeadlessOptions options = testing_support::InProcess(std::move(keys));
  options.beforePoll = [atPoll, change = std::move(change)](int poll, platform::KeyBuffer&) {
    if (poll + 1 == atPoll) change();
  };
  return options;
}

struct Change {
  std::string name;
  std::function<void(const fs::path& cellFile)> make;
  std::string echoed;  // after the banner
  int status = 0;
  std::string art;  // the top-left 8 pixels of the last screen; empty: text covers them
  // What the directory holds at the end when the viewer itself changes it; by default it
  // holds what the change left.
  std::function<void(const DirectorySnapshot& changed, const DirectorySnapshot& end)> checkEnd;
};
std::ostream& operator<<(std::ostream& out, const Change& c) {
  return out << c.name;
}

class ChangeBetweenKeys : public ::testing::TestWithParam<Change> {};

// Right shows cell 1; the change comes before the next poll, whose Right shows cell 2.
TEST_P(ChangeBetweenKeys, ShowsWhatTheFileHoldsThenAndClosesEverything) {
  const Change& change = GetParam();
  TempDir dir;
  testing_support::ScopedChdir chdir(dir.Path());
  testing_support::WriteFile(dir / "cells.001", kCells.bytes);
  DirectorySnapshot changed;
  headless::HeadlessFrontend frontend(
      Changing({platform::key::Right, platform::key::Right}, 2, [&] {
        change.make(dir / "cells.001");
        changed = Snapshot(dir.Path());
      }));

  const int descriptorsBefore = testing_support::OpenDescriptorCount();
  int status = -1;
  {
    platform::FileTable files;
    platform::Console console(frontend, files);
    status = app::RunViewer(console, files);
    EXPECT_EQ(files.OpenCount(), 0);
  }
  EXPECT_EQ(testing_support::OpenDescriptorCount(), descriptorsBefore);

  ASSERT_FALSE(changed.empty()) << "the change was never made";
  EXPECT_EQ(status, change.status);
  EXPECT_EQ(frontend.Echoed(), kBanner + change.echoed);
  ASSERT_TRUE(frontend.Finished());
  EXPECT_EQ(frontend.Finished()->Mode(), platform::ScreenMode::Graphics);
  if (!change.art.empty()) {
    EXPECT_EQ(PixelArt(*frontend.Finished(), 8, 1), change.art + "\n");
  }
  const DirectorySnapshot end = Snapshot(dir.Path());
  if (change.checkEnd)
    change.checkEnd(changed, end);
  else
    EXPECT_EQ(end, changed);
}

void Truncate(const fs::path& file, std::int64_t length) {
  fs::resize_file(file, static_cast<std::uintmax_t>(length));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangeBetweenKeys,
    ::testing::Values(
        // Nothing changes: the yardstick for the rows below.
        Change{"None", [](const fs::path&) {}, "", 0, "33333333"},
        // Bytes past the end read as 0: a header of zeros, a blank screen.
        Change{"TruncatedToZero", [](const fs::path& file) { Truncate(file, 0); }, "", 0,
               "00000000"},
        // The header and the row's first (right-half) byte remain.
        Change{"TruncatedInsideTheCell",
               [](const fs::path& file) { Truncate(file, kCells.offsets[2] + 7); }, "", 0,
               "00003333"},
        Change{"GrownLonger",
               [](const fs::path& file) {
                 Bytes longer = kCells.bytes;
                 longer.resize(longer.size() + 4096, 0xFF);
                 testing_support::WriteFile(file, longer);
               },
               "", 0, "33333333"},
        // Another file under the name: its bytes at the old offset are the cell now.
        Change{"ReplacedByAnotherFile",
               [](const fs::path& file) {
                 Bytes other = kCells.bytes;
                 other[static_cast<std::size_t>(kCells.offsets[2])] = 5;  // the check word
                 testing_support::WriteFile(file.parent_path() / "other", other);
                 fs::rename(file.parent_path() / "other", file);
               },
               "check failed: 5 \n2           \n", 0, ""},
        // Opening the absent name creates it empty, which reads as a blank cell.
        Change{"Deleted", [](const fs::path& file) { fs::remove(file); }, "", 0, "00000000",
               [](const DirectorySnapshot& changed, const DirectorySnapshot& end) {
                 EXPECT_FALSE(changed.contains("cells.001"));
                 ASSERT_TRUE(end.contains("cells.001"));
                 EXPECT_TRUE(S_ISREG(end.at("cells.001").mode));
                 EXPECT_EQ(end.at("cells.001").size, 0);
               }},
        Change{"ReplacedByDirectory",
               [](const fs::path& file) {
                 fs::remove(file);
                 fs::create_directory(file);
               },
               kAccessErrorReport, 1, "22222222"},
        // Never opened, so never waited on for a writer.
        Change{"ReplacedByFifo",
               [](const fs::path& file) {
                 fs::remove(file);
                 ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
               },
               kAccessErrorReport, 1, "22222222"},
        Change{"ReplacedBySymlinkToDevZero",
               [](const fs::path& file) {
                 fs::remove(file);
                 fs::create_symlink("/dev/zero", file);
               },
               kAccessErrorReport, 1, "22222222"}),
    [](const auto& named) { return named.param.name; });

}  // namespace
