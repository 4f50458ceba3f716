// Writes the fuzzer's seed corpus: small cell files, each one kind of cell or table that the
// viewer must handle. Usage: fuzz_make_seeds DIR (the committed corpus is fuzz/corpus).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/fixture/CellFileBuilder.h"

namespace {

using fixture::Bytes;
using fixture::CellData;
using fixture::CellFileBuilder;

// A cell whose rows are pattern bytes, `dataBytes` of them whatever the header asks for.
CellData PatternCell(std::int16_t halfWidth, std::int16_t rowCount, std::size_t dataBytes,
                     std::int16_t checkWord = 0) {
  return {checkWord, halfWidth, rowCount,
          fixture::PatternBytes(dataBytes, static_cast<unsigned>(halfWidth))};
}

// A table as given, then `body` from byte `bodyAt` on (zeros in between).
Bytes Raw(std::uint32_t terminator, const std::vector<std::uint32_t>& entries, bool terminated,
          std::size_t bodyAt = 0, const Bytes& body = {}) {
  Bytes bytes = fixture::TableBytes(terminator, entries, terminated);
  if (bytes.size() < bodyAt) bytes.resize(bodyAt, 0);
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

Bytes Concat(Bytes first, const Bytes& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// `count` entries that all lead to one cell right behind the table.
Bytes SameCellTimes(std::size_t count, const Bytes& cell) {
  const std::size_t bodyAt = 7 + 3 * (count + 1);
  const std::vector<std::uint32_t> entries(count, static_cast<std::uint32_t>(bodyAt));
  return Raw(0xFFFFFF, entries, true, bodyAt, cell);
}

std::vector<std::pair<std::string, Bytes>> Seeds() {
  const Bytes oneRow = fixture::CellBytes({0, 4, 1, {0x1B, 0xE4}});
  return {
      {"one_cell", CellFileBuilder().AddBytes(oneRow).Build()},
      {"three_pictures",
       CellFileBuilder()
           .Add(fixture::PictureCell(8, 3, [](int x, int y) { return (x + y) % 4; }))
           .Add(fixture::PictureCell(13, 2, [](int x, int) { return x / 4 % 4; }))
           .Add(fixture::PictureCell(1, 4, [](int, int y) { return 3 - y % 4; }))
           .Build()},
      {"check_failed", CellFileBuilder()
                           .AddBytes(oneRow)
                           .Add(PatternCell(8, 2, 16, 7))
                           .Add(PatternCell(8, 2, 16, -2))
                           .Build()},
      {"odd_widths", CellFileBuilder()
                         .Add(PatternCell(5, 2, 16))
                         .Add(PatternCell(-5, 3, 8))
                         .Add(PatternCell(0, 3, 8))
                         .Add(PatternCell(81, 2, 168))
                         .Add(PatternCell(162, 1, 82))
                         .Build()},
      // The table runs to the end of the file: the cell's own bytes are entries too.
      {"no_terminator", Raw(0xFFFFFF, {10}, false, 10, oneRow)},
      {"header_past_end", Raw(0x000100, {16, 5000}, true, 16, oneRow)},
      {"header_cut_by_end", Raw(0x000100, {13}, true, 13, {0x00, 0x00, 0x09})},
      {"overflow", CellFileBuilder().AddBytes(oneRow).Add(PatternCell(32767, 1, 8)).Build()},
      {"widest_no_rows", CellFileBuilder().Add(PatternCell(32767, 0, 8)).Build()},
      {"widest_drawn", CellFileBuilder().Add(PatternCell(32764, 2, 40)).Build()},
      {"terminator_zero", Raw(0, {13}, false, 13, oneRow)},
      {"first_entry_terminator", Raw(13, {13}, false, 13, oneRow)},
      // Sizes -8, 0 and the rest of the file.
      {"decreasing_offsets", Raw(0x000100, {27, 19, 19}, true, 19, Concat(oneRow, oneRow))},
      {"three_bytes", Bytes{0x00, 0x0A, 0x00}},
      {"negative_rows",
       CellFileBuilder().Add(PatternCell(8, -32768, 8)).Add(PatternCell(8, -1, 8)).Build()},
      {"top_offsets", Raw(0xFFFFFF, {0xFFFFFE, 0xFFFFFD, 19}, true, 19, oneRow)},
      {"wide_and_tall", CellFileBuilder().Add(PatternCell(330, 230, 700)).Build()},
      // The most cells an index holds, and one more.
      {"most_cells", SameCellTimes(3276, oneRow)},
      {"one_cell_too_many", SameCellTimes(3277, oneRow)},
      {"reads_into_next",
       CellFileBuilder().Add(PatternCell(40, 30, 40)).Add(PatternCell(60, 10, 600)).Build()},
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path directory = argv[1];
  std::filesystem::create_directories(directory);
  for (const auto& [name, bytes] : Seeds()) {
    std::ofstream out(directory / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", (directory / name).c_str());
      return 1;
    }
  }
  return 0;
}
