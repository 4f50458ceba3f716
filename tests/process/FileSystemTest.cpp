// The file-system toolkit: one file under its names, whole reads, names claimed without
// replacing, and files written whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "process/FileSystem.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// --- the cell file is never a dump target --------------------------------------------------

TEST(NamesSameFile, CatchesEveryNameOfOneFile) {
  TempDir dir;
  // The names below are relative, so they must resolve inside the temporary directory.
  testing_support::ScopedChdir inDir(dir.Path());
  testing_support::WriteFile("cells.001", std::string("x"));
  std::filesystem::create_hard_link("cells.001", "hard");
  std::filesystem::create_symlink("cells.001", "soft");
  // Same content as the cell file but a different file: identity counts, not the bytes.
  testing_support::WriteFile("other", std::string("x"));

  for (const char* name : {"cells.001", "./cells.001", "hard", "soft"})
    EXPECT_TRUE(process::NamesSameFile(name, "cells.001")) << name;
  EXPECT_TRUE(process::NamesSameFile(dir / "cells.001", "cells.001"));
  EXPECT_FALSE(process::NamesSameFile("other", "cells.001"));
  EXPECT_FALSE(process::NamesSameFile("absent", "cells.001"));
}

TEST(NamesSameFile, AbsentCellFileIsStillItsOwnName) {
  TempDir dir;
  testing_support::ScopedChdir inDir(dir.Path());
  // The link points to a file that does not exist, so there is no inode to compare. The answer has
  // to come from where each name leads: "./cells.001" and "dangling" both end at the same absent
  // entry.
  std::filesystem::create_symlink("cells.001", "dangling");
  EXPECT_TRUE(process::NamesSameFile("./cells.001", "cells.001"));
  EXPECT_TRUE(process::NamesSameFile("dangling", "cells.001"));
  EXPECT_FALSE(process::NamesSameFile("screen.png", "cells.001"));
}

// --- a whole file read ---------------------------------------------------------------------

struct ReadCase {
  const char* name;
  std::size_t expected;  // the size the reader was told beforehand
  // Inclusive: a file of exactly this many bytes is still read, as the first case below shows.
  std::size_t limit;
  // An errno value, or 0 when the read succeeds.
  int error;
  // Checked only when error is 0; the failing cases leave it at 0.
  std::size_t read;
};

// GoogleTest prints a parameter with this operator, so a failure shows the case's name rather than
// the struct's raw bytes.
std::ostream& operator<<(std::ostream& out, const ReadCase& c) {
  return out << c.name;
}

class ReadToEnd : public ::testing::TestWithParam<ReadCase> {};

// A file of 100,000 bytes, more than one read past the expected size takes; read as any
// file and as an ordinary one, whose short read ends it.
TEST_P(ReadToEnd, ReadsTheFileToItsEndWithinTheLimit) {
  const ReadCase& c = GetParam();
  TempDir dir;
  testing_support::Bytes content(100000);
  // The cast keeps the low eight bits: at i = 37, 259 becomes 3. Neighbouring bytes differ and the
  // pattern repeats after 256, so a piece read to a wrong place shows up unless it is off by a
  // multiple of 256.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 7);
  testing_support::WriteFile(dir / "file", content);
  for (const bool ordinary : {false, true}) {
    SCOPED_TRACE(ordinary ? "ordinary" : "any");
    // Opened anew for each round, since the first read leaves the descriptor's offset at the end
    // of the file.
    const int fd = ::open((dir / "file").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The vector's size on entry is how the reader learns the expected size. On success it is
    // resized to what was really read: 10 grows to 100,000 and 200,000 shrinks to it.
    std::vector<std::uint8_t> bytes(c.expected);
    EXPECT_EQ(process::ReadToEnd(fd, bytes, c.limit, ordinary), c.error);
    ::close(fd);
    if (c.error == 0) {
      ASSERT_EQ(bytes.size(), c.read);
      EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), content.begin()));
    }
  }
}

// The limit 1 << 20 is 1,048,576, well above the file, so those two cases test only a wrong
// expected size. In the last case the expected size is right but already exceeds the limit by one.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ReadToEnd,
    ::testing::Values(ReadCase{"AsExpected", 100000, 100000, 0, 100000},
                      ReadCase{"GrownSinceItsSizeWasTaken", 10, 1 << 20, 0, 100000},
                      ReadCase{"ShrunkSinceItsSizeWasTaken", 200000, 1 << 20, 0, 100000},
                      ReadCase{"OverTheLimit", 10, 99999, EFBIG, 0},
                      ReadCase{"OneByteOverTheLimit", 100000, 99999, EFBIG, 0}),
    testing_support::CaseName{});

// --- a name claimed without replacing ------------------------------------------------------

TEST(ClaimName, GivesAFreeNameAndLeavesATakenOneAlone) {
  TempDir dir;
  testing_support::WriteFile(dir / "new", std::string("new"));
  testing_support::WriteFile(dir / "taken", std::string("old"));
  // AT_FDCWD makes each path resolve as in an ordinary call. The result is the errno value itself,
  // not -1.
  const auto claim = [&dir](const char* from, const char* to) {
    return process::ClaimName(AT_FDCWD, (dir / from).c_str(), AT_FDCWD, (dir / to).c_str());
  };
  EXPECT_EQ(claim("new", "taken"), EEXIST);
  EXPECT_EQ(testing_support::ReadText(dir / "taken"), "old");
  // The same source is claimed again, so this also shows that the refused claim left "new" in
  // place.
  EXPECT_EQ(claim("new", "free"), 0);
  EXPECT_EQ(testing_support::ReadText(dir / "free"), "new");
  EXPECT_EQ(claim("absent", "other"), ENOENT);
}

// A directory has no hard links: it is renamed, and never over a name that is taken.
TEST(ClaimName, MovesADirectoryOnlyToAFreeName) {
  TempDir dir;
  fs::create_directory(dir / "build");
  testing_support::WriteFile(dir / "build" / "inside", std::string("x"));
  // Left empty on purpose of the check: a plain rename replaces an empty directory without
  // complaint, so EEXIST below shows that the claim does not fall back on that.
  fs::create_directory(dir / "taken");
  const auto claim = [&dir](const char* from, const char* to) {
    return process::ClaimName(AT_FDCWD, (dir / from).c_str(), AT_FDCWD, (dir / to).c_str());
  };
  EXPECT_EQ(claim("build", "taken"), EEXIST);
  EXPECT_TRUE(fs::is_empty(dir / "taken"));
  EXPECT_EQ(claim("build", "out"), 0);
  EXPECT_FALSE(fs::exists(dir / "build"));
  EXPECT_EQ(testing_support::ReadText(dir / "out" / "inside"), "x");
}

// --- files written whole ---------------------------------------------------------------------

TEST(WriteFileAtomically, ReplacesOnlyWhenAskedAndLeavesNothingBeside) {
  TempDir dir;
  const std::string path = (dir / "out").string();
  // The second content is shorter, so bytes left over from the first would show after the
  // replacement.
  const std::vector<std::uint8_t> first{1, 2, 3}, second{4, 5};
  EXPECT_EQ(process::WriteFileAtomically(path, first, false), 0);
  EXPECT_EQ(process::WriteFileAtomically(path, second, false), EEXIST);
  // The refused write must leave the earlier content whole, not truncated.
  EXPECT_EQ(testing_support::ReadFile(path), first);
  EXPECT_EQ(process::WriteFileAtomically(path, second, true), 0);
  EXPECT_EQ(testing_support::ReadFile(path), second);
  // One entry remains after a new file, a refusal and a replacement, so none of the three leaves a
  // temporary file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

}  // namespace
