// The mapped header reads against one pread a header: the same bytes for every table, in
// any order, near window edges and the file's end, and for a file shorter than its size
// said (a fault in the mapping, caught).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tools/HeaderReads.h"

namespace {

using celltools::HeaderBytes;

struct ReadCase {
  const char* name;
  std::int64_t fileBytes;
  std::size_t windowPages;
  std::int64_t claimedExtra;  // a length past the file's real end: the file cut short
};

std::ostream& operator<<(std::ostream& out, const ReadCase& c) {
  return out << c.name;
}

class HeaderReads : public ::testing::TestWithParam<ReadCase> {};

TEST_P(HeaderReads, GiveWhatOnePreadEachGives) {
  const ReadCase c = GetParam();
  const auto page = static_cast<std::int64_t>(::sysconf(_SC_PAGESIZE));
  testing_support::TempDir dir;
  std::mt19937 random(static_cast<unsigned>(c.fileBytes));
  testing_support::Bytes bytes(static_cast<std::size_t>(c.fileBytes));
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random() | 1);
  testing_support::WriteFile(dir / "cells", bytes);
  const int fd = ::open((dir / "cells").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::int64_t length = c.fileBytes + c.claimedExtra;

  // Offsets at random, then those at every window's edge and the end, out of order.
  std::vector<std::int64_t> offsets;
  std::uniform_int_distribution<std::int64_t> anywhere(0, length + 8);
  for (int k = 0; k < 500; ++k) offsets.push_back(anywhere(random));
  const std::int64_t window = page * static_cast<std::int64_t>(c.windowPages);
  for (std::int64_t edge = window; edge < length + window; edge += window)
    for (std::int64_t near : {edge - 6, edge - 5, edge - 1, edge, edge + 1})
      if (near >= 0) offsets.push_back(near);
  for (std::int64_t near : {length - 6, length - 3, length - 1, length, length + 5})
    offsets.push_back(near);
  std::shuffle(offsets.begin(), offsets.end(), random);

  std::vector<HeaderBytes> mapped(offsets.size());
  std::vector<HeaderBytes> plain(offsets.size());
  struct sigaction before {};
  ::sigaction(SIGBUS, nullptr, &before);
  ASSERT_EQ(
      celltools::ReadHeadersMapped(fd, offsets, length, mapped, static_cast<std::size_t>(window)),
      0);
  ASSERT_EQ(celltools::ReadHeadersOneByOne(fd, offsets, length, plain), 0);
  for (std::size_t k = 0; k < offsets.size(); ++k) {
    HeaderBytes expected{};
    for (std::size_t i = 0; i < expected.size(); ++i)
      if (offsets[k] + static_cast<std::int64_t>(i) < c.fileBytes && offsets[k] < length)
        expected[i] = bytes[static_cast<std::size_t>(offsets[k]) + i];
    EXPECT_EQ(plain[k], expected) << "at " << offsets[k];
    EXPECT_EQ(mapped[k], expected) << "at " << offsets[k];
  }
  // The handler of faults is the one there was before (a sanitizer's, or none).
  struct sigaction now {};
  ::sigaction(SIGBUS, nullptr, &now);
  EXPECT_EQ(now.sa_handler, before.sa_handler);
  ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(Tables, HeaderReads,
                         ::testing::Values(ReadCase{"Small", 100, 1, 0},
                                           ReadCase{"OnePageWindows", 40'000, 1, 0},
                                           ReadCase{"TwoPageWindows", 70'001, 2, 0},
                                           ReadCase{"EndsOnAPage", 16 * 4096, 4, 0},
                                           ReadCase{"LargeWindow", 3'000'000, 1024, 0},
                                           ReadCase{"CutShortWithinAPage", 50'000, 2, 100},
                                           ReadCase{"CutShortByPages", 50'000, 4, 40'000}),
                         [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace
