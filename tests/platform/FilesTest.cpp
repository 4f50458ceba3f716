// The numbered-file services and the errno table.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Failure.h"
#include "platform/FileStatus.h"
#include "platform/Files.h"
#include "tests/fixture/CellFileBuilder.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
namespace message = pc::message;
using platform::FileTable;
using testing_support::Bytes;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// Checks the table of numbered files against real files: opening, creating, reading, seeking,
// closing and deleting, and the message that each refused call fails with. Each FilesTest case
// works in its own temporary directory, which is also the current one, so tests can use bare
// names. FailureOf turns a thrown platform::Failure into text to compare. InChild runs a body in a
// forked process when it might block, needs other privileges or changes process limits. File
// positions count from 1 and are signed 32-bit values, of which this is the largest.
constexpr std::int32_t kMaxPosition = std::numeric_limits<std::int32_t>::max();

// What `action` threw as platform::Failure, or "no failure".
std::string FailureOf(const std::function<void()>& action) {
  // Other exception types are not caught here; they reach googletest and fail the test.
  try {
    action();
  } catch (const platform::Failure& failure) {
    return failure.what();
  }
  return "no failure";
}

// Runs `body` in a forked child, as the unprivileged user when asked, and gives back what it
// returned, or "Failure: <message>" when it threw. A child that does not answer within the
// time limit (an open that waits on a FIFO) is killed: "timed out".
std::string InChild(const std::function<std::string()>& body, bool unprivileged = false) {
  const testing_support::RunResult result = testing_support::RunInChild(
      [&body] {
        // An exception cannot cross the process boundary, so the child turns its result or its
        // failure into text and sends that through standard output.
        std::string outcome;
        try {
          outcome = body();
        } catch (const platform::Failure& failure) {
          outcome = std::string("Failure: ") + failure.what();
        } catch (const std::exception& other) {
          outcome = std::string("exception: ") + other.what();
        }
        // write may accept just part of the text, so the loop goes on from where it stopped, and
        // gives up on an error.
        for (std::size_t written = 0; written < outcome.size();) {
          const ssize_t n =
              write(STDOUT_FILENO, outcome.data() + written, outcome.size() - written);
          if (n <= 0) break;
          written += static_cast<std::size_t>(n);
        }
        return 0;
      },
      testing_support::RunOptions{.asUnprivileged = unprivileged});
  // Looked at first, because a child that was killed has no meaningful output or status.
  if (result.timedOut) return "timed out";
  if (result.status == 126) return "could not drop privileges";
  return result.out;
}

struct DescriptorFlags {
  // -1 is also what fcntl returns on an error, so it cannot be mistaken for a set of flags.
  int fdFlags = -1;      // F_GETFD
  int statusFlags = -1;  // F_GETFL
};
// The flags of the one descriptor of this process that is open on `path`.
std::optional<DescriptorFlags> FlagsOfDescriptorOn(const fs::path& path) {
  // The links in /proc/self/fd hold resolved paths, so the path has to be resolved as well before
  // the two can be equal.
  const fs::path target = fs::canonical(path);
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    // A descriptor can be gone by the time its link is read; the error code lets the loop pass
    // over it instead of throwing.
    if (fs::read_symlink(entry.path(), error) != target || error) continue;
    // Each entry in /proc/self/fd is named after its descriptor number.
    int fd = std::stoi(entry.path().filename().string());
    return DescriptorFlags{fcntl(fd, F_GETFD), fcntl(fd, F_GETFL)};
  }
  return std::nullopt;
}

std::string AccessModeName(int statusFlags) {
  // The access mode is a field to be masked out, not a set of bits: O_RDONLY is 0 on Linux and
  // could not be found with a plain bit test.
  switch (statusFlags & O_ACCMODE) {
    case O_RDONLY:
      return "read-only";
    case O_WRONLY:
      return "write-only";
    case O_RDWR:
      return "read/write";
  }
  return "unknown";
}

// The byte at position n has the value n, so the expected bytes of a read can be seen from its
// position: two bytes from 4 are 4 and 5.
const Bytes kFive = {1, 2, 3, 4, 5};

class FilesTest : public ::testing::Test {
 protected:
  // Sets a known mask so that created files get predictable modes, and keeps the old one. The mask
  // belongs to the whole process, so the destructor must put it back.
  FilesTest() : chdir_(dir_.Path()), previousUmask_(umask(022)) {}
  ~FilesTest() override { umask(previousUmask_); }

  fs::path Make(const std::string& name, const Bytes& bytes, fs::perms perms = fs::perms(0644)) {
    fs::path path = dir_ / name;
    WriteFile(path, bytes);
    // Set after writing, since the mode a file gets when it is created is reduced by the umask.
    fs::permissions(path, perms);
    return path;
  }

  // The order of these members matters. The directory has to exist before chdir_ enters it, and
  // destruction in reverse order leaves the directory before it is removed.
  TempDir dir_;
  testing_support::ScopedChdir chdir_;
  mode_t previousUmask_;
};

// ---- Opening and creating ----

TEST_F(FilesTest, OpeningAnAbsentNameCreatesAnEmptyFileThatStays) {
  {
    // The table goes out of scope before the checks below, so they show that neither closing nor
    // destroying it removes the file.
    FileTable files;
    files.OpenBinary("new.bin", 1);
    EXPECT_TRUE(files.IsOpen(1));
    EXPECT_EQ(files.FileLength(1), 0);
    EXPECT_EQ(files.Position(1), 1);
    files.CloseFile(1);
  }
  ASSERT_TRUE(fs::is_regular_file(dir_ / "new.bin"));
  EXPECT_EQ(fs::file_size(dir_ / "new.bin"), 0u);
}

