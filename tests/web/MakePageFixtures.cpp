// page_fixtures DIR: writes the cell files the page tests open, one NAME.001 per case, each
// built in code so that the native viewer and the page are given the same bytes.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "codec/CellCodec.h"
#include "tests/fixture/CellFileBuilder.h"

namespace {

using fixture::CellData;
using fixture::CellFileBuilder;
using fixture::PictureCell;

// A picture whose colour depends on x, y and `seed`, so every cell looks different.
CellData Pattern(std::int16_t halfWidth, std::int16_t rowCount, int seed) {
  return PictureCell(halfWidth, rowCount,
                     [seed](int x, int y) { return ((x / (seed + 2)) + (y / 3) + seed) % 4; });
}

std::vector<std::pair<std::string, fixture::Bytes>> Fixtures() {
  std::vector<std::pair<std::string, fixture::Bytes>> files;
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
  files.emplace_back("empty", fixture::Bytes{});
  // A half width that overflows when rounded: the failure report over a blank picture.
  files.emplace_back("overflow", CellFileBuilder()
                                     .Add(Pattern(8, 8, 5))
                                     .Add({.halfWidth = 32765, .rowCount = 1, .rows = {0, 0}})
                                     .Build());
  // One byte: no table to read, a failure report in text mode.
  files.emplace_back("one_byte", fixture::Bytes{0});
  // A full screen whose every pixel differs from its neighbours across and down, so that a
  // column or row dropped in scaling shows.
  files.emplace_back(
      "checks", CellFileBuilder()
                    .Add(PictureCell(160, 200, [](int x, int y) { return (x % 2) + 2 * (y % 2); }))
                    .Build());
  // Twenty small pictures, for keys typed ahead.
  CellFileBuilder twenty;
  for (int i = 0; i < 20; ++i) twenty.Add(Pattern(static_cast<std::int16_t>(8 + 4 * i), 40, i));
  files.emplace_back("twenty", twenty.Build());
  // The most cells a table may hold, small pictures of many sizes with a failing check and
  // an empty picture among them: the studio's thumbnails and table at their largest.
  CellFileBuilder most;
  for (int i = 0; i < cellcodec::kMaxCells; ++i) {
    if (i % 97 == 13)
      most.Add({.checkWord = 1, .halfWidth = 4, .rowCount = 1, .rows = {0x1B, 0xE4}});
    else if (i % 101 == 50)
      most.Add({.halfWidth = 0, .rowCount = 0, .rows = {}});
    else
      most.Add(Pattern(static_cast<std::int16_t>(4 + 4 * (i % 7)),
                       static_cast<std::int16_t>(4 + i % 13), i % 5));
  }
  files.emplace_back("most", most.Build());
  // Cells 0 and 1 are one entry twice, so each pixel of one is a pixel of the other; cell 2
  // asks for ten rows of which the file holds two; cell 3 overflows; cell 4 starts past the
  // end of the file.
  const CellData shared = Pattern(8, 4, 1);
  const CellData cut{.halfWidth = 4, .rowCount = 10, .rows = {0x1B, 0xE4, 0xE4, 0x1B}};
  const CellData overflows{.halfWidth = 32765, .rowCount = 1, .rows = {0, 0}};
  const std::uint32_t first = cellcodec::kTableOffset + 6 * cellcodec::kEntryBytes;
  const auto second = static_cast<std::uint32_t>(first + fixture::CellBytes(shared).size());
  const auto third = static_cast<std::uint32_t>(second + fixture::CellBytes(overflows).size());
  // The cut cell last in the file, so that its rows run past the end.
  const std::vector<std::uint32_t> offsets = {first, first, third, second, 0xFFFF00};
  fixture::Bytes overlapping = fixture::TableBytes(0xFFFFFF, offsets);
  for (const CellData& cell : {shared, overflows, cut}) {
    const fixture::Bytes body = fixture::CellBytes(cell);
    overlapping.insert(overlapping.end(), body.begin(), body.end());
  }
  files.emplace_back("shared", overlapping);
  // The largest file the format allows, 16,777,215 bytes: sixteen cells of 1 MiB, then one
  // of 80 x 811 pixels whose last row ends with the file.
  CellFileBuilder biggest;
  for (int i = 0; i < 16; ++i)
    biggest.Add(
        {.halfWidth = 2048, .rowCount = 1023, .rows = fixture::PatternBytes(1023 * 1024, i + 1)});
  biggest.Add(Pattern(40, 811, 3));
  fixture::Bytes largest = biggest.Build();
  if (largest.size() != static_cast<std::size_t>(cellcodec::kMaxOffset))
    throw std::runtime_error("the largest file is " + std::to_string(largest.size()) + " bytes");
  files.emplace_back("biggest", std::move(largest));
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
      fixture::SaveFile(std::string(argv[1]) + "/" + name + ".001", bytes);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "page_fixtures: %s\n", error.what());
    return 1;
  }
  return 0;
}
