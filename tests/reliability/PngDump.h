// Reading back a --dump PNG as the palette indices of the screen it shows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/Screen.h"

namespace reliability_testing {

struct Dump {
  platform::ScreenMode mode = platform::ScreenMode::Text;  // told by the size
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // row-major palette indices; 3 for any unknown colour

  std::uint8_t Pixel(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
};

// Throws std::runtime_error when the file is not a PNG that can be read.
Dump ReadDump(const std::filesystem::path& path);

}  // namespace reliability_testing