TEST_F(FilesTest, CreatedFileHasModeRwForAllLessTheUmask) {
  struct Row {
    mode_t mask;
    mode_t expected;
  };
  // The expected mode is 0666 without the bits of the mask: 0666 less 022 is 0644. With 0222 the
  // new file is read-only, and the open that creates it must still succeed.
  for (Row row : {Row{022, 0644}, Row{077, 0600}, Row{0, 0666}, Row{0222, 0444}}) {
    SCOPED_TRACE(row.mask);
    // Changed freely here, since the fixture's destructor restores the mask from before the test.
    umask(row.mask);
    std::string name = "created" + std::to_string(row.mask);
    FileTable files;
    files.OpenBinary(name, 1);
    struct stat status {};
    ASSERT_EQ(stat(name.c_str(), &status), 0);
    // Masks away the file type, which st_mode holds together with the permission bits.
    EXPECT_EQ(status.st_mode & 07777, row.expected);
  }
}

TEST_F(FilesTest, OpenExistingOnAnAbsentNameCreatesNothing) {
  FileTable files;
  EXPECT_FALSE(files.OpenExisting("absent.bin", 1));
  EXPECT_FALSE(files.IsOpen(1));
  EXPECT_EQ(files.OpenCount(), 0);
  // symlink_status does not follow links, so a leftover link of that name would count as present
  // too.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "absent.bin")));
  EXPECT_TRUE(fs::is_empty(dir_.Path()));
  // The number is still free for a later open.
  EXPECT_EQ(files.FreeFileNumber(), 1);
}

TEST_F(FilesTest, OpenExistingOpensAPresentFileAtPositionOne) {
  Make("cells.001", kFive);
  FileTable files;
  // Opens under number 2 while number 1 is free: the caller picks the number, and the table does
  // not insist on the lowest.
  ASSERT_TRUE(files.OpenExisting("cells.001", 2));
  EXPECT_TRUE(files.IsOpen(2));
  EXPECT_EQ(files.Position(2), 1);
  EXPECT_EQ(files.FileLength(2), 5);
  std::array<std::uint8_t, 2> bytes{};
  files.ReadBytes(2, std::nullopt, bytes);
  EXPECT_EQ(bytes, (std::array<std::uint8_t, 2>{1, 2}));
  EXPECT_EQ(ReadFile(dir_ / "cells.001"), kFive);  // never written
}

TEST_F(FilesTest, OpeningByFullPathWorksFromAnotherDirectory) {
  fs::path path = Make("data.bin", kFive);
  // Moves away from the temporary directory, where the bare name would have been found as well.
  testing_support::ScopedChdir elsewhere("/");
  FileTable files;
  files.OpenBinary(path.string(), 1);
  EXPECT_EQ(files.FileLength(1), 5);
}

TEST_F(FilesTest, BadPathsFailWithTheirMessagesAndCreateNothing) {
  Make("plain", kFive);
  // A link that names itself, so resolving it never reaches a file.
  fs::create_symlink("loop", dir_ / "loop");
  struct Row {
    std::string name;
    std::string_view openMessage;
    bool existingGivesFalse;  // OpenExisting returns false instead of failing
  };
  const Row rows[] = {
      // The name's directory is absent, so it cannot be created: a refusal, not an absence.
      {"missing/x", message::PathFileAccessError, true},                      // ENOENT
      {"plain/x", message::PathFileAccessError, false},                       // ENOTDIR
      {std::string(NAME_MAX + 1, 'n'), message::PathFileAccessError, false},  // ENAMETOOLONG
      {"loop", message::PathFileAccessError, false},                          // ELOOP
      {std::string("pl\0ain", 6), message::PathFileAccessError, false},       // not a plain name
  };
  // A new table for each row, so that number 1 is free and the count of open files starts from
  // zero.
  for (const Row& row : rows) {
    // Cuts the name for the trace, as one of them is longer than 255 characters.
    SCOPED_TRACE(row.name.substr(0, 20));
    FileTable files;
    EXPECT_EQ(FailureOf([&] { files.OpenBinary(row.name, 1); }), row.openMessage);
    if (row.existingGivesFalse) {
      EXPECT_FALSE(files.OpenExisting(row.name, 1));
    } else {
      EXPECT_EQ(FailureOf([&] { files.OpenExisting(row.name, 1); }), row.openMessage);
    }
    EXPECT_EQ(files.OpenCount(), 0);
  }
  // The name with a NUL inside must not be cut at it: taken as a C string it would be "pl", and a
  // file of that name would have been created.
  EXPECT_FALSE(fs::exists(dir_ / "pl"));
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
  EXPECT_EQ(ReadFile(dir_ / "plain"), kFive);
}

// The working directory removed under the program: an absent name cannot be created there.
TEST_F(FilesTest, OpeningInARemovedDirectoryIsPathFileAccessError) {
  fs::create_directory(dir_ / "gone");
  // The directory must be entered before it is removed. This goes back when the test ends, before
  // the fixture's own directory is taken away.
  testing_support::ScopedChdir inside(dir_ / "gone");
  fs::remove(dir_ / "gone");
  FileTable files;
  EXPECT_EQ(FailureOf([&] { files.OpenBinary("cells.001", 1); }), message::PathFileAccessError);
  // Without a creation attempt the name simply counts as absent, so the same situation gives false
  // here and a failure above.
  EXPECT_FALSE(files.OpenExisting("cells.001", 1));
  EXPECT_EQ(files.OpenCount(), 0);
}

