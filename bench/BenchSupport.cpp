// Benchmark support: scratch directories and the ratio summary.
#include "bench/BenchSupport.h"

#include "cellfile/CellPicture.h"
#include "frontends/headless/HeadlessFrontend.h"
#include "platform/Console.h"
#include "platform/Failure.h"
#include "platform/Files.h"

#include <benchmark/benchmark.h>
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

// The old working directory is saved before the constructor body runs, because the body changes
// directory and the destructor needs the way back.
ScratchDir::ScratchDir() : previous_(std::filesystem::current_path()) {
  std::string pattern = (std::filesystem::temp_directory_path() / "cellview-bench-XXXXXX").string();
  // mkdtemp fills in the six X's inside the string's own buffer, so on success the pattern holds
  // the name of the directory made.
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot make a scratch directory");
  path_ = pattern;
  std::filesystem::current_path(path_);
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // Stepping out comes first, so the process is not left standing in a removed directory. The
  // error_code overloads keep a failure here from throwing out of a destructor.
  std::filesystem::current_path(previous_, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void ScratchDir::Write(const std::string& name, std::span<const std::uint8_t> bytes) const {
  // A name may lead into a subdirectory, but that must exist already, since a stream creates only
  // the file.
  std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  // Closing flushes what is still buffered, so testing the stream only now catches a failed open,
  // write or flush alike.
  if (!out) throw std::runtime_error("cannot write " + name);
}

void ShowCellEachIteration(benchmark::State& state, std::size_t cell, std::uint32_t offset) {
  headless::HeadlessOptions quiet;
  quiet.keepEcho = true;
  headless::HeadlessFrontend frontend(std::move(quiet));
  platform::FileTable files;
  platform::Console console(frontend, files);
  // Built ahead of the loop so that making the string is not timed.
  const std::string name = std::to_string(cell) + std::string(11, ' ');
  for (auto _ : state) {
    try {
      cellfile::ShowCell(name, static_cast<std::int32_t>(offset), 0, console, files, "cells.001");
    } catch (const platform::Failure& failure) {
      // SkipWithError does not leave the loop by itself, hence the break. The run is then marked
      // as failed, and ReportRuns keeps no time for it.
      state.SkipWithError(failure.what());
      break;
    }
    // Makes the pixels count as read, so the compiler cannot drop the drawing as unused work.
    benchmark::DoNotOptimize(console.GetScreen().Pixels().data());
    benchmark::ClobberMemory();
  }
}

namespace {

// The console report, and beside it the fastest real time per iteration of each benchmark.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only for a terminal: the flag that says so is not read for a reporter of one's own.
  RecordingReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      // The accumulated time is in seconds whatever unit a benchmark displays, so the ratios need
      // no conversion: 0.5 s over 1,000 iterations is 0.0005.
      const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
      // Repetitions share one name. Of 5, 4 and 6 ms, the first is inserted, the second replaces
      // it and the third changes nothing.
      auto [entry, added] = seconds_.emplace(run.benchmark_name(), seconds);
      if (!added && seconds < entry->second) entry->second = seconds;
    }
  }

  const std::map<std::string, double, std::less<>>& Seconds() const { return seconds_; }

 private:
  // The transparent std::less<> lets RunComparing look up a string_view without building a string.
  std::map<std::string, double, std::less<>> seconds_;
};

}  // namespace

int RunComparing(int argc, char** argv, std::span<const Comparison> comparisons) {
  benchmark::Initialize(&argc, argv);
  // Initialize has already taken the flags it knows out of argv, so whatever remains is an error.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto& seconds = reporter.Seconds();
  // The cores this run may use: taskset narrows them.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  // If the call fails, one core is assumed, which leaves goals that need more cores unjudged.
  const int cores = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
  bool header = false;
  for (const Comparison& comparison : comparisons) {
    const auto measured = seconds.find(comparison.measured);
    const auto baseline = seconds.find(comparison.baseline);
    // A side is absent when a filter left it out or its runs failed.
    if (measured == seconds.end() || baseline == seconds.end()) continue;
    if (!header) {
      std::printf("\nratios (fastest repetition of each):\n");
      header = true;
    }
    const double ratio = measured->second / baseline->second;
    // A string_view need not end in a null, so each name is printed with its length.
    std::printf("  %.*s / %.*s = %.2fx", static_cast<int>(comparison.measured.size()),
                comparison.measured.data(), static_cast<int>(comparison.baseline.size()),
                comparison.baseline.data(), ratio);
    // With a goal of 0.35 and minCores 4, a run on 2 cores prints "not judged on 2", whatever the
    // ratio.
    if (comparison.goal > 0 && comparison.minCores > 1)
      std::printf(" (goal <= %gx on %d+ cores: %s)", comparison.goal, comparison.minCores,
                  cores < comparison.minCores ? ("not judged on " + std::to_string(cores)).c_str()
                  : ratio <= comparison.goal  ? "met"
                                              : "MISSED");
    else if (comparison.goal > 0)
      std::printf(" (goal <= %gx: %s)", comparison.goal,
                  ratio <= comparison.goal ? "met" : "MISSED");
    std::printf("\n");
  }
  // A missed goal shows only in the printed text, not in the exit status.
  return 0;
}

}  // namespace bench
