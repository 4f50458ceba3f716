// Reading back PNGs with libpng's simplified API.
#include "tests/support/PngImage.h"

#include <png.h>

#include <cstdio>
#include <stdexcept>

namespace testing_support {

// Converts between PNG files and tightly packed RGB bytes, so that a test can check single colours
// or save a picture. Reading and writing share one layout, three bytes a pixel and row after row
// without padding, and At relies on it for its index: at width 4, pixel (1, 2) starts at byte (2 *
// 4 + 1) * 3 = 27.
std::string PngImage::At(int x, int y) const {
  const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                         static_cast<std::size_t>(x)) *
                        3;
  char text[8];
  std::snprintf(text, sizeof text, "%02X%02X%02X", rgb[i], rgb[i + 1], rgb[i + 2]);
  return text;
}

PngImage ReadPng(const std::filesystem::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str()))
    throw std::runtime_error(image.message);
  // Must be set between the two read calls: libpng converts the pixels to this format, and
  // PNG_IMAGE_SIZE below depends on it.
  image.format = PNG_FORMAT_RGB;
  PngImage decoded;
  decoded.width = static_cast<int>(image.width);
  decoded.height = static_cast<int>(image.height);
  decoded.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, decoded.rgb.data(), 0, nullptr))
    throw std::runtime_error(image.message);
  return decoded;
}

void WritePng(const PngImage& image, const std::filesystem::path& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB;
  if (!png_image_write_to_file(&png, path.c_str(), 0, image.rgb.data(), 0, nullptr))
    throw std::runtime_error(png.message);
}

}  // namespace testing_support