TEST_F(FilesTest, DescriptorIsCloseOnExecNonBlockingAndReadWriteWhenAllowed) {
  fs::path path = Make("data.bin", kFive);
  FileTable files;
  files.OpenBinary("data.bin", 1);
  auto flags = FlagsOfDescriptorOn(path);
  ASSERT_TRUE(flags);
  // Close-on-exec keeps the descriptor from being inherited by a program started with exec.
  // Non-blocking mode lets the open of a FIFO return at once instead of waiting for the other end.
  EXPECT_TRUE(flags->fdFlags & FD_CLOEXEC);
  EXPECT_TRUE(flags->statusFlags & O_NONBLOCK);
  EXPECT_EQ(AccessModeName(flags->statusFlags), "read/write");
  EXPECT_FALSE(flags->statusFlags & O_APPEND);
  EXPECT_EQ(ReadFile(path), kFive);  // opening does not truncate
}

// ---- Positions and reads ----

TEST_F(FilesTest, PositionsCountFromOne) {
  Make("abc", Bytes{'A', 'B', 'C', 'D', 'E'});
  FileTable files;
  files.OpenBinary("abc", 1);
  std::array<std::uint8_t, 1> one{};
  files.ReadBytes(1, 1, one);
  EXPECT_EQ(one[0], 'A');
  EXPECT_EQ(files.Position(1), 2);
  std::array<std::uint8_t, 2> two{};
  files.ReadBytes(1, std::nullopt, two);
  EXPECT_EQ(two, (std::array<std::uint8_t, 2>{'B', 'C'}));
  EXPECT_EQ(files.Position(1), 4);
  // Jumps to the last byte and then back to position 2, so movement is not limited to going
  // forward.
  files.ReadBytes(1, 5, one);
  EXPECT_EQ(one[0], 'E');
  files.SeekFile(1, 2);
  files.ReadBytes(1, std::nullopt, one);
  EXPECT_EQ(one[0], 'B');
}

TEST_F(FilesTest, ShortReadInTheFiveByteFileIsZeroFilledAndNotAnError) {
  Make("five", kFive);
  FileTable files;
  files.OpenBinary("five", 1);
  // Filled with 0xAA first, so a zero in the result must have been put there by the read.
  Bytes three(3, 0xAA);
  files.ReadBytes(1, 4, three);
  EXPECT_EQ(three, (Bytes{4, 5, 0}));
  EXPECT_EQ(files.Position(1), 6);  // advanced by the 2 bytes actually read
  Bytes two(2, 0xAA);
  files.ReadBytes(1, std::nullopt, two);
  EXPECT_EQ(two, (Bytes{0, 0}));
  EXPECT_EQ(files.Position(1), 6);  // nothing read at the end
  EXPECT_EQ(files.FileLength(1), 5);
}

TEST_F(FilesTest, ReadsAtEveryPlaceOfTheFile) {
  Make("five", kFive);
  struct Row {
    std::optional<std::int32_t> position;
    std::size_t count;
    Bytes expected;
    // The position afterwards. It advances by the bytes found, not by the bytes asked for: 7 from
    // position 1 of five bytes gives 6.
    std::int32_t next;
  };
  const Row rows[] = {
      {1, 5, {1, 2, 3, 4, 5}, 6},  // the whole file
      {1, 7, {1, 2, 3, 4, 5, 0, 0}, 6},
      {std::nullopt, 3, {1, 2, 3}, 4},  // from the position of a fresh open
      {5, 1, {5}, 6},                   // the last byte
      {5, 4, {5, 0, 0, 0}, 6},
      {6, 1, {0}, 6},            // just past the end
      {100, 3, {0, 0, 0}, 100},  // far past the end
      {kMaxPosition, 2, {0, 0}, kMaxPosition},
      {3, 0, {}, 3},  // nothing asked: only the move
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.position.value_or(0) << " x" << row.count);
    // A fresh open for each row, which is what makes the row without a position start at 1.
    FileTable files;
    files.OpenBinary("five", 1);
    // The filler shows whether the part beyond the end was really set to zero.
    Bytes got(row.count, 0xAA);
    files.ReadBytes(1, row.position, got);
    EXPECT_EQ(got, row.expected);
    EXPECT_EQ(files.Position(1), row.next);
  }
}

TEST_F(FilesTest, SeekPastTheEndIsAcceptedAndReadsZeros) {
  Make("five", kFive);
  FileTable files;
  files.OpenBinary("five", 1);
  for (std::int32_t position : {1, 5, 6, 1000, kMaxPosition}) {
    files.SeekFile(1, position);
    EXPECT_EQ(files.Position(1), position);
  }
  // Position 1000 lies far past the five bytes, so the read finds nothing, fills with zeros and
  // leaves the position there.
  files.SeekFile(1, 1000);
  std::array<std::uint8_t, 4> bytes;
  bytes.fill(0xAA);
  files.ReadBytes(1, std::nullopt, bytes);
  EXPECT_EQ(bytes, (std::array<std::uint8_t, 4>{}));
  EXPECT_EQ(files.Position(1), 1000);
  EXPECT_EQ(files.FileLength(1), 5);  // a seek does not extend the file
  EXPECT_EQ(fs::file_size(dir_ / "five"), 5u);
}

TEST_F(FilesTest, PositionBelowOneIsABadRecordNumberAndMovesNothing) {
  Make("five", kFive);
  FileTable files;
  files.OpenBinary("five", 1);
  for (std::int32_t position : {0, -1, -5, std::numeric_limits<std::int32_t>::min()}) {
    SCOPED_TRACE(position);
    // Puts the position at a known place, so the checks below can tell a refused call from one
    // that moved.
    files.SeekFile(1, 3);
    EXPECT_EQ(FailureOf([&] { files.SeekFile(1, position); }), message::BadRecordNumber);
    EXPECT_EQ(files.Position(1), 3);
    std::array<std::uint8_t, 1> one{};
    // The position is refused before the read starts, with the same message as from SeekFile.
    EXPECT_EQ(FailureOf([&] { files.ReadBytes(1, position, one); }), message::BadRecordNumber);
    EXPECT_EQ(files.Position(1), 3);
  }
}

