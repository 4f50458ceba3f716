// PNG output through libpng's simplified API, which reports errors by return value rather
// than by longjmp, so no C++ object is ever skipped over.
#include "platform/headless/Png.h"

#include <png.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

namespace platform {

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

std::system_error SystemError() {
  return std::system_error(errno, std::generic_category());
}

}  // namespace

void WritePng(const Screen& screen, const std::filesystem::path& path) {
  const std::array<Rgb, 4> palette = Palette(screen.Mode());
  std::array<std::uint8_t, 3 * 4> colourMap{};
  for (std::size_t i = 0; i < palette.size(); ++i) {
    colourMap[i * 3 + 0] = palette[i].r;
    colourMap[i * 3 + 1] = palette[i].g;
    colourMap[i * 3 + 2] = palette[i].b;
  }
  const std::size_t pixelCount = static_cast<std::size_t>(screen.Width()) * screen.Height();
  if (screen.Pixels().size() != pixelCount) throw std::runtime_error("screen has no pixels");
  for (std::uint8_t index : screen.Pixels())
    if (index >= palette.size()) throw std::runtime_error("pixel outside the palette");

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(screen.Width());
  image.height = static_cast<png_uint_32>(screen.Height());
  image.format = PNG_FORMAT_RGB_COLORMAP;
  image.colormap_entries = static_cast<png_uint_32>(palette.size());

  // Opened here rather than by libpng so that a failure names the system's reason.
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) throw SystemError();
  const bool written = png_image_write_to_stdio(&image, file.get(), 0, screen.Pixels().data(),
                                                screen.Width(), colourMap.data()) != 0;
  if (!written) {
    std::string reason = image.message;
    png_image_free(&image);
    throw std::runtime_error(reason);
  }
  if (std::fflush(file.get()) != 0) throw SystemError();
  if (std::fclose(file.release()) != 0) throw SystemError();
}

}  // namespace platform
