// BuildCellIndex of a file of 3,276 cells against one plain POSIX open, read and close of a
// file as long as its offsets table (3,277 entries of 3 bytes, the terminator's included).
// Beside them, BuildCellIndex of a one-cell file: the cost that does not grow with the table.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <vector>

#include "bench/BenchSupport.h"
#include "cellfile/CellIndex.h"
#include "platform/Failure.h"
#include "platform/Files.h"
#include "tests/fixture/CellFileBuilder.h"

namespace {

constexpr std::size_t kCells = cellfile::kMaxCells;
constexpr std::size_t kTableStart = 7;  // 0-based offset of the first table entry
constexpr std::size_t kTableBytes = (kCells + 1) * 3;

void Build(benchmark::State& state, std::size_t cells) {
  platform::FileTable files;
  cellfile::CellIndex index;
  for (auto _ : state) {
    try {
      cellfile::BuildCellIndex(index, files, "cells.001");
    } catch (const platform::Failure& failure) {
      state.SkipWithError(failure.what());
      break;
    }
    benchmark::DoNotOptimize(index.data());
    benchmark::ClobberMemory();
  }
  if (index.size() != cells) state.SkipWithError("the index does not hold every cell");
}

void BuildFullIndex(benchmark::State& state) {
  Build(state, kCells);
}
BENCHMARK(BuildFullIndex)->Unit(benchmark::kMicrosecond);

void BuildOneCellIndex(benchmark::State& state) {
  std::filesystem::current_path("one");
  Build(state, 1);
  std::filesystem::current_path("..");
}
BENCHMARK(BuildOneCellIndex)->Unit(benchmark::kMicrosecond);

void ReadTableBytes(benchmark::State& state) {
  std::vector<std::uint8_t> buffer(kTableBytes);
  for (auto _ : state) {
    const int fd = ::open("table.bin", O_RDONLY | O_CLOEXEC);
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    ::close(fd);
    if (got != static_cast<ssize_t>(buffer.size())) {
      state.SkipWithError("short read of table.bin");
      break;
    }
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(ReadTableBytes)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  bench::ScratchDir dir;
  const fixture::CellData cell{0, 4, 1, {0x1B, 0xE4}};
  fixture::CellFileBuilder builder;
  for (std::size_t i = 0; i < kCells; ++i) builder.Add(cell);
  const fixture::Bytes file = builder.Build();
  dir.Write("cells.001", file);
  dir.Write("table.bin", std::span(file).subspan(kTableStart, kTableBytes));
  std::filesystem::create_directory("one");
  dir.Write("one/cells.001", fixture::CellFileBuilder().Add(cell).Build());

  constexpr std::array<bench::Comparison, 2> kComparisons{{
      {"BuildFullIndex", "ReadTableBytes", 3},
      {"BuildOneCellIndex", "ReadTableBytes", 0},
  }};
  return bench::RunComparing(argc, argv, kComparisons);
}