TEST_F(FilesTest, FileLengthLeavesThePositionAlone) {
  Make("five", kFive);
  FileTable files;
  files.OpenBinary("five", 1);
  // A position that is neither the start nor the end, so measuring the length by seeking without
  // going back would be noticed.
  files.SeekFile(1, 4);
  EXPECT_EQ(files.FileLength(1), 5);
  EXPECT_EQ(files.Position(1), 4);
  // The length is the file's now, not when it was opened.
  WriteFile(dir_ / "five", Bytes(9, 7));
  EXPECT_EQ(files.FileLength(1), 9);
  EXPECT_EQ(files.Position(1), 4);
}

TEST_F(FilesTest, LargeReadsGetEveryByte) {
  // A little over 3 MiB, with an odd remainder, so the result does not depend on a convenient
  // block size.
  const Bytes content = fixture::PatternBytes(3 * 1024 * 1024 + 17, 12345);
  Make("big", content);
  FileTable files;
  files.OpenBinary("big", 1);
  // Asks for 100 bytes more than the file has, so one call must deliver the whole content and the
  // zero fill after it.
  Bytes all(content.size() + 100, 0xAA);
  files.ReadBytes(1, 1, all);
  EXPECT_TRUE(std::equal(content.begin(), content.end(), all.begin()));
  EXPECT_TRUE(std::all_of(all.begin() + static_cast<std::ptrdiff_t>(content.size()), all.end(),
                          [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(files.Position(1), static_cast<std::int32_t>(content.size()) + 1);

  Bytes region(1000000);
  // Position 1000001 is offset 1000000. After a million bytes the next position is 2000001.
  files.ReadBytes(1, 1000001, region);
  EXPECT_TRUE(std::equal(region.begin(), region.end(), content.begin() + 1000000));
  EXPECT_EQ(files.Position(1), 2000001);
}

TEST_F(FilesTest, LengthsAndPositionsBeyond32BitsAreAnOverflow) {
  fs::path path = dir_ / "huge";
  WriteFile(path, Bytes{});
  // The file is given a length without data, so it takes hardly any disk space where sparse files
  // are supported.
  fs::resize_file(path, std::uintmax_t{3} << 30);  // sparse, 3 GiB
  FileTable files;
  files.OpenBinary("huge", 1);
  // 3 GiB is 3221225472, above the largest signed 32-bit value, 2147483647, so the length cannot
  // be returned.
  EXPECT_EQ(FailureOf([&] { (void)files.FileLength(1); }), message::Overflow);
  std::array<std::uint8_t, 1> one{};
  // Reading one byte at 2147483646 leaves the position at 2147483647, the last one that fits. The
  // next one-byte read would have to leave 2147483648, and fails.
  files.ReadBytes(1, kMaxPosition - 1, one);
  EXPECT_EQ(files.Position(1), kMaxPosition);
  EXPECT_EQ(FailureOf([&] { files.ReadBytes(1, std::nullopt, one); }), message::Overflow);
}

// ---- Numbers ----

TEST_F(FilesTest, FreeFileNumberIsTheSmallestGap) {
  Make("f", kFive);
  FileTable files;
  EXPECT_EQ(files.FreeFileNumber(), 1);
  // Several numbers may be open on the same file. FreeFileNumber just reports a number and does
  // not reserve it; it is the open that takes it.
  for (int number : {1, 2, 3}) files.OpenBinary("f", number);
  EXPECT_EQ(files.FreeFileNumber(), 4);
  files.CloseFile(2);
  EXPECT_EQ(files.FreeFileNumber(), 2);
  files.OpenBinary("f", 2);
  files.CloseFile(1);
  EXPECT_EQ(files.FreeFileNumber(), 1);
  files.CloseAllFiles();
  // With just the highest number in use the answer is 1, so it is not one more than the highest
  // open number.
  files.OpenBinary("f", 255);
  EXPECT_EQ(files.FreeFileNumber(), 1);
  // Takes 1 to 254 beside the 255 already open, which uses up all the numbers.
  for (int number = 1; number < 255; ++number) files.OpenBinary("f", number);
  EXPECT_EQ(files.OpenCount(), 255);
  EXPECT_EQ(FailureOf([&] { (void)files.FreeFileNumber(); }), message::TooManyFiles);
  files.CloseFile(200);
  EXPECT_EQ(files.FreeFileNumber(), 200);
}

// Closing everything stops at the last file open: numbers far apart, one closed twice.
TEST_F(FilesTest, CloseAllFilesClosesEveryNumberOpen) {
  Make("f", kFive);
  FileTable files;
  for (int number : {3, 130, 255}) files.OpenBinary("f", number);
  // The second close must not lower the count again. CloseAllFiles stops once the count says that
  // nothing is open, so a count too low would leave 255 open.
  files.CloseFile(130);
  files.CloseFile(130);
  EXPECT_EQ(files.OpenCount(), 2);
  files.CloseAllFiles();
  EXPECT_EQ(files.OpenCount(), 0);
  for (int number : {3, 130, 255}) EXPECT_FALSE(files.IsOpen(number)) << number;
  // Number 255 can be taken again, which would fail with "already open" had it been left behind.
  files.OpenBinary("f", 255);
  EXPECT_EQ(files.OpenCount(), 1);
}

// The file table's fstat, whichever call makes it, gives the record glibc's fstat gives.
TEST(StatusOf, GivesWhatThePlainFstatGives) {
  TempDir dir;
  testing_support::WriteFile(dir / "f", std::string(12345, 'x'));
  const int fd = ::open((dir / "f").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Standard input may be anything, even closed, depending on how the tests are run. The two calls
  // must then at least return the same result.
  for (int descriptor : {fd, STDIN_FILENO}) {
    struct stat fast {};
    struct stat plain {};
    const int fastResult = platform::StatusOf(descriptor, fast);
    ASSERT_EQ(fastResult, platform::PlainStatusOf(descriptor, plain));
    // When both calls failed there is no record to compare.
    if (fastResult != 0) continue;
    EXPECT_EQ(fast.st_dev, plain.st_dev);
    EXPECT_EQ(fast.st_ino, plain.st_ino);
    EXPECT_EQ(fast.st_mode, plain.st_mode);
    EXPECT_EQ(fast.st_size, plain.st_size);
  }
  ::close(fd);
  // The descriptor number has just been closed, so this checks the error path: -1 with errno set,
  // as fstat does it.
  struct stat closed {};
  // Cleared first, so that an EBADF left from an earlier call cannot satisfy the check.
  errno = 0;
  EXPECT_EQ(platform::StatusOf(fd, closed), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST_F(FilesTest, ANumberInUseIsAlreadyOpenAndKeepsItsFile) {
  Make("a", kFive);
  FileTable files;
  files.OpenBinary("a", 1);
  files.SeekFile(1, 3);
  // The number is checked before the name is looked at: "b" is not created, and the absent name
  // below fails instead of giving false.
  EXPECT_EQ(FailureOf([&] { files.OpenBinary("b", 1); }), message::FileAlreadyOpen);
  EXPECT_EQ(FailureOf([&] { files.OpenExisting("a", 1); }), message::FileAlreadyOpen);
  EXPECT_EQ(FailureOf([&] { files.OpenExisting("absent", 1); }), message::FileAlreadyOpen);
  EXPECT_FALSE(fs::exists(dir_ / "b"));
  EXPECT_EQ(files.Position(1), 3);
  EXPECT_EQ(files.FileLength(1), 5);
  EXPECT_EQ(files.OpenCount(), 1);
}

TEST_F(FilesTest, NumbersOutsideTheRangeOrNotOpenAreIllegal) {
  Make("a", kFive);
  FileTable files;
  // These lie outside 1 to 255. Opening under them fails, while IsOpen answers false and CloseFile
  // does nothing.
  for (int number : {0, -1, 256, 1000}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(FailureOf([&] { files.OpenBinary("new", number); }), message::IllegalFunctionCall);
    EXPECT_EQ(FailureOf([&] { files.OpenExisting("a", number); }), message::IllegalFunctionCall);
    EXPECT_FALSE(files.IsOpen(number));
    files.CloseFile(number);  // ignored
  }
  EXPECT_FALSE(fs::exists(dir_ / "new"));
  files.OpenBinary("a", 255);
  EXPECT_TRUE(files.IsOpen(255));
  // Mixes numbers out of range with valid ones that are not open; both get the same message.
  // Number 255 is open, so the table is not simply empty.
  for (int number : {0, 1, 7, 254, 256}) {
    SCOPED_TRACE(number);
    std::array<std::uint8_t, 1> one{};
    EXPECT_EQ(FailureOf([&] { files.ReadBytes(number, std::nullopt, one); }),
              message::IllegalFunctionCall);
    EXPECT_EQ(FailureOf([&] { files.ReadBytes(number, 1, one); }), message::IllegalFunctionCall);
    EXPECT_EQ(FailureOf([&] { files.SeekFile(number, 1); }), message::IllegalFunctionCall);
    EXPECT_EQ(FailureOf([&] { (void)files.Position(number); }), message::IllegalFunctionCall);
    EXPECT_EQ(FailureOf([&] { (void)files.FileLength(number); }), message::IllegalFunctionCall);
  }
}

TEST_F(FilesTest, TheSameFileUnderTwoNumbersHasTwoPositions) {
  // The two opens do not share a position: reading through one number, or closing it, leaves the
  // other where it was.
  Make("five", kFive);
  FileTable files;
  files.OpenBinary("five", 1);
  files.OpenBinary("five", 2);
  std::array<std::uint8_t, 2> bytes{};
  files.ReadBytes(1, 2, bytes);
  EXPECT_EQ(bytes, (std::array<std::uint8_t, 2>{2, 3}));
  EXPECT_EQ(files.Position(2), 1);
  files.ReadBytes(2, std::nullopt, bytes);
  EXPECT_EQ(bytes, (std::array<std::uint8_t, 2>{1, 2}));
  EXPECT_EQ(files.Position(1), 4);
  files.CloseFile(1);
  // Number 2 had read bytes 1 and 2, so it goes on with 3 and 4 although number 1 is closed.
  files.ReadBytes(2, std::nullopt, bytes);
  EXPECT_EQ(bytes, (std::array<std::uint8_t, 2>{3, 4}));
}

// ---- Closing ----

TEST_F(FilesTest, ClosingTwiceDoesNothingTheSecondTime) {
  Make("a", kFive);
  // Counts the descriptors the process has before the table opens any, so the checks do not depend
  // on what the test runner holds.
  const int baseline = testing_support::OpenDescriptorCount();
  FileTable files;
  files.OpenBinary("a", 1);
  files.OpenBinary("a", 2);
  EXPECT_EQ(testing_support::OpenDescriptorCount(), baseline + 2);
  files.CloseFile(1);
  EXPECT_EQ(testing_support::OpenDescriptorCount(), baseline + 1);
  // The second close must not reach the system with the old descriptor number, which could by then
  // belong to another file.
  files.CloseFile(1);
  EXPECT_FALSE(files.IsOpen(1));
  EXPECT_TRUE(files.IsOpen(2));
  EXPECT_EQ(files.OpenCount(), 1);
  EXPECT_EQ(testing_support::OpenDescriptorCount(), baseline + 1);
  std::array<std::uint8_t, 1> one{};
  files.ReadBytes(2, 5, one);  // the other file is untouched
  EXPECT_EQ(one[0], 5);
  files.OpenBinary("a", 1);  // the number is free again, at position 1
  EXPECT_EQ(files.Position(1), 1);
}

TEST_F(FilesTest, CloseAllFilesAndTheDestructorReleaseEveryDescriptor) {
  Make("a", kFive);
  const int baseline = testing_support::OpenDescriptorCount();
  {
    FileTable files;
    for (int number : {1, 9, 255}) files.OpenBinary("a", number);
    EXPECT_EQ(testing_support::OpenDescriptorCount(), baseline + 3);
    files.CloseAllFiles();
    EXPECT_EQ(files.OpenCount(), 0);
    EXPECT_EQ(testing_support::OpenDescriptorCount(), baseline);
    files.CloseAllFiles();  // nothing left to close
    // Two files are left open on purpose, for the destructor to close at the end of this block.
    files.OpenBinary("a", 4);
    files.OpenBinary("a", 5);
    EXPECT_EQ(testing_support::OpenDescriptorCount(), baseline + 2);
  }
  EXPECT_EQ(testing_support::OpenDescriptorCount(), baseline);
}

// ---- Read-only files ----

TEST_F(FilesTest, AReadOnlyFileOpensAndReadsButIsNotDeleted) {
  // Runs as whoever runs the tests, root included: the owner-write bit is the attribute.
  for (fs::perms perms : {fs::perms(0444), fs::perms(0555), fs::perms(0466)}) {
    SCOPED_TRACE(static_cast<int>(perms));
    // None of the three modes lets the owner write. In 0466 the group and others may, which must
    // not make the file deletable.
    Make("ro", kFive, perms);
    {
      FileTable files;
      files.OpenBinary("ro", 1);
      std::array<std::uint8_t, 5> bytes{};
      files.ReadBytes(1, 1, bytes);
      EXPECT_EQ(bytes, (std::array<std::uint8_t, 5>{1, 2, 3, 4, 5}));
      // Refused while the file is open under number 1, and refused again below by a table that has
      // nothing open.
      EXPECT_EQ(FailureOf([&] { files.DeleteFile("ro"); }), message::PathFileAccessError);
    }
    FileTable files;
    EXPECT_EQ(FailureOf([&] { files.DeleteFile("ro"); }), message::PathFileAccessError);
    ASSERT_TRUE(fs::exists(dir_ / "ro"));
    EXPECT_EQ(ReadFile(dir_ / "ro"), kFive);
    // Gives write permission back, so that the next mode starts from a newly made file.
    fs::permissions(dir_ / "ro", fs::perms(0644));
    fs::remove(dir_ / "ro");
  }
}

// ---- Things that are not ordinary files ----

struct Special {
  std::string what;
  // Creates the entry at the given path; an ASSERT inside it ends just this function, so the test
  // checks the type afterwards.
  std::function<void(const fs::path&)> make;
  fs::file_type type;  // as lstat sees it
};

std::vector<Special> SpecialEntries() {
  return {
      {"directory", [](const fs::path& p) { fs::create_directory(p); }, fs::file_type::directory},
      {"FIFO without writer", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0666), 0); },
       fs::file_type::fifo},
      {"symlink to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
       fs::file_type::symlink},
      {"symlink to a directory", [](const fs::path& p) { fs::create_symlink("/", p); },
       fs::file_type::symlink},
      {"symlink to a FIFO",
       [](const fs::path& p) {
         // The FIFO is placed beside the link under a second name, which the test has to remove as
         // well.
         fs::path fifo = p.string() + ".fifo";
         ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
         // The target is a bare file name, which is resolved from the directory that holds the
         // link.
         fs::create_symlink(fifo.filename(), p);
       },
       fs::file_type::symlink},
      {"socket",
       [](const fs::path& p) {
         int s = socket(AF_UNIX, SOCK_STREAM, 0);
         ASSERT_GE(s, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         // sun_path is a short, fixed-size array that a full temporary path might not fit in, so
         // the bare name is used.
         std::string name = p.filename().string();  // bound in the current directory
         std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
         ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         // Closing the socket does not remove its name, so the entry stays in the directory for
         // the test to open.
         close(s);
       },
       fs::file_type::socket},
  };
}

TEST_F(FilesTest, WhatIsNotAnOrdinaryFileIsRefusedAtOnceAndLeftIntact) {
  for (const Special& special : SpecialEntries()) {
    SCOPED_TRACE(special.what);
    fs::path path = dir_ / "cells.001";
    special.make(path);
    // Makes sure that the entry was really created as intended; symlink_status looks at the link
    // itself, not at its target.
    ASSERT_EQ(fs::symlink_status(path).type(), special.type);
    for (bool existing : {false, true}) {
      // In a child with a time limit: an open that waits on the FIFO would never return.
      std::string outcome = InChild([&] {
        // Counted inside the child, since the descriptors of the parent are of no interest here.
        const int before = testing_support::OpenDescriptorCount();
        FileTable files;
        std::string result;
        try {
          if (existing)
            files.OpenExisting("cells.001", 1);
          else
            files.OpenBinary("cells.001", 1);
          result = "opened";
        } catch (const platform::Failure& failure) {
          result = failure.what();
        }
        // A refused open must leave nothing behind: the number stays free and the descriptor used
        // to look at the entry is closed again. Either slip is added to the text and breaks the
        // comparison.
        if (files.IsOpen(1) || files.OpenCount() != 0) result += " (number taken)";
        if (testing_support::OpenDescriptorCount() != before) result += " (descriptor leaked)";
        return result;
      });
      EXPECT_EQ(outcome, message::PathFileAccessError)
          << (existing ? "OpenExisting" : "OpenBinary");
    }
    FileTable files;
    EXPECT_EQ(FailureOf([&] { files.DeleteFile("cells.001"); }), message::PathFileAccessError);
    EXPECT_EQ(fs::symlink_status(path).type(), special.type);
    std::error_code ignored;
    // remove_all does not follow a symlink: for the link to "/" it removes the link alone. It
    // takes the directory case too, and errors are ignored.
    fs::remove_all(path, ignored);
    fs::remove_all(path.string() + ".fifo", ignored);
  }
}

// ---- Deleting ----

TEST_F(FilesTest, DeleteFileRemovesAnOrdinaryFile) {
  // An empty file must be deleted like one with content.
  for (Bytes content : {Bytes{}, kFive}) {
    Make("cells.001", content);
    FileTable files;
    files.DeleteFile("cells.001");
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "cells.001")));
  }
}

// A stand-in (a watched file's copy) is what the name opens; deleting the name deletes only
// the stand-in, never the file of that name, and an empty stand-in path is an absent name.
TEST_F(FilesTest, AStandInIsOpenedAndDeletedInsteadOfTheName) {
  // The named file is empty and the copy has five bytes, so the length tells which of them was
  // opened.
  Make("cells.001", Bytes{});
  Make("copy", kFive);
  FileTable files;
  files.OpenInstead("cells.001", (dir_ / "copy").string());
  ASSERT_TRUE(files.OpenExisting("cells.001", 1));
  EXPECT_EQ(files.FileLength(1), 5);
  files.CloseFile(1);
  // Neither file leaves the disk, as the next two checks show; from here on the table treats the
  // name as absent.
  files.DeleteFile("cells.001");
  EXPECT_TRUE(fs::exists(dir_ / "cells.001"));
  EXPECT_TRUE(fs::exists(dir_ / "copy"));
  // Deleted, the name is absent: nothing opens or is created in its place.
  EXPECT_FALSE(files.OpenExisting("cells.001", 1));
  EXPECT_EQ(FailureOf([&] { files.OpenBinary("cells.001", 1); }), message::PathFileAccessError);
  EXPECT_EQ(FailureOf([&] { files.DeleteFile("cells.001"); }), message::FileNotFound);
  EXPECT_TRUE(ReadFile(dir_ / "cells.001").empty());
  files.OpenInstead("cells.001", "");
  EXPECT_FALSE(files.OpenExisting("cells.001", 1));
}

TEST_F(FilesTest, DeleteFileOfAnAbsentNameIsFileNotFound) {
  FileTable files;
  // A missing directory on the way counts as a missing file when deleting, unlike when opening for
  // creation.
  for (std::string name : {"absent", "missing/absent"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FailureOf([&] { files.DeleteFile(name); }), message::FileNotFound);
  }
  EXPECT_TRUE(fs::is_empty(dir_.Path()));
}

TEST_F(FilesTest, DeleteFileThroughSymlinks) {
  Make("target", kFive);
  // The write permission that matters is that of the target, so this one must block the deletion
  // of the link to it.
  Make("ro-target", kFive, fs::perms(0444));
  fs::create_symlink("target", dir_ / "link");
  fs::create_symlink("ro-target", dir_ / "ro-link");
  fs::create_symlink("nowhere", dir_ / "dangling");
  fs::create_symlink("loop", dir_ / "loop");
  FileTable files;
  // The name is removed, not what it points at.
  files.DeleteFile("link");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "link")));
  EXPECT_EQ(ReadFile(dir_ / "target"), kFive);
  // A link counts as what it names: a read-only file, or no ordinary file at all.
  for (std::string name : {"ro-link", "dangling", "loop"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FailureOf([&] { files.DeleteFile(name); }), message::PathFileAccessError);
    EXPECT_TRUE(fs::is_symlink(dir_ / name));
  }
  // Looking through the dangling link must not create the file it names.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "nowhere")));
  // The embedded NUL makes this a refusal, not a missing file: the name is not shortened to "tar".
  EXPECT_EQ(FailureOf([&] { files.DeleteFile(std::string("tar\0get", 7)); }),
            message::PathFileAccessError);
  EXPECT_TRUE(fs::exists(dir_ / "target"));
}

