// fuzz_make_png_seeds DIR [REGRESSIONS]: writes the importer's seed PNGs, one of each kind a
// paint program saves, and a few it must refuse; with REGRESSIONS, also the inputs that once
// cost it memory or time there.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/fixture/CellFileBuilder.h"
#include "tests/tools/ToolPngs.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: fuzz_make_png_seeds DIR [REGRESSIONS]\n");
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
  // Chunks declaring 2^31 - 1 bytes in a file of 59, which libpng allocated and zeroed, and
  // an 8 x 8 picture whose image data inflates to 16 MiB, which it inflated to the end.
  const std::vector<std::pair<std::string, tools_testing::Bytes>> regressions = {
      {"tEXt_claims_2GB.png", tools_testing::ClaimingPng("tEXt")},
      {"zTXt_claims_2GB.png", tools_testing::ClaimingPng("zTXt")},
      {"iTXt_claims_2GB.png", tools_testing::ClaimingPng("iTXt")},
      {"sPLT_claims_2GB.png", tools_testing::ClaimingPng("sPLT")},
      {"inflates_past_its_rows.png", tools_testing::InflatingPng(8, 8, 16 << 20)},
  };
  const auto save = [](const char* dir, const auto& files) {
    for (const auto& [name, bytes] : files) {
      try {
        fixture::SaveFile(std::string(dir) + "/" + name, bytes);
      } catch (const std::exception& error) {
        std::fprintf(stderr, "fuzz_make_png_seeds: %s\n", error.what());
        return false;
      }
    }
    return true;
  };
  if (!save(argv[1], seeds)) return 1;
  if (argc == 3 && !save(argv[2], regressions)) return 1;
  return 0;
}
