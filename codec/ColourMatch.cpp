/*
 * Turns rows of decoded RGBA samples into palette indices by exact comparison, and words the
 * reason whenever a picture is refused. MatchRow stops at the first bad pixel and leaves its
 * column and a phrase in RefusedPixel; PixelWords puts the coordinates in front, since MatchRow is
 * not told the row. ReadPngHeader and WidthProblem judge a picture by its declared format and
 * size, and an empty string from them means accepted. No state is kept between calls.
 */
#include "codec/ColourMatch.h"

#include <algorithm>
#include <cstdio>

namespace cellcodec {

namespace {

// Gives the lowest matching index, so a colour the palette holds twice maps to its first entry; -1
// means no match.
int PaletteIndexOf(std::uint32_t rgb, std::span<const std::uint32_t, 4> palette) {
  for (int i = 0; i < 4; ++i)
    if (palette[static_cast<std::size_t>(i)] == rgb) return i;
  return -1;
}

// "not one of 000000 55FFFF FF55FF FFFFFF", or the same colours in 16-bit samples.
std::string PaletteWords(bool sixteenBits, std::span<const std::uint32_t, 4> palette) {
  std::string words = "not one of";
  for (const std::uint32_t rgb : palette) {
    char colour[32];
    // Multiplying by 257 repeats a byte in both halves of a 16-bit sample (0x55 * 257 = 0x5555),
    // so the list shows the same number of digits as the refused colour beside it.
    if (sixteenBits)
      std::snprintf(colour, sizeof colour, " %04X%04X%04X", (rgb >> 16) * 257,
                    (rgb >> 8 & 0xFF) * 257, (rgb & 0xFF) * 257);
    else
      std::snprintf(colour, sizeof colour, " %06X", static_cast<unsigned>(rgb));
    words += colour;
  }
  return words;
}

// The constant false lets MatchRow record the pixel and fail in one return. The text is copied
// into the std::string, so it may come from a buffer on the caller's stack.
bool Refuse(RefusedPixel& refused, int x, const char* problem) {
  refused = {x, problem};
  return false;
}

}  // namespace

// After a refusal, `out` holds the indices of the pixels before the refused one; the entries from
// there on are not written.
bool MatchRow(const std::uint8_t* rgba, int width, bool sixteenBits,
              std::span<const std::uint32_t, 4> palette, std::uint8_t* out, RefusedPixel& refused) {
  char problem[200];
  for (int x = 0; x < width; ++x) {
    int index = -1;
    if (sixteenBits) {
      const std::uint8_t* pixel = rgba + 8 * static_cast<std::size_t>(x);
      const auto sample = [pixel](int c) { return pixel[2 * c] << 8 | pixel[2 * c + 1]; };
      if (sample(3) != 0xFFFF) {
        std::snprintf(problem, sizeof problem,
                      "is not opaque (alpha %d of 65535); only opaque pixels are read", sample(3));
        return Refuse(refused, x, problem);
      }
      // A sample is a byte times 257 exactly when its two bytes agree: 0x5555 goes on as 0x55,
      // while 0x5556 leaves index at -1 and is refused.
      if (pixel[0] == pixel[1] && pixel[2] == pixel[3] && pixel[4] == pixel[5])
        index = PaletteIndexOf(
            std::uint32_t{pixel[0]} << 16 | std::uint32_t{pixel[2]} << 8 | pixel[4], palette);
      if (index < 0) {
        std::snprintf(problem, sizeof problem, "has colour %04X%04X%04X, %s", sample(0), sample(1),
                      sample(2), PaletteWords(true, palette).c_str());
        return Refuse(refused, x, problem);
      }
    } else {
      const std::uint8_t* pixel = rgba + 4 * static_cast<std::size_t>(x);
      if (pixel[3] != 0xFF) {
        std::snprintf(problem, sizeof problem,
                      "is not opaque (alpha %d); only opaque pixels are read", pixel[3]);
        return Refuse(refused, x, problem);
      }
      const std::uint32_t rgb =
          std::uint32_t{pixel[0]} << 16 | std::uint32_t{pixel[1]} << 8 | pixel[2];
      index = PaletteIndexOf(rgb, palette);
      if (index < 0) {
        std::snprintf(problem, sizeof problem, "has colour %06X, %s", static_cast<unsigned>(rgb),
                      PaletteWords(false, palette).c_str());
        return Refuse(refused, x, problem);
      }
    }
    out[x] = static_cast<std::uint8_t>(index);
  }
  return true;
}

std::string PixelWords(int x, int y, const std::string& problem) {
  return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") " + problem;
}

std::string NearestMultiples(int value, int step) {
  // Integer division rounds down: 12 / 8 * 8 is 8, giving "8 and 16", while 5 gives 0 and so just
  // "8".
  const int lower = value / step * step;
  return lower == 0 ? std::to_string(step)
                    : std::to_string(lower) + " and " + std::to_string(lower + step);
}

std::string ReadPngHeader(std::span<const std::uint8_t> png, PngHeader& header) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (png.size() < 8 || !std::equal(kSignature, kSignature + 8, png.begin()))
    return "not a PNG image";
  static constexpr std::uint8_t kHeaderType[4] = {'I', 'H', 'D', 'R'};
  // Eight bytes of signature, eight of chunk length and type, then 13 of header data from byte 16
  // on: with these 29 present, the reads below, the last at byte 24, stay inside `png`.
  if (png.size() < 8 + 8 + 13 || !std::equal(kHeaderType, kHeaderType + 4, png.begin() + 12))
    return "damaged PNG image (no header chunk)";
  const auto big32 = [png](std::size_t at) {
    return std::uint32_t{png[at]} << 24 | std::uint32_t{png[at + 1]} << 16 |
           std::uint32_t{png[at + 2]} << 8 | png[at + 3];
  };
  // Filled before the sides are checked, so the declared sizes are also there when a side is
  // refused.
  header = {big32(16), big32(20), png[24]};
  if (header.width > kMaxPictureSide || header.height > kMaxPictureSide)
    return "its header declares " + std::to_string(header.width) + " x " +
           std::to_string(header.height) + " pixels; a side over " +
           std::to_string(kMaxPictureSide) + " is refused";
  return {};
}

std::string WidthProblem(int width) {
  if (width % 8 == 0) return {};
  return "width " + std::to_string(width) + " is not a multiple of 8; the nearest valid " +
         (width < 8 ? "width is " : "widths are ") + NearestMultiples(width, 8);
}

}  // namespace cellcodec