// ---- Permission bits, as a user they bind ----

class UnprivilegedFilesTest : public FilesTest {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running. Root is not bound by permission bits, so
    // these tests need a user who is.
    if (!testing_support::UnprivilegedUser()) GTEST_SKIP() << "no unprivileged user";
  }
  std::string AsUser(const std::function<std::string()>& body) { return InChild(body, true); }
};

TEST_F(UnprivilegedFilesTest, AnUnreadableFileIsAPathFileAccessError) {
  fs::path path = Make("secret", kFive);
  // The user becomes the owner, so the owner bits set next are the ones that apply to the child.
  testing_support::GiveToUnprivileged(path);
  fs::permissions(path, fs::perms::none);
  EXPECT_EQ(AsUser([] {
              FileTable files;
              files.OpenBinary("secret", 1);
              return std::string("opened");
            }),
            "Failure: Path/File access error");
  // A file that exists but cannot be opened is a failure; false is kept for a name that is absent.
  EXPECT_EQ(AsUser([] {
              FileTable files;
              return std::string(files.OpenExisting("secret", 1) ? "opened" : "absent");
            }),
            "Failure: Path/File access error");
  fs::permissions(path, fs::perms(0644));  // to look, also when not root
  EXPECT_EQ(ReadFile(path), kFive);
}

