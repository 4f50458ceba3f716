/*
 * Builds the three palette texts in memory in one pass over the colours, each colour adding a line
 * to every text; nothing is written to disk here.
 */
#include "codec/PaletteFiles.h"

#include <cstdio>

namespace cellcodec {

namespace {

struct Channels {
  unsigned r, g, b;
};

Channels Split(std::uint32_t rgb) {
  return {rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF};
}

}  // namespace

std::vector<PaletteFile> PaletteFiles(std::span<const std::uint32_t, 4> palette) {
  // GIMP reads the header lines, then "R G B<tab>name" with right-aligned channels.
  std::string gpl = "GIMP Palette\nName: cellview\nColumns: 4\n#\n";
  std::string pal = "JASC-PAL\r\n0100\r\n4\r\n";
  std::string hex;
  char line[64];
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const Channels c = Split(palette[i]);
    // Padding to three places lines the channels up: 0x55FFFF at index 1 gives " 85 255 255", a
    // tab and "Index 1".
    std::snprintf(line, sizeof line, "%3u %3u %3u\tIndex %zu\n", c.r, c.g, c.b, i);
    gpl += line;
    std::snprintf(line, sizeof line, "%u %u %u\r\n", c.r, c.g, c.b);
    pal += line;
    // The mask keeps the line to six digits, ignoring the top byte as Split does.
    std::snprintf(line, sizeof line, "%06x\n", static_cast<unsigned>(palette[i] & 0xFFFFFF));
    hex += line;
  }
  return {{kPaletteFileNames[0], std::move(gpl)},
          {kPaletteFileNames[1], std::move(pal)},
          {kPaletteFileNames[2], std::move(hex)}};
}

}  // namespace cellcodec
