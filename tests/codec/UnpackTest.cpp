// The one unpacking of pixels: against a pixel-by-pixel reading of the row layout, and its
// AVX2 form against its plain one; the rows to and from a 2-bit PNG's against packing and
// encoding pixel by pixel.
#include <gtest/gtest.h>

#include <algorithm>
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

// A 2-bit PNG row of `pixels`, packed pixel by pixel: the leftmost of four in the top bits.
Bytes PngRowOf(const Bytes& pixels) {
  Bytes row((pixels.size() + 3) / 4, 0);
  for (std::size_t x = 0; x < pixels.size(); ++x)
    row[x / 4] = static_cast<std::uint8_t>(row[x / 4] | pixels[x] << (6 - 2 * (x % 4)));
  return row;
}

// Every half width up to 1,200 and the largest an image may have, rows whose bytes may stop
// short: each PNG row is what packing the layout's pixels one by one gives, and the stride's
// rest is left alone.
TEST(ToPngRows, IsThePixelByPixelPacking) {
  Random random;
  std::vector<int> halfWidths;
  for (int halfWidth = 4; halfWidth <= 1200; halfWidth += 4) halfWidths.push_back(halfWidth);
  halfWidths.push_back(4096);
  for (const int halfWidth : halfWidths) {
    const int rows = random.Between(1, 4);
    const std::size_t rowBytes = static_cast<std::size_t>(halfWidth / 2);
    const Bytes bytes = random.BytesOf(
        halfWidth % 12 == 0
            ? static_cast<std::size_t>(random.Between(0, static_cast<int>(rowBytes * rows)))
            : rowBytes * rows);
    const std::size_t stride = rowBytes + static_cast<std::size_t>(random.Between(0, 9));
    Bytes out(stride * rows, kUntouched);
    cellcodec::ToPngRows(bytes, halfWidth, rows, out.data(), stride);
    for (int y = 0; y < rows; ++y) {
      Bytes pixels(static_cast<std::size_t>(2 * halfWidth));
      for (int x = 0; x < 2 * halfWidth; ++x)
        pixels[static_cast<std::size_t>(x)] = reference::PixelAt(bytes, halfWidth, x, y);
      Bytes expected = PngRowOf(pixels);
      expected.resize(stride, kUntouched);
      ASSERT_EQ(Bytes(out.begin() + static_cast<std::ptrdiff_t>(y * stride),
                      out.begin() + static_cast<std::ptrdiff_t>((y + 1) * stride)),
                expected)
          << "W " << halfWidth << ", " << bytes.size() << " bytes, row " << y;
    }
  }
}

// Random 2-bit PNG rows of every width: the cell's rows are what encoding their pixels one by
// one gives, and turned back they are the PNG's rows again.
TEST(FromPngRows, IsThePixelByPixelEncodingAndToPngRowsUndoesIt) {
  Random random;
  for (int halfWidth = 4; halfWidth <= 1200; halfWidth += 4) {
    const int rows = random.Between(1, 4);
    const std::size_t rowBytes = static_cast<std::size_t>(halfWidth / 2);
    const std::size_t stride = rowBytes + static_cast<std::size_t>(random.Between(0, 9));
    const Bytes png = random.BytesOf(stride * rows);
    cellcodec::IndexedImage image{2 * halfWidth, rows, {}};
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < 2 * halfWidth; ++x)
        image.pixels.push_back(
            png[y * stride + static_cast<std::size_t>(x / 4)] >> (6 - 2 * (x % 4)) & 3);
    const cellcodec::CellHeader header{0, static_cast<std::int16_t>(halfWidth),
                                       static_cast<std::int16_t>(rows)};
    const Bytes encoded = cellcodec::EncodeCell(header, image);
    Bytes cell(rowBytes * rows, kUntouched);
    cellcodec::FromPngRows(png.data(), stride, halfWidth, rows, cell.data());
    ASSERT_EQ(cell, Bytes(encoded.begin() + cellcodec::kHeaderBytes, encoded.end()))
        << "W " << halfWidth;
    EXPECT_EQ(cellcodec::CellBytes(header, cell), encoded);
    Bytes back(stride * rows, 0);
    cellcodec::ToPngRows(cell, halfWidth, rows, back.data(), stride);
    for (int y = 0; y < rows; ++y)
      ASSERT_TRUE(std::equal(png.begin() + static_cast<std::ptrdiff_t>(y * stride),
                             png.begin() + static_cast<std::ptrdiff_t>(y * stride + rowBytes),
                             back.begin() + static_cast<std::ptrdiff_t>(y * stride)))
          << "W " << halfWidth << ", row " << y;
  }
}

TEST(PngRows, RefuseAHalfWidthThatIsNoPositiveMultipleOfFour) {
  std::uint8_t out[16];
  for (int halfWidth : {0, -4, 6}) {
    EXPECT_THROW(cellcodec::ToPngRows({}, halfWidth, 1, out, 16), std::invalid_argument);
    EXPECT_THROW(cellcodec::FromPngRows(out, 16, halfWidth, 1, out), std::invalid_argument);
  }
  EXPECT_THROW(cellcodec::CellBytes({0, 4, 1}, Bytes(3)), std::invalid_argument);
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
