// The emulated PC screen.
#include "platform/Screen.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

#include "platform/Font.h"

// Packed rows are unpacked with AVX2 where the processor turns out to have it.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define CELLVIEW_AVX2_ROWS 1
#endif

namespace platform {

namespace {
constexpr std::uint8_t kBlank = ' ';
constexpr std::uint8_t kTextForeground = 1;
constexpr std::uint8_t kGraphicsForeground = 3;

constexpr int kPixelsPerByte = 4;

// A packed byte's four pixel indices, the leftmost (the top two bits) first.
constexpr auto kFourPixels = [] {
  std::array<std::array<std::uint8_t, kPixelsPerByte>, 256> table{};
  for (unsigned byte = 0; byte < table.size(); ++byte)
    for (unsigned k = 0; k < kPixelsPerByte; ++k)
      table[byte][k] = static_cast<std::uint8_t>(byte >> (6 - 2 * k) & 3);
  return table;
}();

// A run of whole bytes on consecutive rows: in[0], in[step], ... in[(count - 1) * step] give
// the pixels out[0 .. 4 * count), and so on for `rows` rows, each `outStride` pixels and
// `inStride` bytes after the last. `available` bytes may be read from the first row's `in`.
struct Run {
  std::uint8_t* out;
  const std::uint8_t* in;
  std::size_t count;
  std::size_t step;
  std::size_t available;
  std::size_t outStride;
  std::size_t inStride;
  int rows;
};

void UnpackScalar(const Run& run) {
  std::uint8_t* out = run.out;
  const std::uint8_t* in = run.in;
  for (int r = 0; r < run.rows; ++r, out += run.outStride, in += run.inStride)
    for (std::size_t i = 0; i < run.count; ++i)
      std::memcpy(out + kPixelsPerByte * i, kFourPixels[in[i * run.step]].data(), kPixelsPerByte);
}

#ifdef CELLVIEW_AVX2_ROWS
constexpr std::size_t kBlock = 8;  // bytes unpacked at a time, into 32 pixels

// The 32 pixels of eight bytes that `pick` selects from each 128-bit half of `source`, each
// byte put into both 16-bit halves of a 32-bit lane. Multiplying the low half by 0x0401 and
// the high half by 0x4010 sets copies of the byte 10 bits apart, so that after the shift
// every 2-bit field lies at the bottom of a byte of its own, in pixel order.
__attribute__((target("avx2"))) inline __m256i PixelsOf(__m256i source, __m256i pick) {
  const __m256i doubled = _mm256_shuffle_epi8(source, pick);
  const __m256i spread = _mm256_mullo_epi16(doubled, _mm256_set1_epi32(0x40100401));
  return _mm256_and_si256(_mm256_srli_epi16(spread, 6), _mm256_set1_epi8(3));
}

// Selections for PixelsOf (-1 gives a zero byte): bytes 0..7 of eight loaded, one half's four
// in each 128-bit half; and every second byte of sixteen loaded, from byte 0 or from byte 1.
#define CELLVIEW_PICK(a, b, c, d) a, -1, a, -1, b, -1, b, -1, c, -1, c, -1, d, -1, d, -1
__attribute__((target("avx2"))) inline __m256i PickEach() {
  return _mm256_setr_epi8(CELLVIEW_PICK(0, 1, 2, 3), CELLVIEW_PICK(4, 5, 6, 7));
}
__attribute__((target("avx2"))) inline __m256i PickEven() {
  return _mm256_setr_epi8(CELLVIEW_PICK(0, 2, 4, 6), CELLVIEW_PICK(8, 10, 12, 14));
}
__attribute__((target("avx2"))) inline __m256i PickOdd() {
  return _mm256_setr_epi8(CELLVIEW_PICK(1, 3, 5, 7), CELLVIEW_PICK(9, 11, 13, 15));
}
#undef CELLVIEW_PICK

__attribute__((target("avx2"))) inline __m256i Load8(const std::uint8_t* in) {
  return _mm256_broadcastq_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in)));
}
__attribute__((target("avx2"))) inline __m256i Load16(const std::uint8_t* in) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
}
__attribute__((target("avx2"))) inline void Store(std::uint8_t* out, __m256i pixels) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), pixels);
}

