// --watch through the real binary, headless: the file or export directory is changed the
// ways editors and cellpack change it, and once the viewer has started again (its banner
// again) and gone back to the cell it was on (asleep, its keys used up), it shows the new
// picture there. The screen is the one the viewer writes with --dump when SIGTERM ends it,
// compared with that of a plain run on the new file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "buildtools/demo/DemoCells.h"
#include "tests/fixture/CellFileBuilder.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::Bytes;
using testing_support::TempDir;

const std::string kBanner = "Quillmere. Dastrow. 01-02-2008.\n";

// Four pictures; `variant` changes cell 2's only, so only that cell tells the files apart.
Bytes CellFile(int variant) {
  fixture::CellFileBuilder builder;
  for (int k = 0; k < 4; ++k) {
    const int seed = k == 2 ? k + 10 * variant : k;
    builder.Add(fixture::PictureCell(static_cast<std::int16_t>(16 + 4 * k), 20,
                                     [seed](int x, int y) { return (x / (seed + 1) + y) % 4; }));
  }
  return builder.Build();
}

void Write(const fs::path& path, const Bytes& bytes, int flags) {
  const int fd = open(path.c_str(), flags, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

// An unnamed file in `dir` holding `bytes`, linked in as `name` (which must not exist), as
// cellpack and other careful writers make a file appear whole.
void LinkUnnamed(const fs::path& dir, const std::string& name, const Bytes& bytes) {
  const int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY, 0644);
  ASSERT_GE(fd, 0) << "no O_TMPFILE here";
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  ASSERT_EQ(linkat(AT_FDCWD, self.c_str(), AT_FDCWD, (dir / name).c_str(), AT_SYMLINK_FOLLOW), 0);
  close(fd);
}

// The viewer running in the background, its output in files.
class Viewer {
 public:
  Viewer(const TempDir& dir, std::vector<std::string> args) : dir_(dir) {
    args.insert(args.begin(), CELLVIEW_BINARY);
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(dir.Path().c_str()) != 0) _exit(126);
      const int out = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int in = open("/dev/null", O_RDONLY);
      dup2(in, 0), dup2(out, 1), dup2(err, 2);
      std::vector<char*> argv;
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  ~Viewer() {
    if (pid_ > 0) Stop();
  }

  // Ends it by SIGTERM, unless it has ended by itself; its exit status.
  int Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, &status_, 0);
      pid_ = -1;
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
  }
  bool Running() {
    if (pid_ > 0 && waitpid(pid_, &status_, WNOHANG) == pid_) pid_ = -1;
    return pid_ > 0;
  }
  // Waits up to `within` for `part` to be in the output `count` times.
  bool WaitForOut(const std::string& part, int count,
                  std::chrono::milliseconds within = 10s) const {
    return WaitForIn("out.txt", part, count, within);
  }
  bool WaitForErr(const std::string& part) const { return WaitForIn("err.txt", part, 1, 10s); }
  // Waits for the banner to have been printed `starts` times and the viewer to wait then in
  // poll() for a change, which headless it does only once its keys are used up: those of the
  // command line, then those that take it back to its cell.
  bool Settled(int starts) const { return WaitForOut(kBanner, starts) && Waiting(); }
  // Waits up to 10 s for the viewer to be in poll(), as /proc tells its parent.
  bool Waiting() const {
    const std::string path = "/proc/" + std::to_string(pid_) + "/syscall";
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
      std::ifstream call(path);
      long number = -1;
      if (call >> number && IsPoll(number)) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  std::string Out() const { return testing_support::ReadText(dir_ / "out.txt"); }
  std::string Err() const { return testing_support::ReadText(dir_ / "err.txt"); }

 private:
  static bool IsPoll(long number) {
#ifdef SYS_poll
    if (number == SYS_poll) return true;
#endif
    return number == SYS_ppoll;
  }
  bool WaitForIn(const std::string& file, const std::string& part, int count,
                 std::chrono::milliseconds within) const {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < deadline) {
      // The child makes the file as it starts.
      const std::string out =
          fs::exists(dir_ / file) ? testing_support::ReadText(dir_ / file) : std::string();
      int found = 0;
      for (std::size_t at = out.find(part); at != std::string::npos; at = out.find(part, at + 1))
        ++found;
      if (found >= count) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  const TempDir& dir_;
  pid_t pid_ = -1;
  int status_ = 0;
};

int Count(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

// The screen a plain run shows on `file` after `keys`, as a PNG dump.
Bytes ScreenAfter(const Bytes& file, const std::string& keys) {
  TempDir dir;
  testing_support::WriteFile(dir / "cells.001", file);
  testing_support::RunOptions options;
  options.workingDirectory = dir.Path();
  const auto run = testing_support::Run(
      {CELLVIEW_BINARY, "--headless", "--keys", keys, "--dump", "shot.png"}, options);
  EXPECT_EQ(run.status, 0) << run.err;
  return testing_support::ReadFile(dir / "shot.png");
}

Bytes ScreenAtCell2(const Bytes& file) {
  return ScreenAfter(file, "Right,Right");
}

struct ChangeCase {
  std::string name;
  // Replaces dir/cells.001 with `bytes`.
  std::function<void(const TempDir& dir, const Bytes& bytes)> change;
};
std::ostream& operator<<(std::ostream& out, const ChangeCase& c) {
  return out << c.name;
}

class WatchedFile : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(WatchedFile, ShowsTheNewPictureAtTheSameCell) {
  TempDir dir;
  testing_support::WriteFile(dir / "cells.001", CellFile(0));
  const Bytes before = ScreenAtCell2(CellFile(0));
  const Bytes after = ScreenAtCell2(CellFile(1));
  ASSERT_NE(before, after);

  Viewer viewer(dir, {"--headless", "--watch", "--keys", "Right,Right", "--dump", "shot.png"});
  ASSERT_TRUE(viewer.Settled(1)) << viewer.Out();
  GetParam().change(dir, CellFile(1));
  ASSERT_TRUE(viewer.Settled(2)) << viewer.Out();
  EXPECT_EQ(viewer.Stop(), 0);
  EXPECT_TRUE(testing_support::ReadFile(dir / "shot.png") == after)
      << "not the new picture of cell 2";
  // One start and one restart: the viewer's own opens of the file are no change.
  EXPECT_EQ(Count(viewer.Out(), kBanner), 2) << viewer.Out();
  EXPECT_EQ(viewer.Err(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Watch, WatchedFile,
    ::testing::Values(
        ChangeCase{"RewrittenInPlace",
                   [](const TempDir& dir, const Bytes& bytes) {
                     Write(dir / "cells.001", bytes, O_WRONLY | O_TRUNC);
                   }},
        ChangeCase{"LinkedFromAnUnnamedFile",
                   [](const TempDir& dir, const Bytes& bytes) {
                     // Gone for longer than a burst lasts: only the link itself tells.
                     fs::remove(dir / "cells.001");
                     std::this_thread::sleep_for(150ms);
                     LinkUnnamed(dir.Path(), "cells.001", bytes);
                   }},
        ChangeCase{"LinkedBesideAndRenamedOver",
                   [](const TempDir& dir, const Bytes& bytes) {
                     LinkUnnamed(dir.Path(), ".cells.001.new", bytes);
                     fs::rename(dir / ".cells.001.new", dir / "cells.001");
                   }},
        ChangeCase{"PackedByCellpack",
                   [](const TempDir& dir, const Bytes& bytes) {
                     testing_support::WriteFile(dir / "new.001", bytes);
                     testing_support::RunOptions options;
                     options.workingDirectory = dir.Path();
                     testing_support::Run({CELLVIEW_BINARY, "--export", "ex", "new.001"}, options);
                     const auto pack = testing_support::Run(
                         {CELLPACK_BINARY, "cells.001", "--force", "ex"}, options);
                     ASSERT_EQ(pack.status, 0) << pack.err;
                   }},
        // An editor that deletes the file and makes it again, empty for longer than a burst
        // of changes lasts: the viewer must not start again on the empty file, whose presence
        // check would delete it.
        ChangeCase{"DeletedAndRecreatedByAnEditor",
                   [](const TempDir& dir, const Bytes& bytes) {
                     fs::remove(dir / "cells.001");
                     const int fd =
                         open((dir / "cells.001").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                     ASSERT_GE(fd, 0);
                     std::this_thread::sleep_for(150ms);
                     ASSERT_EQ(write(fd, bytes.data(), bytes.size()),
                               static_cast<ssize_t>(bytes.size()));
                     close(fd);
                   }}),
    testing_support::CaseName());

TEST(Watch, AnUnchangedFileIsNotStartedAgain) {
  TempDir dir;
  testing_support::WriteFile(dir / "cells.001", CellFile(0));
  // Keys that open the file again and again, each open a closed write to the watch.
  Viewer viewer(dir, {"--headless", "--watch", "--keys", "Right,Left,Right,Right,Left,Right",
                      "--dump", "shot.png"});
  ASSERT_TRUE(viewer.Settled(1)) << viewer.Out();
  // A restart would follow its opens by the quiet time: it is given far longer.
  EXPECT_FALSE(viewer.WaitForOut(kBanner, 2, 500ms)) << viewer.Out();
  EXPECT_EQ(viewer.Stop(), 0);
  EXPECT_TRUE(testing_support::ReadFile(dir / "shot.png") == ScreenAtCell2(CellFile(0)));
  EXPECT_EQ(Count(viewer.Out(), kBanner), 1) << viewer.Out();
}

// The missing-file prompt waits for a key; a file that appears meanwhile starts the run again.
TEST(Watch, AFileThatAppearsIsShown) {
  TempDir dir;
  Viewer viewer(dir, {"--headless", "--watch", "--dump", "shot.png"});
  ASSERT_TRUE(viewer.WaitForOut("Press any key", 1) && viewer.Waiting()) << viewer.Out();
  LinkUnnamed(dir.Path(), "cells.001", CellFile(1));
  ASSERT_TRUE(viewer.Settled(2)) << viewer.Out();
  EXPECT_EQ(viewer.Stop(), 0);
  EXPECT_EQ(
      viewer.Out(),
      kBanner + "File cells.001 does not exist.\nPress any key to continue . . . \n" + kBanner);
  EXPECT_TRUE(testing_support::ReadFile(dir / "shot.png") == ScreenAfter(CellFile(1), "none"));
}

// A writer that rewrites the file in place again and again (truncate, then write), each time
// just as the viewer's quiet time after the last write is over, when it starts again: the
// program, at its presence check or reading a cell, must never meet the file half rewritten
// (it would delete the empty file under the writer, and the keys that bring it back to its
// cell would dismiss the missing-file prompt), only a copy of a version that was whole.
TEST(Watch, AFileRewrittenInPlaceAgainAndAgainStaysOnDiskAndTheRunGoesOn) {
  TempDir dir;
  const fs::path file = dir / "cells.001";
  const Bytes demo = demo::DemoCellFile();
  testing_support::WriteFile(file, demo);
  Viewer viewer(dir, {"--headless", "--watch", "--keys", "Right"});
  ASSERT_TRUE(viewer.WaitForOut(kBanner, 1)) << viewer.Out();
  const int fd = open(file.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  std::minstd_rand random(1);
  int rewrites = 0;
  for (const auto end = std::chrono::steady_clock::now() + 2s;
       std::chrono::steady_clock::now() < end && fs::exists(file) && viewer.Running(); ++rewrites) {
    ASSERT_EQ(ftruncate(fd, 0), 0);
    std::this_thread::sleep_for(std::chrono::microseconds(1000 + random() % 2000));
    ASSERT_EQ(pwrite(fd, demo.data(), demo.size(), 0), static_cast<ssize_t>(demo.size()));
    std::this_thread::sleep_for(std::chrono::microseconds(39800 + random() % 1500));
  }
  close(fd);
  EXPECT_TRUE(fs::exists(file)) << "deleted after " << rewrites << " rewrites";
  EXPECT_TRUE(viewer.Running()) << "ended after " << rewrites << " rewrites:\n" << viewer.Out();
  EXPECT_EQ(viewer.Stop(), 0);
  EXPECT_EQ(viewer.Out().find("does not exist"), std::string::npos) << viewer.Out();
}

// Headless, a version that draws a failure report is not the end: the run waits for the next
// version, or SIGTERM, as it does once its keys are used up.
TEST(Watch, HeadlessWaitsForTheNextVersionAfterAFailureReport) {
  TempDir dir;
  // A table with no cells: "Subscript out of range".
  const Bytes noCells = {0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF};
  testing_support::WriteFile(dir / "cells.001", noCells);
  Viewer viewer(dir, {"--headless", "--watch", "--dump", "shot.png"});
  ASSERT_TRUE(viewer.WaitForOut("Subscript out of range", 1)) << viewer.Out();
  EXPECT_TRUE(viewer.Running()) << "it ended at the failure report";
  LinkUnnamed(dir.Path(), ".new", CellFile(1));
  fs::rename(dir / ".new", dir / "cells.001");
  ASSERT_TRUE(viewer.WaitForOut(kBanner, 2)) << viewer.Out();
  EXPECT_EQ(viewer.Stop(), 0);
  EXPECT_TRUE(testing_support::ReadFile(dir / "shot.png") == ScreenAfter(CellFile(1), "none"));
}

// The presence check of a watched run deletes only its copy: an empty file stays on disk.
TEST(Watch, AnEmptyFileIsLeftOnDisk) {
  TempDir dir;
  testing_support::WriteFile(dir / "cells.001", Bytes{});
  Viewer viewer(dir, {"--headless", "--watch"});
  ASSERT_TRUE(viewer.WaitForOut("Press any key", 1)) << viewer.Out();
  EXPECT_TRUE(fs::exists(dir / "cells.001"));
  EXPECT_EQ(viewer.Stop(), 1);
  EXPECT_EQ(viewer.Out(),
            kBanner + "File cells.001 does not exist.\nPress any key to continue . . . \n");
}

// An export directory is packed on every change: an edited picture shows at its cell, and a
// picture that does not pack is reported while the last good picture stays.
TEST(Watch, AnExportDirectoryIsPackedOnEveryChange) {
  TempDir dir;
  testing_support::WriteFile(dir / "old.001", CellFile(0));
  testing_support::WriteFile(dir / "new.001", CellFile(1));
  testing_support::RunOptions options;
  options.workingDirectory = dir.Path();
  for (const char* name : {"old", "new"})
    ASSERT_EQ(testing_support::Run({CELLVIEW_BINARY, "--export", name, std::string(name) + ".001"},
                                   options)
                  .status,
              0);
  const Bytes after = ScreenAtCell2(CellFile(1));

  Viewer viewer(dir,
                {"--headless", "--watch", "--keys", "Right,Right", "--dump", "shot.png", "old"});
  ASSERT_TRUE(viewer.Settled(1)) << viewer.Out();
  Write(dir / "old" / "cell-0002.png", testing_support::ReadFile(dir / "new" / "cell-0002.png"),
        O_WRONLY | O_TRUNC);
  ASSERT_TRUE(viewer.Settled(2)) << viewer.Out();
  Write(dir / "old" / "cell-0001.png", Bytes{'n', 'o', 't'}, O_WRONLY | O_TRUNC);
  ASSERT_TRUE(viewer.WaitForErr("not a PNG image") && viewer.Waiting()) << viewer.Err();
  EXPECT_EQ(viewer.Stop(), 0);
  EXPECT_TRUE(testing_support::ReadFile(dir / "shot.png") == after);
  EXPECT_EQ(Count(viewer.Out(), kBanner), 2) << viewer.Out();
  EXPECT_EQ(viewer.Err(), "cellview: old/cell-0001.png: not a PNG image\n");
}

TEST(Watch, AnExportDirectoryThatDoesNotPackIsOneLine) {
  TempDir dir;
  fs::create_directory(dir / "ex");
  testing_support::WriteFile(dir / "ex" / "cells.json", std::string("{"));
  testing_support::RunOptions options;
  options.workingDirectory = dir.Path();
  const auto run = testing_support::Run({CELLVIEW_BINARY, "--headless", "--watch", "ex"}, options);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "cellview: ex/cells.json: not a cell manifest: not valid JSON\n");
  EXPECT_EQ(run.out, "");
}

}  // namespace
