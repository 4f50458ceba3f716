// The sixel image of a picture: the four colours as its palette, six-pixel bands run-length
// coded colour by colour. Encoded here rather than by chafa, whose palette averages colours
// (a four-colour picture came out with 44).
#include "frontends/terminal/Sixel.h"

#include <algorithm>

#include "pc/Display.h"

namespace terminal {

PixelSize SixelSize(const Placement& place) {
  const int width = place.columns * place.cellWidth, height = place.rows * place.cellHeight;
  // The terminal draws a sixel image pixel for pixel: in a whole multiple of the screen's
  // width every column of the screen is as wide as the next.
  const int whole =
      width >= pc::kGraphicsWidth ? width / pc::kGraphicsWidth * pc::kGraphicsWidth : width;
  const int fourToThree = width >= pc::kGraphicsWidth ? std::min(height, whole * 3 / 4) : height;
  return {whole, std::max(6, fourToThree / 6 * 6)};
}

std::string EncodeSixel(const platform::Screen& screen, int width, int height) {
  const auto palette = Palette(screen.Mode());
  std::vector<std::uint8_t> indices(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const int sourceY = NearestSource(y, height, screen.Height());
    for (int x = 0; x < width; ++x)
      indices[static_cast<std::size_t>(y) * width + x] =
          screen.Pixel(NearestSource(x, width, screen.Width()), sourceY) & 3;
  }
  // P2 = 1: pixels of no colour stay as they are; every pixel here has one anyway.
  std::string out = "\x1bP0;1;0q\"1;1;" + std::to_string(width) + ";" + std::to_string(height);
  for (std::size_t i = 0; i < palette.size(); ++i)
    out += "#" + std::to_string(i) + ";2;" + std::to_string(palette[i].r * 100 / 255) + ";" +
           std::to_string(palette[i].g * 100 / 255) + ";" +
           std::to_string(palette[i].b * 100 / 255);
  for (int band = 0; band < height; band += 6) {
    bool firstColour = true;
    for (std::uint8_t colour = 0; colour < 4; ++colour) {
      // This colour's six-pixel columns across the band, run-length coded.
      std::string line;
      bool used = false;
      char run = 0;
      int runLength = 0;
      auto flush = [&] {
        if (runLength > 3)
          line += "!" + std::to_string(runLength) + run;
        else
          line.append(static_cast<std::size_t>(runLength), run);
        runLength = 0;
      };
      for (int x = 0; x < width; ++x) {
        int bits = 0;
        for (int dy = 0; dy < 6 && band + dy < height; ++dy)
          if (indices[static_cast<std::size_t>(band + dy) * width + x] == colour) bits |= 1 << dy;
        used = used || bits != 0;
        const char sixel = static_cast<char>(63 + bits);
        if (runLength > 0 && sixel != run) flush();
        run = sixel;
        ++runLength;
      }
      if (!used) continue;
      if (run != '?') flush();  // blank columns at the row's end need not be sent
      if (!firstColour) out += "$";
      out += "#" + std::to_string(colour) + line;
      firstColour = false;
    }
    out += "-";
  }
  out += "\x1b\\";
  return out;
}

}  // namespace terminal