// As UnpackScalar for a step of 1 or 2 and at least kBlock bytes, kBlock at a time. A row's
// last kBlock bytes are done again from its end rather than one by one; with a step of 2
// their load may have to start a byte early so as not to read past the run.
__attribute__((target("avx2"))) void UnpackAvx2(const Run& run) {
  const std::size_t last = run.count - kBlock;
  std::uint8_t* out = run.out;
  const std::uint8_t* in = run.in;
  if (run.step == 1) {
    const __m256i each = PickEach();
    for (int r = 0; r < run.rows; ++r, out += run.outStride, in += run.inStride) {
      for (std::size_t i = 0; i < last; i += kBlock)
        Store(out + kPixelsPerByte * i, PixelsOf(Load8(in + i), each));
      Store(out + kPixelsPerByte * last, PixelsOf(Load8(in + last), each));
    }
    return;
  }
  const __m256i even = PickEven();
  const __m256i odd = PickOdd();
  for (int r = 0; r < run.rows; ++r, out += run.outStride, in += run.inStride) {
    for (std::size_t i = 0; i < last; i += kBlock)
      Store(out + kPixelsPerByte * i, PixelsOf(Load16(in + 2 * i), even));
    const std::size_t available = run.available - static_cast<std::size_t>(r) * run.inStride;
    if (2 * last + 2 * kBlock <= available)
      Store(out + kPixelsPerByte * last, PixelsOf(Load16(in + 2 * last), even));
    else if (last > 0)
      Store(out + kPixelsPerByte * last, PixelsOf(Load16(in + 2 * last - 1), odd));
    else
      UnpackScalar({out, in, run.count, run.step, available, 0, 0, 1});
  }
}

// Two runs of a step of 2 and the same count, at least kBlock, whose bytes interleave: the
// second's are the bytes just after the first's. Each load of sixteen bytes serves both.
__attribute__((target("avx2"))) void UnpackPairsAvx2(const Run& first, const Run& second) {
  const __m256i even = PickEven();
  const __m256i odd = PickOdd();
  const std::size_t last = first.count - kBlock;
  std::uint8_t* firstOut = first.out;
  std::uint8_t* secondOut = second.out;
  const std::uint8_t* in = first.in;
  for (int r = 0; r < first.rows;
       ++r, firstOut += first.outStride, secondOut += second.outStride, in += first.inStride) {
    for (std::size_t i = 0; i < last; i += kBlock) {
      const __m256i pairs = Load16(in + 2 * i);
      Store(firstOut + kPixelsPerByte * i, PixelsOf(pairs, even));
      Store(secondOut + kPixelsPerByte * i, PixelsOf(pairs, odd));
    }
    const __m256i pairs = Load16(in + 2 * last);
    Store(firstOut + kPixelsPerByte * last, PixelsOf(pairs, even));
    Store(secondOut + kPixelsPerByte * last, PixelsOf(pairs, odd));
  }
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

void Unpack(const Run& run) {
  if (run.count == 0 || run.rows <= 0) return;
#ifdef CELLVIEW_AVX2_ROWS
  if (run.step <= 2 && run.count >= kBlock && HasAvx2()) return UnpackAvx2(run);
#endif
  UnpackScalar(run);
}

// Both runs, of the same count and rows, the second's bytes each just after the first's.
void UnpackPairs(const Run& first, const Run& second) {
#ifdef CELLVIEW_AVX2_ROWS
  if (first.count >= kBlock && first.rows > 0 && HasAvx2()) return UnpackPairsAvx2(first, second);
#endif
  Unpack(first);
  Unpack(second);
}

// Floor division by a positive divisor.
std::int64_t FloorDiv(std::int64_t value, std::int64_t divisor) {
  return value >= 0 ? value / divisor : -((-value + divisor - 1) / divisor);
}

// Where packed rows drawn from (x, y) meet a screen: rows first .. end - 1 lie on it, and of
// each of them bytes lo .. hi - 1 have all four pixels on it. Only the bytes either side of
// those can have some pixels on the screen and some off.
struct Clip {
  int first = 0;
  int end = 0;
  std::int64_t lo = 0;
  std::int64_t hi = 0;
};

Clip ClipRows(int width, int height, int x, int y, const PackedRows& packed) {
  Clip clip;
  clip.first = static_cast<int>(std::clamp<std::int64_t>(-std::int64_t{y}, 0, packed.rows));
  clip.end =
      static_cast<int>(std::clamp<std::int64_t>(std::int64_t{height} - y, clip.first, packed.rows));
  const auto count = static_cast<std::int64_t>(packed.count);
  clip.lo = std::min(count, std::max<std::int64_t>(0, -FloorDiv(x, kPixelsPerByte)));
  clip.hi = std::max(clip.lo, std::min(count, FloorDiv(std::int64_t{width} - x, kPixelsPerByte)));
  return clip;
}

void RequireInside(const PackedRows& packed) {
  if (packed.count == 0 || packed.rows <= 0) return;
  const std::size_t reach = static_cast<std::size_t>(packed.rows - 1) * packed.stride +
                            (packed.count - 1) * packed.step + 1;
  if (packed.step == 0 || reach > packed.bytes.size())
    throw std::out_of_range("packed rows reach past their bytes");
}

}  // namespace

