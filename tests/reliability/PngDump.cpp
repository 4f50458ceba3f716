// Reading back --dump PNGs.
#include "tests/reliability/PngDump.h"

#include "tests/support/PngImage.h"

namespace reliability_testing {

Dump ReadDump(const std::filesystem::path& path) {
  const testing_support::PngImage image = testing_support::ReadPng(path);
  const std::vector<std::uint8_t>& rgb = image.rgb;
  Dump dump;
  dump.width = image.width;
  dump.height = image.height;
  // Width alone decides the mode, and with it the palette used below: 320 means graphics, anything
  // else text.
  dump.mode = dump.width == 320 ? platform::ScreenMode::Graphics : platform::ScreenMode::Text;
  const auto palette = platform::Palette(dump.mode);
  dump.pixels.reserve(rgb.size() / 3);
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
    const platform::Rgb colour{rgb[i], rgb[i + 1], rgb[i + 2]};
    // The search stops at 3 without comparing that entry: a colour equal to palette[1] gives 1,
    // while one matching none of the first three gives 3.
    std::uint8_t index = 0;
    while (index < 3 && palette[index] != colour) ++index;
    dump.pixels.push_back(index);
  }
  return dump;
}

}  // namespace reliability_testing
