// Reading back --dump PNGs.
#include "tests/reliability/PngDump.h"

#include <png.h>

#include <stdexcept>

namespace reliability_testing {

Dump ReadDump(const std::filesystem::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str()))
    throw std::runtime_error(image.message);
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr))
    throw std::runtime_error(image.message);

  Dump dump;
  dump.width = static_cast<int>(image.width);
  dump.height = static_cast<int>(image.height);
  dump.mode = dump.width == 320 ? platform::ScreenMode::Graphics : platform::ScreenMode::Text;
  const auto palette = platform::Palette(dump.mode);
  dump.pixels.reserve(rgb.size() / 3);
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
    const platform::Rgb colour{rgb[i], rgb[i + 1], rgb[i + 2]};
    std::uint8_t index = 0;
    while (index < 3 && palette[index] != colour) ++index;
    dump.pixels.push_back(index);
  }
  return dump;
}

}  // namespace reliability_testing