std::array<Rgb, 4> Palette(ScreenMode mode) {
  if (mode == ScreenMode::Text)
    return {Rgb{0x00, 0x00, 0x00}, Rgb{0xAA, 0xAA, 0xAA}, Rgb{0xAA, 0xAA, 0xAA},
            Rgb{0xAA, 0xAA, 0xAA}};
  return {Rgb{0x00, 0x00, 0x00}, Rgb{0x55, 0xFF, 0xFF}, Rgb{0xFF, 0x55, 0xFF},
          Rgb{0xFF, 0xFF, 0xFF}};
}

Screen::Screen() : Screen(ScreenMode::Text) {}

Screen::Screen(ScreenMode mode) {
  SetMode(mode);
}

void Screen::SetMode(ScreenMode newMode) {
  mode_ = newMode;
  pixels_.assign(static_cast<std::size_t>(Width()) * Height(), 0);
  chars_.assign(static_cast<std::size_t>(Columns()) * Rows(), kBlank);
  cursorRow = cursorColumn = 1;
}

void Screen::Clear() {
  ClearAround(0, 0);
}

void Screen::ClearAround(int keepWidth, int keepHeight) {
  const auto keptWidth = static_cast<std::size_t>(std::clamp(keepWidth, 0, Width()));
  const auto keptRows = static_cast<std::size_t>(std::clamp(keepHeight, 0, Height()));
  const auto rowPixels = static_cast<std::size_t>(Width());
  if (keptWidth < rowPixels)
    for (std::size_t y = 0; y < keptRows; ++y)
      std::fill_n(pixels_.begin() + static_cast<std::ptrdiff_t>(y * rowPixels + keptWidth),
                  rowPixels - keptWidth, 0);
  std::fill(pixels_.begin() + static_cast<std::ptrdiff_t>(keptRows * rowPixels), pixels_.end(), 0);
  std::fill(chars_.begin(), chars_.end(), kBlank);
  cursorRow = cursorColumn = 1;
}

namespace {

// The whole bytes from..to - 1 of the clipped rows.
Run RunOf(Screen& screen, int x, int y, const PackedRows& packed, const Clip& clip,
          std::int64_t from, std::int64_t to) {
  const std::size_t skip = static_cast<std::size_t>(clip.first) * packed.stride +
                           static_cast<std::size_t>(from) * packed.step;
  const std::int64_t at =
      (std::int64_t{y} + clip.first) * screen.Width() + x + kPixelsPerByte * from;
  return {.out = screen.Pixels().data() + at,
          .in = packed.bytes.data() + skip,
          .count = static_cast<std::size_t>(to - from),
          .step = packed.step,
          .available = packed.bytes.size() - skip,
          .outStride = static_cast<std::size_t>(screen.Width()),
          .inStride = packed.stride,
          .rows = clip.end - clip.first};
}

// The pixels on the screen of the bytes either side of the whole ones, one by one.
void SetEdgeBytes(Screen& screen, int x, int y, const PackedRows& packed, const Clip& clip) {
  const auto count = static_cast<std::int64_t>(packed.count);
  for (const std::int64_t i : {clip.lo - 1, clip.hi}) {
    if (i < 0 || i >= count) continue;
    for (int r = clip.first; r < clip.end; ++r) {
      std::uint8_t* row = screen.Pixels().data() + static_cast<std::size_t>(y + r) * screen.Width();
      const auto& four = kFourPixels[packed.bytes[static_cast<std::size_t>(r) * packed.stride +
                                                  static_cast<std::size_t>(i) * packed.step]];
      for (int k = 0; k < kPixelsPerByte; ++k) {
        const std::int64_t at = x + kPixelsPerByte * i + k;
        if (at >= 0 && at < screen.Width()) row[at] = four[static_cast<std::size_t>(k)];
      }
    }
  }
}

}  // namespace

void Screen::SetPackedRows(int x, int y, const PackedRows& packed) {
  RequireInside(packed);
  if (packed.count == 0 || packed.rows <= 0) return;
  const Clip clip = ClipRows(Width(), Height(), x, y, packed);
  if (clip.first >= clip.end) return;
  SetEdgeBytes(*this, x, y, packed, clip);
  Unpack(RunOf(*this, x, y, packed, clip, clip.lo, clip.hi));
}