TEST_F(UnprivilegedFilesTest, AccessFallsBackFromReadWriteToWriteOnlyToReadOnly) {
  struct Row {
    fs::perms perms;
    std::string expected;
  };
  const Row rows[] = {
      {fs::perms(0644), "read/write; read 1"},
      {fs::perms(0200), "write-only; read: Path/File access error"},
      {fs::perms(0444), "read-only; read 1"},
      {fs::perms(0400), "read-only; read 1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    fs::path path = Make("file", kFive);
    testing_support::GiveToUnprivileged(path);
    fs::permissions(path, row.perms);
    EXPECT_EQ(AsUser([&] {
                FileTable files;
                files.OpenBinary("file", 1);
                // The access mode is read from the descriptor itself, which shows the kind of open
                // that succeeded and not just that one did.
                auto flags = FlagsOfDescriptorOn(path);
                std::string result = flags ? AccessModeName(flags->statusFlags) : "no descriptor";
                std::array<std::uint8_t, 1> one{};
                try {
                  files.ReadBytes(1, std::nullopt, one);
                  result += "; read " + std::to_string(one[0]);
                } catch (const platform::Failure& failure) {
                  result += std::string("; read: ") + failure.what();
                }
                return result;
              }),
              row.expected);
    fs::permissions(path, fs::perms(0644));  // to look, also when not root
    EXPECT_EQ(ReadFile(path), kFive);
    fs::remove(path);
  }
}

TEST_F(UnprivilegedFilesTest, NothingIsCreatedOrDeletedInAReadOnlyDirectory) {
  fs::path sealed = dir_ / "sealed";
  fs::create_directory(sealed);
  WriteFile(sealed / "kept", kFive);
  testing_support::GiveToUnprivileged(sealed);
  // Mode 0555 allows entries to be looked up but not added or removed.
  fs::permissions(sealed, fs::perms(0555));
  EXPECT_EQ(AsUser([] {
              FileTable files;
              files.OpenBinary("sealed/new", 1);
              return std::string("created");
            }),
            "Failure: Path/File access error");
  // Looking up the name is allowed and finds nothing, so the answer is "absent"; it is the attempt
  // to create the file, above, that is refused.
  EXPECT_EQ(AsUser([] {
              FileTable files;
              return std::string(files.OpenExisting("sealed/new", 1) ? "opened" : "absent");
            }),
            "absent");
  EXPECT_EQ(AsUser([] {
              FileTable files;
              files.DeleteFile("sealed/kept");
              return std::string("deleted");
            }),
            "Failure: Path/File access error");
  EXPECT_FALSE(fs::exists(sealed / "new"));
  EXPECT_EQ(ReadFile(sealed / "kept"), kFive);
}

TEST_F(UnprivilegedFilesTest, ADirectoryThatCannotBeSearchedIsAPathFileAccessError) {
  fs::path closed = dir_ / "closed";
  fs::create_directory(closed);
  WriteFile(closed / "inside", kFive);
  testing_support::GiveToUnprivileged(closed);
  // Without the execute bit the names inside the directory cannot be looked up. The file exists,
  // but the caller cannot know that, so the result is an access error and not "file not found".
  fs::permissions(closed, fs::perms(0600));
  EXPECT_EQ(AsUser([] {
              FileTable files;
              files.OpenBinary("closed/inside", 1);
              return std::string("opened");
            }),
            "Failure: Path/File access error");
  EXPECT_EQ(AsUser([] {
              FileTable files;
              files.DeleteFile("closed/inside");
              return std::string("deleted");
            }),
            "Failure: Path/File access error");
  // Makes the directory searchable again, for the check below and for the clean-up of the
  // temporary directory.
  fs::permissions(closed, fs::perms(0755));
  EXPECT_EQ(ReadFile(closed / "inside"), kFive);
}

TEST_F(UnprivilegedFilesTest, AFifoThatCanOnlyBeReadIsNotWaitedOn) {
  // Read/write opens of a FIFO never wait; a read-only open without a writer would.
  fs::path fifo = dir_ / "cells.001";
  // With read permission alone the fallback reaches the read-only open, the one that could wait
  // for a writer.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0444), 0);
  testing_support::GiveToUnprivileged(fifo);
  fs::permissions(fifo, fs::perms(0444));
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "OpenExisting" : "OpenBinary");
    // Runs under the child's time limit, so an open that waits gives "timed out" and not a test
    // that hangs.
    EXPECT_EQ(AsUser([&] {
                FileTable files;
                if (existing)
                  files.OpenExisting("cells.001", 1);
                else
                  files.OpenBinary("cells.001", 1);
                return std::string("opened");
              }),
              "Failure: Path/File access error");
  }
  EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(FilesTest, NoFreeSystemHandleIsAPathFileAccessError) {
  Make("a", kFive);
  EXPECT_EQ(InChild([] {
              FileTable files;
              // Shows first that the file can be opened, so the later failure comes from the lack
              // of handles.
              files.OpenBinary("a", 1);  // works while handles are free
              // Every handle below the limit is taken (handles above it stay usable).
              constexpr int kLimit = 64;
              for (int fd = 0; fd < kLimit; ++fd)
                if (fcntl(fd, F_GETFD) < 0) dup2(STDERR_FILENO, fd);
              rlimit limit{};
              getrlimit(RLIMIT_NOFILE, &limit);
              const rlim_t usual = limit.rlim_cur;
              // New descriptors must have a number below the soft limit. With 0 to 63 taken and
              // the limit at 64, none is left for the next open. This happens in the child, so the
              // test process keeps its own limit.
              limit.rlim_cur = kLimit;
              if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return std::string("no setrlimit");
              // Handles are free again before the failure is looked at: UBSan's check of its
              // type needs a pipe.
              try {
                files.OpenBinary("a", 2);
              } catch (...) {
                limit.rlim_cur = usual;
                setrlimit(RLIMIT_NOFILE, &limit);
                throw;
              }
              return std::string("opened");
            }),
            "Failure: Path/File access error");
}

}  // namespace
