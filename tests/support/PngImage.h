// PNGs as RGB: reading back what the viewer wrote, and writing what a failing test saw.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

struct PngImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // row-major, three bytes a pixel

  // The colour at (x, y) as "RRGGBB".
  std::string At(int x, int y) const;
};

// Throws std::runtime_error when the file is not a PNG that can be read.
PngImage ReadPng(const std::filesystem::path& path);
// Throws std::runtime_error when the file cannot be written.
void WritePng(const PngImage& image, const std::filesystem::path& path);

}  // namespace testing_support