void Screen::SetPairedRows(int y, const PairedRows& paired) {
  const PackedRows first{.bytes = paired.bytes,
                         .count = paired.first.count,
                         .step = 2,
                         .stride = paired.stride,
                         .rows = paired.rows};
  const PackedRows second{.bytes = paired.bytes.empty() ? paired.bytes : paired.bytes.subspan(1),
                          .count = paired.second.count,
                          .step = 2,
                          .stride = paired.stride,
                          .rows = paired.rows};
  // Runs that overlap on the screen are drawn one after the other, the second over the first.
  const auto overlap = [](int x, std::size_t count, int otherX, std::size_t otherCount) {
    const auto end = x + kPixelsPerByte * static_cast<std::int64_t>(count);
    const auto otherEnd = otherX + kPixelsPerByte * static_cast<std::int64_t>(otherCount);
    return count > 0 && otherCount > 0 && x < otherEnd && otherX < end;
  };
  if (overlap(paired.first.x, first.count, paired.second.x, second.count)) {
    SetPackedRows(paired.first.x, y, first);
    SetPackedRows(paired.second.x, y, second);
    return;
  }
  RequireInside(first);
  RequireInside(second);
  if (paired.rows <= 0) return;
  const Clip firstClip = ClipRows(Width(), Height(), paired.first.x, y, first);
  const Clip secondClip = ClipRows(Width(), Height(), paired.second.x, y, second);
  if (firstClip.first >= firstClip.end) return;
  SetEdgeBytes(*this, paired.first.x, y, first, firstClip);
  SetEdgeBytes(*this, paired.second.x, y, second, secondClip);

  // The pairs whose both bytes are whole on the screen are unpacked together; the rest of
  // either run on its own.
  const std::int64_t lo = std::max(firstClip.lo, secondClip.lo);
  const std::int64_t hi = std::min(firstClip.hi, secondClip.hi);
  if (lo >= hi) {
    Unpack(RunOf(*this, paired.first.x, y, first, firstClip, firstClip.lo, firstClip.hi));
    Unpack(RunOf(*this, paired.second.x, y, second, secondClip, secondClip.lo, secondClip.hi));
    return;
  }
  UnpackPairs(RunOf(*this, paired.first.x, y, first, firstClip, lo, hi),
              RunOf(*this, paired.second.x, y, second, secondClip, lo, hi));
  Unpack(RunOf(*this, paired.first.x, y, first, firstClip, firstClip.lo, lo));
  Unpack(RunOf(*this, paired.first.x, y, first, firstClip, hi, firstClip.hi));
  Unpack(RunOf(*this, paired.second.x, y, second, secondClip, secondClip.lo, lo));
  Unpack(RunOf(*this, paired.second.x, y, second, secondClip, hi, secondClip.hi));
}

void Screen::PutChar(int row, int column, std::uint8_t code) {
  if (row < 1 || row > Rows() || column < 1 || column > Columns()) return;
  chars_[static_cast<std::size_t>(row - 1) * Columns() + (column - 1)] = code;
  const std::uint8_t foreground = mode_ == ScreenMode::Text ? kTextForeground : kGraphicsForeground;
  auto glyph = Glyph(code, CellHeight());
  const int left = (column - 1) * 8;
  const int top = (row - 1) * CellHeight();
  for (int y = 0; y < CellHeight(); ++y) {
    std::uint8_t* line = &pixels_[static_cast<std::size_t>(top + y) * Width() + left];
    for (int x = 0; x < 8; ++x) line[x] = (glyph[y] & (0x80 >> x)) ? foreground : 0;
  }
}

void Screen::ScrollUp() {
  const std::size_t rowPixels = static_cast<std::size_t>(Width()) * CellHeight();
  std::memmove(pixels_.data(), pixels_.data() + rowPixels, rowPixels * 23);
  std::fill_n(pixels_.begin() + static_cast<std::ptrdiff_t>(rowPixels * 23), rowPixels, 0);
  const std::size_t rowChars = static_cast<std::size_t>(Columns());
  std::memmove(chars_.data(), chars_.data() + rowChars, rowChars * 23);
  std::fill_n(chars_.begin() + static_cast<std::ptrdiff_t>(rowChars * 23), rowChars, kBlank);
}

std::string Screen::RowText(int row) const {
  auto begin = chars_.begin() + static_cast<std::ptrdiff_t>(row - 1) * Columns();
  return std::string(begin, begin + Columns());
}

std::string Screen::Text() const {
  std::string text;
  for (int row = 1; row <= Rows(); ++row) text += RowText(row) + '\n';
  return text;
}

}  // namespace platform
