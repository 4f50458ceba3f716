// The one unpacking of pixels: against a pixel-by-pixel reading of the row layout, and its
// AVX2 form against its plain one.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "codec/CellCodec.h"
#include "codec/Unpack.h"
#include "tests/reference/ReferenceCodec.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kUntouched = 0xEE;

struct Random {
  std::mt19937 engine{2};
  int Between(int low, int high) { return std::uniform_int_distribution(low, high)(engine); }
  Bytes BytesOf(std::size_t count) {
    Bytes bytes(count);
    for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(engine());
    return bytes;
  }
};

// Random half widths, widths (odd ones and those that end inside a byte among them), rows,
// and row bytes that may stop anywhere, written into a wider buffer whose rest must stay.
TEST(UnpackRows, IsTheLayoutPixelForPixel) {
  Random random;
  for (int trial = 0; trial < 3000; ++trial) {
    const int halfWidth = 4 * random.Between(1, trial % 10 == 0 ? 2000 : 90);
    const int width = random.Between(1, 2 * halfWidth);
    const int rows = random.Between(1, 6);
    const std::size_t full = static_cast<std::size_t>(halfWidth / 2) * rows;
    const Bytes bytes = random.BytesOf(
        trial % 3 == 0 ? static_cast<std::size_t>(random.Between(0, static_cast<int>(full)))
                       : full);
    const std::size_t stride = static_cast<std::size_t>(width + random.Between(0, 40));
    Bytes out(stride * rows, kUntouched);
    cellcodec::UnpackRows(bytes, halfWidth, rows, width, out.data(), stride);
    for (int y = 0; y < rows; ++y)
      for (std::size_t x = 0; x < stride; ++x) {
        const std::uint8_t expected =
            x < static_cast<std::size_t>(width)
                ? reference::PixelAt(bytes, halfWidth, static_cast<int>(x), y)
                : kUntouched;
        ASSERT_EQ(out[y * stride + x], expected)
            << "W " << halfWidth << ", width " << width << ", " << bytes.size() << " bytes; at ("
            << x << ", " << y << ")";
      }
  }
}

TEST(UnpackRows, RefusesAHalfWidthThatIsNoPositiveMultipleOfFour) {
  std::uint8_t out[16];
  for (int halfWidth : {0, -4, 6})
    EXPECT_THROW(cellcodec::UnpackRows({}, halfWidth, 1, 4, out, 16), std::invalid_argument);
  EXPECT_THROW(cellcodec::UnpackRows({}, 4, 1, 9, out, 16), std::invalid_argument);  // > 2W
}

#ifdef CELLCODEC_AVX2
// The AVX2 unpacking writes exactly what the plain one does, and nothing more.
TEST(UnpackRows, Avx2IsThePlainUnpacking) {
  if (!cellcodec::unpack::HasAvx2()) GTEST_SKIP() << "this processor has no AVX2";
  Random random;
  for (int trial = 0; trial < 3000; ++trial) {
    const int halfWidth = 4 * random.Between(1, trial % 10 == 0 ? 1000 : 100);
    const int width = trial % 4 == 0 ? 2 * halfWidth : random.Between(1, 2 * halfWidth);
    const int rows = random.Between(1, 5);
    const std::size_t rowBytes = static_cast<std::size_t>(halfWidth / 2);
    // Exactly the rows' bytes, so a load past them shows under the sanitizers.
    const Bytes bytes = random.BytesOf(rowBytes * rows);
    const std::size_t stride = static_cast<std::size_t>(width + random.Between(0, 33));
    Bytes plain(stride * rows, kUntouched);
    Bytes avx2 = plain;
    const cellcodec::unpack::FullRows job{bytes.data(), rowBytes, halfWidth, rows,
                                          width,        nullptr,  stride};
    cellcodec::unpack::FullRows plainJob = job;
    plainJob.out = plain.data();
    cellcodec::unpack::FullRows avx2Job = job;
    avx2Job.out = avx2.data();
    cellcodec::unpack::UnpackPlain(plainJob);
    cellcodec::unpack::UnpackAvx2(avx2Job);
    ASSERT_EQ(avx2, plain) << "W " << halfWidth << ", width " << width << ", rows " << rows;
  }
}
#endif

}  // namespace
