// ShowCell of a header that asks for 32,764 x 2 by 32,767 pixels, against the full-screen
// cell. One file holds all three: the full-screen cell, a huge cell with real bytes for every
// row the screen shows, and a huge header at the very end whose rows all read as zeros.
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "bench/BenchSupport.h"
#include "buildtools/demo/DemoCells.h"
#include "cellfile/CellPicture.h"
#include "platform/Console.h"
#include "platform/Failure.h"
#include "platform/Files.h"
#include "tests/fixture/CellFileBuilder.h"

namespace {

constexpr std::int16_t kHugeHalfWidth = 32764;
constexpr std::int16_t kHugeRowCount = 32767;
constexpr std::size_t kHugeRowBytes = kHugeHalfWidth / 2;
constexpr std::size_t kVisibleRows = 200;

std::array<std::uint32_t, 3> offsets{};

void Show(benchmark::State& state, std::size_t cell) {
  bench::ShowCellEachIteration(state, cell, offsets[cell]);
}

void ShowFullScreenCell(benchmark::State& state) {
  Show(state, 0);
}
void ShowHugeCellWithData(benchmark::State& state) {
  Show(state, 1);
}
void ShowHugeCellPastTheEnd(benchmark::State& state) {
  Show(state, 2);
}
BENCHMARK(ShowFullScreenCell)->Unit(benchmark::kMicrosecond);
BENCHMARK(ShowHugeCellWithData)->Unit(benchmark::kMicrosecond);
BENCHMARK(ShowHugeCellPastTheEnd)->Unit(benchmark::kMicrosecond);

// The visible rows of the huge cell, every byte of them set so no pixel reads as blank.
std::vector<std::uint8_t> HugeRows() {
  std::vector<std::uint8_t> rows(kHugeRowBytes * kVisibleRows);
  for (std::size_t i = 0; i < rows.size(); ++i)
    rows[i] = static_cast<std::uint8_t>(0x1B + 37 * (i % kHugeRowBytes) + i / kHugeRowBytes);
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  bench::ScratchDir dir;
  fixture::CellFileBuilder builder;
  builder.Add(demo::DemoCells().front())
      .Add({0, kHugeHalfWidth, kHugeRowCount, HugeRows()})
      .Add({0, kHugeHalfWidth, kHugeRowCount, {}});
  dir.Write("cells.001", builder.Build());
  const std::vector<std::int32_t> cellOffsets = builder.Offsets();
  for (std::size_t i = 0; i < offsets.size(); ++i)
    offsets[i] = static_cast<std::uint32_t>(cellOffsets[i]);

  constexpr std::array<bench::Comparison, 2> kComparisons{{
      {"ShowHugeCellWithData", "ShowFullScreenCell", 2},
      {"ShowHugeCellPastTheEnd", "ShowFullScreenCell", 2},
  }};
  return bench::RunComparing(argc, argv, kComparisons);
}
