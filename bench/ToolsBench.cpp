// The tools beside floors that write the same bytes with the same durability and the same
// system calls, and nothing else: export into a new directory and over an existing one
// (--force), and pack of the export back, of 3,276 cells of 80 x 50 and of 1,000 of
// 320 x 200. A floor turns each cell's row bytes straight into a 2-bit PNG's rows (and back)
// with libpng's plain calls, reads and writes the files with single calls, and puts its
// build on disk and in place as the tools do: one syncfs, the rename, the directory's fsync.
// The pack floor also does what a pack of a directory it was handed must: it parses the
// manifest, opens each file only beneath the directory as an ordinary file within the input
// limit, and checks from each PNG's header that the layout fits before it writes.
// Each floor runs on one thread and on as many as the tool chooses; its output is checked
// byte for byte against the tool's before anything is timed.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "codec/CellCodec.h"
#include "pc/Display.h"
#include "tests/fixture/CellFileBuilder.h"
#include "tools/CellSource.h"
#include "tools/Export.h"
#include "tools/OutputFile.h"
#include "tools/Pack.h"
#include "tools/Workers.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

struct Workload {
  std::string name;  // also the directory it works in
  int count;
  int width;
  int height;
};

const Workload kWorkloads[] = {{"small", 3276, 80, 50}, {"large", 1000, 320, 200}};

// The threads the tools choose for the workload, which the floor's second run uses too.
int ToolThreads(const Workload& w) {
  return celltools::WorkerCount(static_cast<std::size_t>(w.count),
                                static_cast<std::size_t>(w.count) * (w.width / 4) * w.height);
}

std::string CellName(int k) {
  char name[32];
  std::snprintf(name, sizeof name, "cell-%04d.png", k);
  return name;
}

void Fail(const std::string& what) {
  std::fprintf(stderr, "tools_bench: %s\n", what.c_str());
  std::exit(1);
}

