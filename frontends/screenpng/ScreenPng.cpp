// The screen as a PNG file, through the one indexed-PNG writer.
#include "frontends/screenpng/ScreenPng.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "png/IndexedPng.h"
#include "process/FileSystem.h"

namespace screenpng {

process::Result<process::Done> WritePng(const platform::Screen& screen,
                                        const std::filesystem::path& path) {
  const std::array<platform::Rgb, 4> palette = platform::Palette(screen.Mode());
  std::array<std::uint32_t, 4> colours{};
  for (std::size_t i = 0; i < palette.size(); ++i) colours[i] = pc::Packed(palette[i]);
  const std::size_t pixelCount = static_cast<std::size_t>(screen.Width()) * screen.Height();
  if (screen.Pixels().size() != pixelCount) return process::Error{"screen has no pixels"};
  for (std::uint8_t index : screen.Pixels())
    if (index >= palette.size()) return process::Error{"pixel outside the palette"};

  const process::Result<std::vector<std::uint8_t>> png =
      indexedpng::Encode(screen.Width(), screen.Height(), screen.Pixels(), colours, 2);
  if (!png) return process::Error{png.error};
  // Written here rather than by libpng so that a failure names the system's reason.
  if (const int error = process::WriteOver(path.string(), *png); error != 0)
    return process::Error{std::strerror(error), error};
  return process::Done{};
}

}  // namespace screenpng
