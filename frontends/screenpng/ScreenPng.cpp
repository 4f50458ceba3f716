// The screen as a PNG file, through the one indexed-PNG writer.
#include "frontends/screenpng/ScreenPng.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "png/IndexedPng.h"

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
  std::array<std::uint32_t, 4> colours{};
  for (std::size_t i = 0; i < palette.size(); ++i) colours[i] = pc::Packed(palette[i]);
  const std::size_t pixelCount = static_cast<std::size_t>(screen.Width()) * screen.Height();
  if (screen.Pixels().size() != pixelCount) throw std::runtime_error("screen has no pixels");
  for (std::uint8_t index : screen.Pixels())
    if (index >= palette.size()) throw std::runtime_error("pixel outside the palette");

  std::string error;
  const std::vector<std::uint8_t> png =
      indexedpng::Encode(screen.Width(), screen.Height(), screen.Pixels(), colours, 2, error);
  if (png.empty()) throw std::runtime_error(error);
  // Opened here rather than by libpng so that a failure names the system's reason.
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) throw SystemError();
  if (std::fwrite(png.data(), 1, png.size(), file.get()) != png.size()) throw SystemError();
  if (std::fflush(file.get()) != 0) throw SystemError();
  if (std::fclose(file.release()) != 0) throw SystemError();
}

}  // namespace platform
