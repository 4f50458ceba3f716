// Shared by the benchmark programs: a scratch directory to run in, a console showing a cell
// each iteration, and a main that prints each measurement's ratio to its baseline.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>

namespace bench {

// A fresh directory under $TMPDIR that is the working directory while the object lives, and
// is removed with everything in it afterwards.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  void Write(const std::string& name, std::span<const std::uint8_t> bytes) const;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

// Shows the cell at 0-based `offset` of the scratch directory's cells.001 once per
// iteration, through one console kept for the whole run.
void ShowCellEachIteration(benchmark::State& state, std::size_t cell, std::uint32_t offset);

// One line of the summary: the measured benchmark's time over the baseline's.
struct Comparison {
  std::string_view measured;
  std::string_view baseline;
  double goal;       // the ratio not to exceed; 0 for a figure that only explains another
  int minCores = 1;  // the goal holds on this many cores or more; fewer are not judged
};

// Runs the benchmarks the command line selects, then prints each comparison whose two sides
// both ran. Returns 0, or 1 when a flag is not understood.
int RunComparing(int argc, char** argv, std::span<const Comparison> comparisons);

}  // namespace bench
