// Decoded pixels onto the four palette colours, by exact colour, with the words that say why
// a picture is refused: the one rule cellpack applies after its PNG decoder and the page
// after the browser's. The palette is given (the codec knows no display).
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace cellcodec {

// The first pixel of a row that is refused, and what is wrong with it ("has colour 123456,
// not one of ...").
struct RefusedPixel {
  int x = -1;
  std::string problem;
};

// Row of `width` pixels, RGBA samples of 8 bits (4 bytes a pixel) or of 16 bits (8 bytes,
// each sample big-endian), into palette indices `out`. Every pixel must be opaque and of a
// colour of `palette` (0xRRGGBB); a 16-bit sample is exact only as an 8-bit value times 257
// (0x55 -> 0x5555): nothing is rounded into a palette colour. False with `refused` at the
// first pixel that is not.
bool MatchRow(const std::uint8_t* rgba, int width, bool sixteenBits,
              std::span<const std::uint32_t, 4> palette, std::uint8_t* out, RefusedPixel& refused);

// "pixel (3, 4) has colour ...": a refused pixel as the tools name it.
std::string PixelWords(int x, int y, const std::string& problem);

// "8 and 16" for 12 in steps of 8: the multiples of `step` either side of `value`, or just
// `step` when `value` is below it.
std::string NearestMultiples(int value, int step);

// What a PNG's header chunk declares, read before anything else so that no size is
// allocated before it is checked.
struct PngHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bitDepth = 0;
};
// The largest side a picture may have, read or written.
inline constexpr int kMaxPictureSide = 8192;
// Why `png` cannot be read as a picture from its first bytes alone ("not a PNG image", no
// header chunk, a side over kMaxPictureSide), or empty with `header` filled in.
std::string ReadPngHeader(std::span<const std::uint8_t> png, PngHeader& header);

// Why a picture `width` pixels wide cannot be a cell ("width 12 is not a multiple of 8; the
// nearest valid widths are 8 and 16"), or empty when it can.
std::string WidthProblem(int width);

}  // namespace cellcodec
