// The screen as a PNG file, through the one indexed-PNG writer.
#include "frontends/screenpng/ScreenPng.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "png/IndexedPng.h"

namespace platform {

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

process::Error SystemError() {
  const int error = errno;
  return process::Error{std::strerror(error), error};
}

}  // namespace

process::Result<process::Done> WritePng(const Screen& screen, const std::filesystem::path& path) {
  const std::array<Rgb, 4> palette = Palette(screen.Mode());
  std::array<std::uint32_t, 4> colours{};
  for (std::size_t i = 0; i < palette.size(); ++i) colours[i] = pc::Packed(palette[i]);
  const std::size_t pixelCount = static_cast<std::size_t>(screen.Width()) * screen.Height();
  if (screen.Pixels().size() != pixelCount) return process::Error{"screen has no pixels"};
  for (std::uint8_t index : screen.Pixels())
    if (index >= palette.size()) return process::Error{"pixel outside the palette"};

  const process::Result<std::vector<std::uint8_t>> png =
      indexedpng::Encode(screen.Width(), screen.Height(), screen.Pixels(), colours, 2);
  if (!png) return process::Error{png.error};
  // Opened here rather than by libpng so that a failure names the system's reason.
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) return SystemError();
  if (std::fwrite(png->data(), 1, png->size(), file.get()) != png->size()) return SystemError();
  if (std::fflush(file.get()) != 0) return SystemError();
  if (std::fclose(file.release()) != 0) return SystemError();
  return process::Done{};
}

}  // namespace platform
