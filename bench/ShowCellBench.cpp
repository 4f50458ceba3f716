// ShowCell of a full-screen cell (320 x 200, open to close) against writing the 64,000 bytes
// of a screen straight into memory, and against its floor: the same bytes opened, read and
// closed plus that one write of the screen. Beside them, to tell where the time goes:
// ShowCell of a cell with no rows, and the bare POSIX open, read and close of the cell.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <vector>

#include "bench/BenchSupport.h"
#include "buildtools/demo/DemoCells.h"
#include "cellfile/CellPicture.h"
#include "platform/Console.h"
#include "platform/Failure.h"
#include "platform/Files.h"
#include "tests/fixture/CellFileBuilder.h"

namespace {

// Times ShowCell on a full-screen cell and on one without rows, beside a bare read of the cell's
// bytes and two plain memory fills of a screen's size. main writes both cells to one file and
// records their offsets and the first one's length in the globals below, which the benchmarks read
// when they run. That set-up therefore has to be finished before RunComparing is called.
constexpr std::size_t kScreenBytes = 320 * 200;
// Index 0 is the full-screen cell and 1 the empty one, in the order main adds them.
std::array<std::uint32_t, 2> offsets{};
std::size_t cellBytes = 0;  // of the full-screen cell

void Show(benchmark::State& state, std::size_t cell) {
  bench::ShowCellEachIteration(state, cell, offsets[cell]);
}

void ShowFullScreenCell(benchmark::State& state) {
  Show(state, 0);
}
void ShowEmptyCell(benchmark::State& state) {
  Show(state, 1);
}
BENCHMARK(ShowFullScreenCell)->Unit(benchmark::kMicrosecond);
BENCHMARK(ShowEmptyCell)->Unit(benchmark::kMicrosecond);

// The full-screen cell's bytes opened, read and closed with plain POSIX calls.
bool ReadCellOnce(std::vector<std::uint8_t>& body) {
  const int fd = ::open("cells.001", O_RDONLY | O_CLOEXEC);
  const ssize_t got = ::pread(fd, body.data(), body.size(), offsets[0]);
  ::close(fd);
  return got == static_cast<ssize_t>(body.size());
}

void ReadCellBytes(benchmark::State& state) {
  std::vector<std::uint8_t> body(cellBytes);
  for (auto _ : state) {
    if (!ReadCellOnce(body)) {
      state.SkipWithError("short read of cells.001");
      break;
    }
    benchmark::DoNotOptimize(body.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(ReadCellBytes)->Unit(benchmark::kMicrosecond);

void MemsetScreenBytes(benchmark::State& state) {
  std::vector<std::uint8_t> screen(kScreenBytes);
  std::uint8_t colour = 0;
  for (auto _ : state) {
    // The value runs 0, 1, 2, 3 and round again, so successive fills differ; the wrap from 255 to
    // 0 keeps the cycle, 256 being a multiple of 4.
    std::memset(screen.data(), colour++ & 3, screen.size());
    benchmark::DoNotOptimize(screen.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(MemsetScreenBytes)->Unit(benchmark::kMicrosecond);

void MemcpyScreenBytes(benchmark::State& state) {
  std::vector<std::uint8_t> picture(kScreenBytes);
  // Gives the repeating pixels 0, 3, 2, 1.
  for (std::size_t i = 0; i < picture.size(); ++i)
    picture[i] = static_cast<std::uint8_t>(i * 7 % 4);
  std::vector<std::uint8_t> screen(kScreenBytes);
  for (auto _ : state) {
    // Exposes the source buffer as well, so that with ClobberMemory the compiler must assume it
    // may have changed and do the copy again in each iteration.
    benchmark::DoNotOptimize(picture.data());
    std::memcpy(screen.data(), picture.data(), screen.size());
    benchmark::DoNotOptimize(screen.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(MemcpyScreenBytes)->Unit(benchmark::kMicrosecond);

// What no viewer can do without: the cell's bytes opened, read and closed, and the screen
// written once. The memset alone swings with the machine; this floor moves with it.
void FullScreenFloor(benchmark::State& state) {
  std::vector<std::uint8_t> body(cellBytes);
  std::vector<std::uint8_t> screen(kScreenBytes);
  std::uint8_t colour = 0;
  for (auto _ : state) {
    if (!ReadCellOnce(body)) {
      state.SkipWithError("short read of cells.001");
      break;
    }
    std::memset(screen.data(), colour++ & 3, screen.size());
    benchmark::DoNotOptimize(body.data());
    benchmark::DoNotOptimize(screen.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(FullScreenFloor)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  bench::ScratchDir dir;
  const fixture::CellData fullScreen = demo::DemoCells().front();
  fixture::CellFileBuilder builder;
  builder.Add(fullScreen).Add({0, 0, 0, {}});
  dir.Write("cells.001", builder.Build());
  const std::vector<std::int32_t> cellOffsets = builder.Offsets();
  for (std::size_t i = 0; i < offsets.size(); ++i)
    offsets[i] = static_cast<std::uint32_t>(cellOffsets[i]);
  cellBytes = fixture::CellBytes(fullScreen).size();

  constexpr std::array<bench::Comparison, 5> kComparisons{{
      {"ShowFullScreenCell", "MemsetScreenBytes", 10},
      {"ShowFullScreenCell", "FullScreenFloor", 0},
      {"ShowFullScreenCell", "MemcpyScreenBytes", 10},
      {"ShowEmptyCell", "MemsetScreenBytes", 0},
      {"ReadCellBytes", "MemsetScreenBytes", 0},
  }};
  return bench::RunComparing(argc, argv, kComparisons);
}
