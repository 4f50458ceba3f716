// Unpacking rows eight bytes (32 pixels) at a time with AVX2. It keeps a full-screen cell
// within ten times a plain 64,000-byte fill, which the table of UnpackPlain does not.
#include <immintrin.h>

#include <algorithm>

#include "codec/Unpack.h"

namespace cellcodec::unpack {
namespace {

constexpr int kPixelsPerByte = 4;
constexpr int kBlock = 8;  // bytes of one half unpacked at a time, into 32 pixels

// The 32 pixels of the eight bytes that `pick` selects from each 128-bit half of `source`,
// each byte put into both 16-bit halves of a 32-bit lane. Multiplying the low half by 0x0401
// and the high half by 0x4010 sets copies of the byte 10 bits apart, so that after the shift
// every 2-bit field lies at the bottom of a byte of its own, in pixel order.
__attribute__((target("avx2"))) inline __m256i PixelsOf(__m256i source, __m256i pick) {
  const __m256i doubled = _mm256_shuffle_epi8(source, pick);
  const __m256i spread = _mm256_mullo_epi16(doubled, _mm256_set1_epi32(0x40100401));
  return _mm256_and_si256(_mm256_srli_epi16(spread, 6), _mm256_set1_epi8(3));
}

// Every second byte of sixteen loaded, from byte 0 (the right half's) or byte 1 (the left
// half's), four into each 128-bit half; -1 gives a zero byte.
#define CELLCODEC_PICK(a, b, c, d) a, -1, a, -1, b, -1, b, -1, c, -1, c, -1, d, -1, d, -1
__attribute__((target("avx2"))) inline __m256i PickFirst() {
  return _mm256_setr_epi8(CELLCODEC_PICK(0, 2, 4, 6), CELLCODEC_PICK(8, 10, 12, 14));
}
__attribute__((target("avx2"))) inline __m256i PickSecond() {
  return _mm256_setr_epi8(CELLCODEC_PICK(1, 3, 5, 7), CELLCODEC_PICK(9, 11, 13, 15));
}
#undef CELLCODEC_PICK

// Sixteen bytes, eight pairs, in both 128-bit halves.
__attribute__((target("avx2"))) inline __m256i LoadPairs(const std::uint8_t* in) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
}
__attribute__((target("avx2"))) inline void Store(std::uint8_t* out, __m256i pixels) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), pixels);
}

// Pixels from..pixels - 1 of one half, one at a time; `bytes` is its byte of pair 0.
inline void Pixels(const std::uint8_t* bytes, int from, int pixels, std::uint8_t* out) {
  for (int x = from; x < pixels; ++x)
    out[x] = static_cast<std::uint8_t>(bytes[2 * (x / kPixelsPerByte)] >> (6 - 2 * (x % 4)) & 3);
}

// The pixels 0 .. pixels - 1 of one half from whole byte `from` on, `pick` choosing its byte
// of each pair at `pairs`. Its last block is done again from its end rather than pixel by
// pixel; a half of fewer than kBlock whole bytes, and the part of a byte that ends it, go
// pixel by pixel.
__attribute__((target("avx2"), always_inline)) inline void Half(const std::uint8_t* pairs,
                                                                int pixels, __m256i pick,
                                                                int parity, std::uint8_t* out,
                                                                int from) {
  const int count = pixels / kPixelsPerByte;
  if (count >= kBlock && from < count) {
    for (int i = from; i < count - kBlock; i += kBlock)
      Store(out + kPixelsPerByte * i, PixelsOf(LoadPairs(pairs + 2 * i), pick));
    const int last = count - kBlock;
    Store(out + kPixelsPerByte * last, PixelsOf(LoadPairs(pairs + 2 * last), pick));
    from = count;
  }
  if (kPixelsPerByte * from < pixels) Pixels(pairs + parity, kPixelsPerByte * from, pixels, out);
}

}  // namespace

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

__attribute__((target("avx2"))) void UnpackAvx2(const FullRows& rows) {
  const int halfWidth = rows.roundedHalfWidth;
  const int leftPixels = std::min(halfWidth, rows.width);
  const int rightPixels = std::max(0, rows.width - halfWidth);
  const int leftBytes = leftPixels / kPixelsPerByte;
  const int rightBytes = rightPixels / kPixelsPerByte;
  // Where both halves have whole blocks, one load serves both.
  int both = std::min(leftBytes, rightBytes);
  both = both >= kBlock ? both - both % kBlock : 0;
  const __m256i first = PickFirst();
  const __m256i second = PickSecond();
  for (int r = 0; r < rows.count; ++r) {
    const std::uint8_t* in = rows.rows + static_cast<std::size_t>(r) * rows.rowBytes;
    std::uint8_t* out = rows.out + static_cast<std::size_t>(r) * rows.outStride;
    std::uint8_t* rightOut = out + halfWidth;
    for (int i = 0; i < both; i += kBlock) {
      const __m256i pairs = LoadPairs(in + 2 * i);
      Store(out + kPixelsPerByte * i, PixelsOf(pairs, second));
      Store(rightOut + kPixelsPerByte * i, PixelsOf(pairs, first));
    }
    Half(in, leftPixels, second, 1, out, both);
    Half(in, rightPixels, first, 0, rightOut, both);
  }
}

}  // namespace cellcodec::unpack
