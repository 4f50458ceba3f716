// The tools beside plain libpng loops doing the same image work: exporting 3,276 cells of
// 80 x 50 against writing the same images as 2-bit indexed PNG files, and packing them back
// against reading those PNG files.
#include <benchmark/benchmark.h>
#include <png.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "cellfile/CellFileBuilder.h"
#include "codec/CellCodec.h"
#include "pc/Display.h"
#include "tools/CellSource.h"
#include "tools/Export.h"
#include "tools/OutputFile.h"
#include "tools/Pack.h"

namespace {

constexpr int kCells = 3276;
constexpr int kWidth = 80;
constexpr int kHeight = 50;

std::vector<cellcodec::IndexedImage>& Images() {
  static std::vector<cellcodec::IndexedImage> images;
  return images;
}

std::string PlainName(int k) {
  char name[32];
  std::snprintf(name, sizeof name, "plain/cell-%04d.png", k);
  return name;
}

void ExportCells(benchmark::State& state) {
  for (auto _ : state) {
    const process::Result<celltools::CellFile> file = celltools::LoadCellFile("cells.001");
    if (!file) {
      state.SkipWithError(file.error.c_str());
      break;
    }
    const celltools::ExportResult result = celltools::ExportCells(*file, "export", true);
    if (!result.errors.empty() || result.images != kCells) {
      state.SkipWithError("the export failed");
      break;
    }
  }
}
BENCHMARK(ExportCells)->Unit(benchmark::kMillisecond)->Repetitions(3);

// The floor: libpng writing each picture to its file, 2-bit indexed with the same palette.
void WritePlainFiles() {
  std::array<png_color, 4> palette{};
  for (std::size_t i = 0; i < palette.size(); ++i)
    palette[i] = {pc::kGraphicsPalette[i].r, pc::kGraphicsPalette[i].g, pc::kGraphicsPalette[i].b};
  std::vector<png_byte> row(kWidth / 4);
  {
    for (int k = 0; k < kCells; ++k) {
      const cellcodec::IndexedImage& image = Images()[static_cast<std::size_t>(k)];
      std::FILE* out = std::fopen(PlainName(k).c_str(), "wb");
      png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
      png_infop info = png_create_info_struct(png);
      png_init_io(png, out);
      png_set_IHDR(png, info, kWidth, kHeight, 2, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                   PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
      png_set_PLTE(png, info, palette.data(), 4);
      png_write_info(png, info);
      for (int y = 0; y < kHeight; ++y) {
        std::fill(row.begin(), row.end(), png_byte{0});
        for (int x = 0; x < kWidth; ++x)
          row[static_cast<std::size_t>(x / 4)] |= static_cast<png_byte>(
              image.pixels[static_cast<std::size_t>(y * kWidth + x)] << (6 - 2 * (x % 4)));
        png_write_row(png, row.data());
      }
      png_write_end(png, info);
      png_destroy_write_struct(&png, &info);
      std::fclose(out);
    }
  }
}

void PlainLibpngWrite(benchmark::State& state) {
  for (auto _ : state) WritePlainFiles();
}
BENCHMARK(PlainLibpngWrite)->Unit(benchmark::kMillisecond)->Repetitions(3);

void PackCells(benchmark::State& state) {
  for (auto _ : state) {
    const celltools::PackResult result = celltools::PackDirectory("export", "packed.001");
    if (!result.errors.empty() || result.images != kCells) {
      state.SkipWithError("the pack failed");
      break;
    }
    if (const auto written = celltools::WriteFileAtomically("packed.001", result.file, true);
        !written) {
      state.SkipWithError(written.error.c_str());
      break;
    }
  }
}
BENCHMARK(PackCells)->Unit(benchmark::kMillisecond)->Repetitions(3);

// The floor: libpng reading each PNG file into one byte per pixel.
void PlainLibpngRead(benchmark::State& state) {
  std::vector<png_byte> row(kWidth);
  for (auto _ : state) {
    for (int k = 0; k < kCells; ++k) {
      std::FILE* in = std::fopen(PlainName(k).c_str(), "rb");
      png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
      png_infop info = png_create_info_struct(png);
      png_init_io(png, in);
      png_read_info(png, info);
      png_set_packing(png);
      png_read_update_info(png, info);
      for (int y = 0; y < kHeight; ++y) png_read_row(png, row.data(), nullptr);
      png_read_end(png, nullptr);
      png_destroy_read_struct(&png, &info, nullptr);
      std::fclose(in);
      benchmark::DoNotOptimize(row.data());
    }
  }
}
BENCHMARK(PlainLibpngRead)->Unit(benchmark::kMillisecond)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  bench::ScratchDir dir;
  cellfile::CellFileBuilder builder;
  for (int k = 0; k < kCells; ++k) {
    const cellfile::Bytes pattern =
        cellfile::PatternBytes(kWidth * kHeight, static_cast<unsigned>(k + 1));
    cellcodec::IndexedImage image{kWidth, kHeight, {}};
    for (std::uint8_t byte : pattern) image.pixels.push_back(byte % 4);
    builder.AddBytes(cellcodec::EncodeCell({0, kWidth / 2, kHeight}, image));
    Images().push_back(std::move(image));
  }
  dir.Write("cells.001", builder.Build());
  std::filesystem::create_directory("plain");
  // What the pack and read benchmarks read, whichever of them the command line selects.
  // Each side is written twice, so that every timed run replaces files that are on disk as
  // its own will be: a file system that allocates late (ext4) frees a file never written
  // out for nothing, which favoured whichever loop ran first.
  {
    const process::Result<celltools::CellFile> file = celltools::LoadCellFile("cells.001");
    for (int pass = 0; pass < 2; ++pass) {
      if (!file || !celltools::ExportCells(*file, "export", true).errors.empty()) {
        std::fprintf(stderr, "tools_bench: cannot export the cells\n");
        return 1;
      }
    }
  }
  WritePlainFiles();
  WritePlainFiles();
  // The tools spread the cells over the cores: on four or more they take at most half the
  // time of one plain loop.
  constexpr double kGoal = 0.5;
  constexpr int kGoalCores = 4;
  const bench::Comparison comparisons[] = {
      {"ExportCells/repeats:3", "PlainLibpngWrite/repeats:3", kGoal, kGoalCores},
      {"PackCells/repeats:3", "PlainLibpngRead/repeats:3", kGoal, kGoalCores},
  };
  return bench::RunComparing(argc, argv, comparisons);
}
