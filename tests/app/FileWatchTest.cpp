// The watch's quiet time: a file left whole (a write closed, a rename onto the name) is
// reported at once, one that may still be written only after the quiet time given, here far
// longer than any wait of these tests.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/watch/FileWatch.h"
#include "platform/WakeSource.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::TempDir;

constexpr std::chrono::milliseconds kLongQuiet = 60s;

// Waits on the watch's descriptors, as a frontend does, until it reports a change or `limit`
// passes; whether it did.
bool SettlesWithin(app::watch::FileWatch& watch, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (watch.Settled()) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    std::vector<pollfd> ready;
    platform::PollWithWake(ready, static_cast<int>(left.count()));
  }
}

void Append(const fs::path& path, const std::string& bytes, int flags) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | flags, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

struct SaveCase {
  std::string name;
  std::function<void(const fs::path& dir)> save;
};
std::ostream& operator<<(std::ostream& os, const SaveCase& c) {
  return os << c.name;
}

class WholeSave : public ::testing::TestWithParam<SaveCase> {};

TEST_P(WholeSave, IsReportedWithoutTheQuietTime) {
  TempDir dir;
  testing_support::WriteFile(dir / "cells.001", std::string("old"));
  auto watch = app::watch::FileWatch::Open(dir.Path().string(), "cells.001", kLongQuiet);
  ASSERT_TRUE(watch) << watch.error;
  GetParam().save(dir.Path());
  EXPECT_TRUE(SettlesWithin(**watch, 10s));
  EXPECT_FALSE((*watch)->Settled()) << "reported twice";
}

INSTANTIATE_TEST_SUITE_P(Watch, WholeSave,
                         ::testing::Values(SaveCase{"RenamedOnto",
                                                    [](const fs::path& dir) {
                                                      testing_support::WriteFile(
                                                          dir / ".saving", std::string("new"));
                                                      fs::rename(dir / ".saving",
                                                                 dir / "cells.001");
                                                    }},
                                           SaveCase{"RewrittenInPlace",
                                                    [](const fs::path& dir) {
                                                      Append(dir / "cells.001", "new", O_TRUNC);
                                                    }}),
                         testing_support::CaseName());

// A write not closed yet, or a name made again and still empty, waits for the quiet time:
// within a while far shorter than it nothing is reported; the write closed is.
TEST(FileWatch, AFileThatMayStillBeWrittenWaitsForTheQuietTime) {
  TempDir dir;
  testing_support::WriteFile(dir / "cells.001", std::string("old"));
  auto watch = app::watch::FileWatch::Open(dir.Path().string(), "cells.001", kLongQuiet);
  ASSERT_TRUE(watch) << watch.error;
  const int fd = open((dir / "cells.001").c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "half", 4), 4);
  EXPECT_FALSE(SettlesWithin(**watch, 300ms));
  close(fd);
  EXPECT_TRUE(SettlesWithin(**watch, 10s));

  fs::remove(dir / "cells.001");
  const int created = open((dir / "cells.001").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(created, 0);
  EXPECT_FALSE(SettlesWithin(**watch, 300ms));
  close(created);
}

}  // namespace
