// page_fixtures DIR: writes the cell files the page tests open, one NAME.001 per case, each
// built in code so that the native viewer and the page are given the same bytes.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "cellfile/CellFileBuilder.h"

namespace {

using cellfile::CellData;
using cellfile::CellFileBuilder;
using cellfile::PictureCell;

// A picture whose colour depends on x, y and `seed`, so every cell looks different.
CellData Pattern(std::int16_t halfWidth, std::int16_t rowCount, int seed) {
  return PictureCell(halfWidth, rowCount,
                     [seed](int x, int y) { return ((x / (seed + 2)) + (y / 3) + seed) % 4; });
}

std::vector<std::pair<std::string, cellfile::Bytes>> Fixtures() {
  std::vector<std::pair<std::string, cellfile::Bytes>> files;
  // Three pictures: a full screen, a small one, and one larger than the screen.
  files.emplace_back("pictures", CellFileBuilder()
                                     .Add(Pattern(160, 200, 0))
                                     .Add(Pattern(13, 17, 1))
                                     .Add(Pattern(220, 230, 2))
                                     .Build());
  // The first cell fails its check: the notice stands over the banner in text mode.
  files.emplace_back("check_failed_first",
                     CellFileBuilder()
                         .Add({.checkWord = 7, .halfWidth = 4, .rowCount = 1, .rows = {0x1B, 0xE4}})
                         .Add(Pattern(40, 50, 3))
                         .Build());
  // A picture, then a cell whose check fails: the notice stands over the picture.
  files.emplace_back(
      "check_failed_later",
      CellFileBuilder()
          .Add(Pattern(160, 200, 4))
          .Add({.checkWord = -2, .halfWidth = 4, .rowCount = 1, .rows = {0x1B, 0xE4}})
          .Build());
  // No bytes at all: the missing-file lines.
  files.emplace_back("empty", cellfile::Bytes{});
  // A half width that overflows when rounded: the failure report over a blank picture.
  files.emplace_back("overflow", CellFileBuilder()
                                     .Add(Pattern(8, 8, 5))
                                     .Add({.halfWidth = 32765, .rowCount = 1, .rows = {0, 0}})
                                     .Build());
  // One byte: no table to read, a failure report in text mode.
  files.emplace_back("one_byte", cellfile::Bytes{0});
  // Twenty small pictures, for keys typed ahead.
  CellFileBuilder twenty;
  for (int i = 0; i < 20; ++i) twenty.Add(Pattern(static_cast<std::int16_t>(8 + 4 * i), 40, i));
  files.emplace_back("twenty", twenty.Build());
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: page_fixtures DIR\n");
    return 2;
  }
  try {
    for (const auto& [name, bytes] : Fixtures())
      cellfile::SaveFile(std::string(argv[1]) + "/" + name + ".001", bytes);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "page_fixtures: %s\n", error.what());
    return 1;
  }
  return 0;
}
