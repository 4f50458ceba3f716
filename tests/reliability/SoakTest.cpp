// A soak run: many thousands of seeded random navigation keys through the viewer on a file of
// the most cells an index holds. Every cell shown must be the one the keys lead to, and
// neither memory nor open descriptors may grow with the number of keys.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/Viewer.h"
#include "cellfile/CellIndex.h"
#include "platform/Console.h"
#include "platform/Files.h"
#include "platform/Frontend.h"
#include "platform/Keys.h"
#include "tests/fixture/CellFileBuilder.h"
#include "tests/reliability/PngDump.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

using testing_support::kAddressSanitizer;

constexpr int kCells = cellfile::kMaxCells;
// The peak resident size may grow by this much from a short run to a long one: room for the
// allocator's own bookkeeping, far less than a leak per key would add.
constexpr long kAllowedGrowthKiB = 2 * 1024;
constexpr std::uint32_t kSeed = 20080102;

// Cell k draws one row of 8 pixels that spell k in base 4, lowest digit first.
constexpr int kDigits = 8;
int CellOnShow(const platform::Screen& screen) {
  int cell = 0;
  for (int x = kDigits - 1; x >= 0; --x) cell = cell * 4 + screen.Pixel(x, 0);
  return cell;
}

testing_support::Bytes NumberedCells() {
  fixture::CellFileBuilder builder;
  for (int k = 0; k < kCells; ++k)
    builder.Add(fixture::PictureCell(kDigits / 2, 1, [k](int x, int) { return k >> 2 * x & 3; }));
  return builder.Build();
}

enum class Move { Right, Left, Home, End };

struct Navigation {
  const char* name;
  const platform::KeyText& key;
};
const Navigation kNavigation[] = {{"Right", platform::key::Right},
                                  {"Left", platform::key::Left},
                                  {"Home", platform::key::Home},
                                  {"End", platform::key::End}};

// The seeded random moves, drawn one at a time so that a long run holds no list of them.
class RandomMoves {
 public:
  Move Next() { return static_cast<Move>(pick_(random_)); }

 private:
  std::mt19937 random_{kSeed};
  std::uniform_int_distribution<int> pick_{0, 3};
};

// Where a move leaves the browser: the cell, and whether it was shown anew.
bool Apply(Move move, int& current) {
  const int before = current;
  switch (move) {
    case Move::Right:
      current = current < kCells - 1 ? current + 1 : current;
      break;
    case Move::Left:
      current = current > 0 ? current - 1 : current;
      break;
    case Move::Home:
      current = 0;
      break;
    case Move::End:
      current = kCells - 1;
      break;
  }
  return current != before;
}

// Feeds the moves one per poll and checks each picture presented against where the moves
// lead. Keeps no screens: a run of 100,000 keys must not need memory for them.
struct SoakCheck {
  explicit SoakCheck(std::size_t keys) : keys_(keys) {}

  headless::HeadlessOptions Options() {
    headless::HeadlessOptions options;
    options.keepEcho = true;  // the banner is no business of standard output here
    options.beforePoll = [this](int, platform::KeyBuffer& keys) {
      if (next_ == keys_) return;
      ++next_;
      const Move move = moves_.Next();
      keys.Push(kNavigation[static_cast<int>(move)].key);
      if (Apply(move, expected_)) ++redraws;
    };
    options.onPresent = [this](const platform::Screen& screen) {
      if (screen.Mode() != platform::ScreenMode::Graphics) return;
      ++pictures;
      if (CellOnShow(screen) != expected_ && wrongPictures++ == 0)
        firstWrong = "after key " + std::to_string(next_) + " cell " +
                     std::to_string(CellOnShow(screen)) + " instead of " +
                     std::to_string(expected_);
    };
    return options;
  }

  int pictures = 0;  // graphics screens presented
  int redraws = 0;   // moves that should have shown a cell
  int wrongPictures = 0;
  std::string firstWrong;

 private:
  RandomMoves moves_;
  std::size_t keys_;
  std::size_t next_ = 0;
  int expected_ = 0;
};

long PeakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

struct SoakResult {
  int status = -1;
  long peakKiB = 0;
  int lastCell = -1;  // the cell on the last screen
};

// The cell the first `keys` moves lead to.
int LastCell(std::size_t keys) {
  RandomMoves moves;
  int current = 0;
  for (std::size_t k = 0; k < keys; ++k) Apply(moves.Next(), current);
  return current;
}

