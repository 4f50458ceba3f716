// Input files read whole: ordinary files only, within their limit, and inside the directory
// they are read from when asked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "process/WholeFile.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::WriteFile;

// One row of the table: a name to look up in the directory that ReadsOrSaysWhy lays out, and what
// must come back. The fails flag decides whether expected is compared with the bytes or with the
// error text.
struct ReadCase {
  std::string name;
  std::string file;      // in the directory "in"
  bool beneath = false;  // read only inside "in"
  std::string expected;  // the bytes, or the error line
  bool fails = false;
};

void PrintTo(const ReadCase& row, std::ostream* out) {
  *out << row.name;
}

class WholeFileRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(WholeFileRead, ReadsOrSaysWhy) {
  TempDir dir;
  // One level down, so that secret can lie outside it and the link named out has somewhere to
  // lead.
  const fs::path in = dir / "in";
  fs::create_directories(in / "sub");
  WriteFile(in / "cells.json", std::string("{}"));
  // One byte over the limit of 16 passed below. That limit is 0 in whole MiB, hence the "over 0
  // MiB" in the expected error.
  WriteFile(in / "big", std::string(17, 'b'));
  WriteFile(dir / "secret", std::string("outside"));
  fs::create_symlink("../secret", in / "out");
  fs::create_symlink("cells.json", in / "same");
  // Nothing writes to this fifo, so a plain blocking open for reading would hang the test instead
  // of giving an error.
  ASSERT_EQ(::mkfifo((in / "fifo").c_str(), 0600), 0);

  const int fd = ::open(in.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  process::FileId id;
  // The file is looked up from the directory's descriptor; the longer name, with in/ before it, is
  // the one the error lines carry.
  const auto read = process::ReadInputFileAt(fd, GetParam().file, "in/" + GetParam().file,
                                             GetParam().beneath, 16, &id);
  ::close(fd);
  // A failing row has no bytes or identity to compare, so it ends here. The descriptor is closed
  // before the first assertion that could return early.
  if (GetParam().fails) {
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error, GetParam().expected);
    return;
  }
  ASSERT_TRUE(read) << read.error;
  EXPECT_EQ(std::string(read->begin(), read->end()), GetParam().expected);
  // The identity filled in by the read must match that of the path, also when the path is a link,
  // as in LinkInside.
  EXPECT_EQ(id, process::IdOf((in / GetParam().file).string()));
}

INSTANTIATE_TEST_SUITE_P(
    Files, WholeFileRead,
    ::testing::Values(ReadCase{"Ordinary", "cells.json", true, "{}"},
                      ReadCase{"LinkInside", "same", true, "{}"},
                      ReadCase{"LinkOutsideWhenAllowed", "out", false, "outside"},
                      ReadCase{"LinkOutside", "out", true,
                               "in/out is a link that leads out of its directory; only files "
                               "inside it are read",
                               true},
                      ReadCase{"Absent", "none", true, "in/none does not exist", true},
                      ReadCase{"Directory", "sub", true, "in/sub is not an ordinary file", true},
                      ReadCase{"Fifo", "fifo", true, "in/fifo is not an ordinary file", true},
                      ReadCase{"OverTheLimit", "big", true, "in/big is too large (over 0 MiB)",
                               true}),
    testing_support::CaseName());

TEST(WholeFileRead, FileOverTheLimitIsRefusedBeforeItIsRead) {
  TempDir dir;
  const fs::path sparse = dir / "sheet.png";
  WriteFile(sparse, std::string());
  fs::resize_file(sparse, (std::uintmax_t{1} << 30) + 1);  // no blocks behind it
  // The limit is 1,073,741,824 bytes and the file is one byte longer, the smallest excess there
  // is.
  const auto read = process::ReadInputFile(sparse.string(), std::int64_t{1} << 30);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error, sparse.string() + " is too large (over 1 GiB)");
}

}  // namespace
