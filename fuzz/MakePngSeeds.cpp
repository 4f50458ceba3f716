// fuzz_make_png_seeds DIR: writes the importer's seed PNGs, one of each kind a paint program
// saves, and a few it must refuse.
#include <cstdio>
#include <string>
#include <vector>

#include "cellfile/CellFileBuilder.h"
#include "tests/tools/ToolPngs.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_make_png_seeds DIR\n");
    return 2;
  }
  using tools_testing::PngKind;
  const cellcodec::IndexedImage picture = tools_testing::PatternImage(16, 4, 7);
  cellcodec::IndexedImage blackAndWhite = picture;
  for (std::uint8_t& pixel : blackAndWhite.pixels) pixel = pixel % 2 == 0 ? 0 : 3;
  const std::vector<std::pair<std::string, tools_testing::Bytes>> seeds = {
      {"rgb.png", tools_testing::SavePng(picture, PngKind::Rgb)},
      {"rgba.png", tools_testing::SavePng(picture, PngKind::Rgba)},
      {"rgb16.png", tools_testing::SavePng(picture, PngKind::Rgb16)},
      {"reordered_palette.png", tools_testing::SavePng(picture, PngKind::ReorderedPalette)},
      {"gray.png", tools_testing::SavePng(blackAndWhite, PngKind::Gray)},
      {"interlaced.png", tools_testing::SavePng(picture, PngKind::Interlaced)},
      {"width_12.png", tools_testing::SavePng(tools_testing::PatternImage(12, 2, 1), PngKind::Rgb)},
      {"header_only_huge.png", tools_testing::HeaderOnlyPng(9000, 8)},
      {"not_opaque.png", tools_testing::SaveRgba(8, 1, std::vector<std::uint32_t>(8, 0xFFFFFF7F))},
      // 16 bits a sample in each colour type, exact ones and one read by its high byte only.
      {"gray16.png", tools_testing::Save16(8, 1, 1, std::vector<std::uint16_t>(8, 0xFFFF))},
      {"gray_alpha16.png",
       tools_testing::Save16(8, 1, 2,
                             {0, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0xFFFF,
                              0xFFFF, 0xFFFF, 0, 0xFFFF, 0xFFFF, 0xFFFF})},
      {"rgba16.png", tools_testing::Save16(8, 1, 4, std::vector<std::uint16_t>(32, 0xFFFF))},
      {"gray16_high_byte.png",
       tools_testing::Save16(8, 1, 1, std::vector<std::uint16_t>(8, 0xFF00))},
  };
  for (const auto& [name, bytes] : seeds) {
    try {
      cellfile::SaveFile(std::string(argv[1]) + "/" + name, bytes);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "fuzz_make_png_seeds: %s\n", error.what());
      return 1;
    }
  }
  return 0;
}