SoakResult SoakInProcess(const TempDir& dir, std::size_t keys) {
  testing_support::ScopedChdir chdir(dir.Path());
  SoakCheck check(keys);
  headless::HeadlessFrontend frontend(check.Options());
  const int descriptorsBefore = testing_support::OpenDescriptorCount();
  SoakResult result;
  {
    platform::FileTable files;
    platform::Console console(frontend, files);
    result.status = app::RunViewer(console, files);
    EXPECT_EQ(files.OpenCount(), 0);
  }
  result.peakKiB = PeakResidentKiB();
  EXPECT_EQ(testing_support::OpenDescriptorCount(), descriptorsBefore)
      << "after " << keys << " keys";
  EXPECT_EQ(frontend.Reported(), "");
  EXPECT_EQ(check.wrongPictures, 0) << check.firstWrong;
  EXPECT_EQ(check.pictures, check.redraws + 1) << "cell 0 and one picture per move";
  return result;
}

TEST(Soak, HundredThousandKeysInProcess) {
  TempDir dir;
  testing_support::WriteFile(dir / "cells.001", NumberedCells());
  const SoakResult shortRun = SoakInProcess(dir, 1'000);
  const SoakResult longRun = SoakInProcess(dir, 100'000);
  EXPECT_EQ(shortRun.status, 0);
  EXPECT_EQ(longRun.status, 0);
  std::printf("peak resident size: %ld KiB after 1,000 keys, %ld KiB after 100,000\n",
              shortRun.peakKiB, longRun.peakKiB);
  // Freed memory waits in AddressSanitizer's quarantine, so the peak there grows with the
  // work done; LeakSanitizer checks for leaks instead.
  if (!kAddressSanitizer) {
    EXPECT_LE(longRun.peakKiB - shortRun.peakKiB, kAllowedGrowthKiB);
  }
}

// --- the binary ----------------------------------------------------------------------------

std::string KeyList(std::size_t keys) {
  RandomMoves moves;
  std::string list;
  for (std::size_t k = 0; k < keys; ++k) {
    if (!list.empty()) list += ',';
    list += kNavigation[static_cast<int>(moves.Next())].name;
  }
  return list;
}

// Runs the binary headless on `keys` random moves, its output discarded; its exit status,
// peak resident size and last screen.
SoakResult SoakBinary(const TempDir& dir, std::size_t keys) {
  const testing_support::RunResult run =
      testing_support::Run({PEAK_RSS_BINARY, CELLVIEW_BINARY, "--headless", "--keys", KeyList(keys),
                            "--dump", (dir / "last.png").string()},
                           {.workingDirectory = dir.Path(), .timeout = std::chrono::seconds(60)});
  SoakResult result;
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  if (std::sscanf(run.out.c_str(), "%d %ld", &result.status, &result.peakKiB) != 2)
    ADD_FAILURE() << "peak_rss printed \"" << run.out << "\"";
  const reliability_testing::Dump last = reliability_testing::ReadDump(dir / "last.png");
  if (last.mode == platform::ScreenMode::Graphics) {
    result.lastCell = 0;
    for (int x = kDigits - 1; x >= 0; --x) result.lastCell = result.lastCell * 4 + last.Pixel(x, 0);
  }
  return result;
}

// A --keys list is one argument, at most 128 KiB: 15,000 keys fit. The binary holds the list
// it was given, about 30 bytes a key, so its peak grows by that much.
TEST(Soak, FifteenThousandKeysThroughTheBinary) {
  TempDir dir;
  testing_support::WriteFile(dir / "cells.001", NumberedCells());
  const SoakResult shortRun = SoakBinary(dir, 1'000);
  const SoakResult longRun = SoakBinary(dir, 15'000);
  EXPECT_EQ(shortRun.status, 0);
  EXPECT_EQ(longRun.status, 0);
  EXPECT_EQ(shortRun.lastCell, LastCell(1'000));
  EXPECT_EQ(longRun.lastCell, LastCell(15'000));
  std::printf("binary peak resident size: %ld KiB for 1,000 keys, %ld KiB for 15,000\n",
              shortRun.peakKiB, longRun.peakKiB);
  if (!kAddressSanitizer) {
    EXPECT_LE(longRun.peakKiB - shortRun.peakKiB, kAllowedGrowthKiB);
  }
}

}  // namespace