Bytes ReadWhole(int directoryFd, const std::string& name) {
  const int fd = ::openat(directoryFd, name.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat status {};
  if (fd < 0 || ::fstat(fd, &status) != 0) Fail("cannot read " + name);
  Bytes bytes(static_cast<std::size_t>(status.st_size));
  if (::read(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    Fail("cannot read " + name);
  ::close(fd);
  return bytes;
}

void WriteNew(int directoryFd, const std::string& name, const Bytes& bytes) {
  const int fd = ::openat(directoryFd, name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
      ::close(fd) != 0)
    Fail("cannot write " + name);
}

// Runs work(k) for every k below `count` on `threads` threads.
template <class Work>
void OnThreads(int count, int threads, const Work& work) {
  std::atomic<int> next{0};
  const auto run = [&] {
    for (int k = next++; k < count; k = next++) work(k);
  };
  std::vector<std::thread> started;
  for (int t = 1; t < threads; ++t) started.emplace_back(run);
  run();
  for (std::thread& thread : started) thread.join();
}

void AppendToBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// The floor's PNG of one cell: each row's pairs split into the left half's bytes and then
// the right half's, handed to libpng as 2-bit rows.
Bytes FloorPng(const std::uint8_t* cell, int width, int height) {
  static const std::array<png_color, 4> palette = [] {
    std::array<png_color, 4> colours{};
    for (std::size_t i = 0; i < colours.size(); ++i)
      colours[i] = {pc::kGraphicsPalette[i].r, pc::kGraphicsPalette[i].g,
                    pc::kGraphicsPalette[i].b};
    return colours;
  }();
  const auto rowBytes = static_cast<std::size_t>(width / 4);
  const std::size_t pairs = rowBytes / 2;
  std::vector<png_byte> row(rowBytes);
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, AppendToBytes, nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 2,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, palette.data(), 4);
  png_write_info(png, info);
  const std::uint8_t* in = cell + cellcodec::kHeaderBytes;
  for (int y = 0; y < height; ++y, in += rowBytes) {
    for (std::size_t j = 0; j < pairs; ++j) {
      row[j] = in[2 * j + 1];
      row[pairs + j] = in[2 * j];
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

struct ReadSpan {
  const Bytes* bytes;
  std::size_t at = 0;
};

void ReadFromSpan(png_structp png, png_bytep data, png_size_t length) {
  auto* span = static_cast<ReadSpan*>(png_get_io_ptr(png));
  std::memcpy(data, span->bytes->data() + span->at, length);
  span->at += length;
}

// The floor's cell from one PNG: header, then each 2-bit row's halves put back in pairs.
void FloorCell(const Bytes& pngBytes, int width, int height, std::uint8_t* cell) {
  const auto rowBytes = static_cast<std::size_t>(width / 4);
  const std::size_t pairs = rowBytes / 2;
  std::vector<png_byte> row(rowBytes);
  const std::uint16_t words[3] = {0, static_cast<std::uint16_t>(width / 2),
                                  static_cast<std::uint16_t>(height)};
  for (int i = 0; i < 6; ++i) cell[i] = static_cast<std::uint8_t>(words[i / 2] >> (8 * (i % 2)));
  ReadSpan span{&pngBytes};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_read_fn(png, &span, ReadFromSpan);
  png_read_info(png, info);
  std::uint8_t* out = cell + cellcodec::kHeaderBytes;
  for (int y = 0; y < height; ++y) {
    png_read_row(png, row.data(), nullptr);
    for (std::size_t j = 0; j < pairs; ++j) {
      *out++ = row[pairs + j];
      *out++ = row[j];
    }
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
}

// What the floors know of a workload beforehand: the manifest's bytes as the tool writes them.
Bytes knownManifest[std::size(kWorkloads)];

// The floor's export of `w` into the new directory `target`, or with `force` over the
// existing one, as the tool does: a build beside it, put in place by a rename (a new
// directory) or exchanged with the old one, which is then emptied on the threads and removed.
void FloorExport(std::size_t which, const std::string& target, bool force, int threads) {
  const Workload& w = kWorkloads[which];
  const int workFd = ::open(w.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const Bytes file = ReadWhole(workFd, "cells.001");
  const std::string hidden = "." + target + ".partial-floor";
  if (force) {
    const int targetFd = ::openat(workFd, target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int k = 0; k <= w.count; ++k) {
      struct stat status {};
      ::fstatat(targetFd, k < w.count ? CellName(k).c_str() : "cells.json", &status, 0);
    }
    ::close(targetFd);
  }
  if (::mkdirat(workFd, hidden.c_str(), 0777) != 0) Fail("cannot make " + hidden);
  const int buildFd = ::openat(workFd, hidden.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  OnThreads(w.count, threads, [&](int k) {
    const std::size_t at = cellcodec::kTableOffset + static_cast<std::size_t>(k) * 3;
    const std::size_t offset = file[at] | file[at + 1] << 8 | file[at + 2] << 16;
    WriteNew(buildFd, CellName(k), FloorPng(file.data() + offset, w.width, w.height));
  });
  WriteNew(buildFd, "cells.json", knownManifest[which]);
  ::syncfs(buildFd);
  ::fsync(buildFd);
  if (::renameat2(workFd, hidden.c_str(), workFd, target.c_str(),
                  force ? RENAME_EXCHANGE : RENAME_NOREPLACE) != 0)
    Fail("cannot put " + hidden + " in place");
  ::fsync(workFd);
  if (force) {
    // The old directory, now under the hidden name, emptied and removed.
    const int oldFd = ::openat(workFd, hidden.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    OnThreads(w.count + 1, threads, [&](int k) {
      ::unlinkat(oldFd, k < w.count ? CellName(k).c_str() : "cells.json", 0);
    });
    ::close(oldFd);
    if (::unlinkat(workFd, hidden.c_str(), AT_REMOVEDIR) != 0) Fail("cannot remove " + hidden);
  }
  ::close(buildFd);
  ::close(workFd);
}

// A pack floor's input file as a pack must take one from a directory it was handed: opened
// only beneath that directory and never blocking on a FIFO, an ordinary file within the
// input limit, read in one call that would show it had grown (one byte more asked for).
Bytes ReadInputFloor(int directoryFd, const std::string& name) {
  open_how how{};
  how.flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const int fd =
      static_cast<int>(::syscall(SYS_openat2, directoryFd, name.c_str(), &how, sizeof how));
  struct stat status {};
  if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_size > celltools::kMaxInputBytes)
    Fail("cannot read " + name);
  Bytes bytes(static_cast<std::size_t>(status.st_size) + 1);
  if (::read(fd, bytes.data(), bytes.size()) != status.st_size) Fail("cannot read " + name);
  bytes.pop_back();
  ::close(fd);
  return bytes;
}

// The cell bytes a PNG's header says its picture takes, checked before it is decoded.
std::size_t PngCellBytes(const Bytes& png) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (png.size() < 8 + 8 + 13 || std::memcmp(png.data(), kSignature, 8) != 0 ||
      std::memcmp(png.data() + 12, "IHDR", 4) != 0)
    Fail("not a PNG");
  const auto word = [&png](std::size_t at) {
    return std::uint32_t{png[at]} << 24 | std::uint32_t{png[at + 1]} << 16 |
           std::uint32_t{png[at + 2]} << 8 | png[at + 3];
  };
  const std::uint32_t width = word(16);
  const std::uint32_t height = word(20);
  if (width == 0 || width % 8 != 0 || width > 8192 || height == 0 || height > 8192)
    Fail("a picture no cell holds");
  return cellcodec::kHeaderBytes + std::size_t{width / 4} * height;
}

// The floor's pack of `w`'s export into `out`, replacing it as cellpack --force does: the
// manifest parsed and its fields checked, each file read as an input from a directory
// handed over must be, its picture's size taken from its header and the layout known to fit
// before anything is written; then an unnamed file, fsync'd, linked to a hidden name,
// renamed over, the directory fsync'd.
void FloorPack(std::size_t which, const std::string& out, int threads) {
  const Workload& w = kWorkloads[which];
  const int workFd = ::open(w.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int exportFd = ::openat(workFd, "export", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const Bytes manifestText = ReadInputFloor(exportFd, "cells.json");
  const nlohmann::json manifest = nlohmann::json::parse(manifestText.begin(), manifestText.end());
  const nlohmann::json& entries = manifest.at("cells");
  std::vector<std::string> names;
  names.reserve(entries.size());
  for (const nlohmann::json& entry : entries) {
    std::string name = entry.at("file").get<std::string>();
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
      Fail("not a plain name: " + name);
    names.push_back(std::move(name));
  }
  if (static_cast<int>(names.size()) != w.count) Fail("the manifest's cells are not the export's");
  const auto terminator = manifest.at("terminator").get<std::int32_t>();
  if (DIR* listing = ::fdopendir(::dup(exportFd))) {
    while (const dirent* entry = ::readdir(listing)) benchmark::DoNotOptimize(entry);
    ::closedir(listing);
  }
  const std::size_t cellBytes =
      cellcodec::kHeaderBytes + static_cast<std::size_t>(w.width / 4) * w.height;
  const std::size_t tableEnd = cellcodec::kTableOffset + (w.count + 1) * 3;
  Bytes file(tableEnd + cellBytes * static_cast<std::size_t>(w.count));
  // Each cell made where the export's layout puts it; what its PNG's header said is summed and
  // checked against a cell file's limits before the file is written.
  std::atomic<std::size_t> measured{0};
  OnThreads(w.count, threads, [&](int k) {
    const Bytes png = ReadInputFloor(exportFd, names[static_cast<std::size_t>(k)]);
    measured += PngCellBytes(png);
    FloorCell(png, w.width, w.height, file.data() + tableEnd + k * cellBytes);
  });
  if (tableEnd + measured - cellBytes > static_cast<std::size_t>(cellcodec::kMaxOffset))
    Fail("the cells do not fit a cell file");
  // The canonical head: byte 0 and bytes 4..6 are 0, the table, then the terminator.
  const auto put24 = [&file](std::size_t at, std::size_t value) {
    for (int i = 0; i < 3; ++i) file[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  put24(1, static_cast<std::size_t>(terminator));
  for (int k = 0; k < w.count; ++k)
    put24(cellcodec::kTableOffset + 3 * k, tableEnd + k * cellBytes);
  put24(cellcodec::kTableOffset + 3 * static_cast<std::size_t>(w.count),
        static_cast<std::size_t>(terminator));
  const int fd = ::openat(workFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0 || ::write(fd, file.data(), file.size()) != static_cast<ssize_t>(file.size()) ||
      ::fsync(fd) != 0)
    Fail("cannot write " + out);
  struct stat existing {};
  ::fstatat(workFd, out.c_str(), &existing, AT_SYMLINK_NOFOLLOW);
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  const std::string hidden = "." + out + ".floor";
  if (::linkat(AT_FDCWD, self, workFd, hidden.c_str(), AT_SYMLINK_FOLLOW) != 0 ||
      ::renameat(workFd, hidden.c_str(), workFd, out.c_str()) != 0)
    Fail("cannot put " + out + " in place");
  ::close(fd);
  ::fsync(workFd);
  ::close(exportFd);
  ::close(workFd);
}

void RemoveIfThere(const std::string& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

// --- the benchmarks -------------------------------------------------------------------------

void ToolExportNew(benchmark::State& state, std::size_t which) {
  const Workload& w = kWorkloads[which];
  for (auto _ : state) {
    state.PauseTiming();
    RemoveIfThere(w.name + "/new");
    state.ResumeTiming();
    const process::Result<celltools::CellFile> file =
        celltools::LoadCellFile(w.name + "/cells.001");
    if (!file) Fail(file.error);
    if (!celltools::ExportCells(*file, w.name + "/new", false).errors.empty())
      Fail("the export failed");
  }
}

void FloorExportNew(benchmark::State& state, std::size_t which, int threads) {
  for (auto _ : state) {
    state.PauseTiming();
    RemoveIfThere(kWorkloads[which].name + "/new");
    state.ResumeTiming();
    FloorExport(which, "new", false, threads);
  }
}

void ToolExportForce(benchmark::State& state, std::size_t which) {
  const Workload& w = kWorkloads[which];
  for (auto _ : state) {
    const process::Result<celltools::CellFile> file =
        celltools::LoadCellFile(w.name + "/cells.001");
    if (!file) Fail(file.error);
    if (!celltools::ExportCells(*file, w.name + "/export", true).errors.empty())
      Fail("the export failed");
  }
}

void FloorExportForce(benchmark::State& state, std::size_t which, int threads) {
  for (auto _ : state) FloorExport(which, "export", true, threads);
}

void ToolPack(benchmark::State& state, std::size_t which) {
  const Workload& w = kWorkloads[which];
  for (auto _ : state) {
    const celltools::PackResult result =
        celltools::PackDirectory(w.name + "/export", w.name + "/packed.001");
    if (!result.errors.empty()) Fail("the pack failed");
    if (!celltools::WriteFileAtomically(w.name + "/packed.001", result.file, true))
      Fail("cannot write packed.001");
  }
}

void FloorPackBench(benchmark::State& state, std::size_t which, int threads) {
  for (auto _ : state) FloorPack(which, "packed.001", threads);
}

// Whether every file the floor writes is the tool's, byte for byte.
void CheckFloorsAgainstTools(std::size_t which) {
  const Workload& w = kWorkloads[which];
  const process::Result<celltools::CellFile> file = celltools::LoadCellFile(w.name + "/cells.001");
  if (!file || !celltools::ExportCells(*file, w.name + "/tool", false).errors.empty())
    Fail("cannot export the cells");
  const int workFd = ::open(w.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int toolFd = ::openat(workFd, "tool", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  knownManifest[which] = ReadWhole(toolFd, "cells.json");
  ::close(toolFd);
  ::close(workFd);
  FloorExport(which, "floor", false, 1);
  for (int k = 0; k <= w.count; ++k) {
    const std::string name = k < w.count ? CellName(k) : "cells.json";
    if (ReadWhole(AT_FDCWD, w.name + "/tool/" + name) !=
        ReadWhole(AT_FDCWD, w.name + "/floor/" + name))
      Fail("the floor's " + name + " is not the tool's");
  }
  fs::rename(w.name + "/tool", w.name + "/export");
  RemoveIfThere(w.name + "/floor");
  const celltools::PackResult packed =
      celltools::PackDirectory(w.name + "/export", w.name + "/packed.001");
  if (!packed.errors.empty() ||
      !celltools::WriteFileAtomically(w.name + "/packed.001", packed.file, true))
    Fail("cannot pack the export");
  FloorPack(which, "floor.001", 1);
  const Bytes cells = ReadWhole(AT_FDCWD, w.name + "/cells.001");
  if (ReadWhole(AT_FDCWD, w.name + "/packed.001") != cells ||
      ReadWhole(AT_FDCWD, w.name + "/floor.001") != cells)
    Fail("the packed files are not the cell file");
}

}  // namespace

int main(int argc, char** argv) {
  bench::ScratchDir dir;
  // The names the comparisons read, as the reporter gives them; they live as long as the run.
  static std::vector<std::string> reported;
  reported.reserve(3 * 3 * std::size(kWorkloads));
  std::vector<std::array<std::size_t, 3>> triples;  // tool, floor on one thread, on the tool's
  const auto named = [](const std::string& base) {
    reported.push_back(base + "/repeats:3");
    return reported.size() - 1;
  };
  for (std::size_t which = 0; which < std::size(kWorkloads); ++which) {
    const Workload& w = kWorkloads[which];
    fs::create_directory(w.name);
    fixture::CellFileBuilder builder;
    for (int k = 0; k < w.count; ++k)
      builder.AddBytes(cellcodec::CellBytes(
          {0, static_cast<std::int16_t>(w.width / 2), static_cast<std::int16_t>(w.height)},
          fixture::PatternBytes(static_cast<std::size_t>(w.width / 4) * w.height,
                                static_cast<unsigned>(k + 1))));
    dir.Write(w.name + "/cells.001", builder.Build());
    CheckFloorsAgainstTools(which);

    const int threads = ToolThreads(w);
    const auto add = [&](const std::string& what, auto tool, auto floor) {
      const std::string base = what + "/" + w.name;
      const std::string one = "Floor" + base + "/threads:1";
      const std::string same = "Floor" + base + "/threads:" + std::to_string(threads);
      benchmark::RegisterBenchmark(base.c_str(), tool, which)
          ->Unit(benchmark::kMillisecond)
          ->Repetitions(3);
      benchmark::RegisterBenchmark(one.c_str(), floor, which, 1)
          ->Unit(benchmark::kMillisecond)
          ->Repetitions(3);
      if (threads > 1)
        benchmark::RegisterBenchmark(same.c_str(), floor, which, threads)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(3);
      const std::size_t t = named(base);
      const std::size_t f1 = named(one);
      triples.push_back({t, f1, threads > 1 ? named(same) : f1});
    };
    add("ExportNew", ToolExportNew, FloorExportNew);
    add("ExportForce", ToolExportForce, FloorExportForce);
    add("Pack", ToolPack, FloorPackBench);
  }
  // On four cores or more a tool takes at most 0.35 of its floor on one thread, and on any
  // number at most 1.2 times its floor on as many threads as it uses.
  std::vector<bench::Comparison> comparisons;
  for (const auto& [tool, one, same] : triples) {
    comparisons.push_back({reported[tool], reported[one], 0.35, 4});
    comparisons.push_back({reported[tool], reported[same], 1.2, 1});
  }
  return bench::RunComparing(argc, argv, comparisons);
}
