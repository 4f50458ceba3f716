// format_fixtures DIR: writes the cell files the format description is checked on, beside
// the fuzzer's corpus of edge files:
//   random-NN.001     pictures, failing checks and odd widths laid out one after another;
//   scattered-NN.001  a table of random offsets into random bytes, some past the end;
//   and a few tables the corpus has no example of.
// The same seed always gives the same files, so a failure can be looked at again.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "codec/CellCodec.h"
#include "tests/fixture/CellFileBuilder.h"

namespace {

using fixture::Bytes;
using fixture::CellData;
using fixture::CellFileBuilder;

int Between(std::mt19937& random, int low, int high) {
  return std::uniform_int_distribution<int>(low, high)(random);
}

Bytes RandomBytes(std::mt19937& random, std::size_t count) {
  Bytes bytes(count);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(Between(random, 0, 255));
  return bytes;
}

// Mostly pictures; now and then a failing check, a width that rounds or no rows at all.
CellData RandomCell(std::mt19937& random) {
  CellData cell;
  cell.halfWidth = static_cast<std::int16_t>(Between(random, -6, 48));
  cell.rowCount = static_cast<std::int16_t>(Between(random, -2, 30));
  if (Between(random, 0, 7) == 0)
    cell.checkWord = static_cast<std::int16_t>(Between(random, -9, 9));
  const int w = cellcodec::RoundedHalfWidth(cell.halfWidth);
  const std::size_t rowBytes = w > 0 && cell.rowCount > 0 ? w / 2 * cell.rowCount : 0;
  cell.rows = RandomBytes(random, rowBytes);
  return cell;
}

Bytes RandomFile(std::mt19937& random) {
  CellFileBuilder builder;
  for (int k = Between(random, 1, 40); k > 0; --k) builder.Add(RandomCell(random));
  return builder.Build();
}

// Offsets anywhere in or just past the bytes, in any order, repeats allowed.
Bytes ScatteredFile(std::mt19937& random) {
  const int count = Between(random, 1, 30);
  const std::size_t length = 7 + 3 * (count + 1) + Between(random, 0, 600);
  std::vector<std::uint32_t> offsets;
  std::vector<std::int32_t> signedOffsets;
  for (int k = 0; k < count; ++k) {
    const auto offset = static_cast<std::uint32_t>(Between(random, 0, int(length) + 20));
    offsets.push_back(offset);
    signedOffsets.push_back(static_cast<std::int32_t>(offset));
  }
  Bytes bytes = fixture::TableBytes(
      static_cast<std::uint32_t>(cellcodec::ChooseTerminator(signedOffsets)), offsets);
  const Bytes rest = RandomBytes(random, length - bytes.size());
  bytes.insert(bytes.end(), rest.begin(), rest.end());
  return bytes;
}

std::vector<std::pair<std::string, Bytes>> Fixtures() {
  std::vector<std::pair<std::string, Bytes>> files;
  std::mt19937 random(20240515);
  for (int n = 0; n < 12; ++n) {
    files.emplace_back("random-" + std::to_string(n), RandomFile(random));
    files.emplace_back("scattered-" + std::to_string(n), ScatteredFile(random));
  }
  const Bytes oneRow = fixture::CellBytes({0, 4, 1, {0x1B, 0xE4}});
  // No terminator entry, and the file ends on a whole entry: every entry is a cell, the last
  // two made of the cell's own bytes.
  Bytes unterminated = fixture::TableBytes(0xFFFFFF, std::vector<std::uint32_t>{13}, false);
  unterminated.insert(unterminated.end(), 3, 0);
  unterminated.insert(unterminated.end(), oneRow.begin(), oneRow.end());
  unterminated.push_back(0);
  files.emplace_back("unterminated-whole", unterminated);
  // The terminator entry is the file's last three bytes.
  files.emplace_back("terminator-last",
                     fixture::TableBytes(0x000100, std::vector<std::uint32_t>{4, 90}));
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: format_fixtures DIR\n");
    return 2;
  }
  try {
    for (const auto& [name, bytes] : Fixtures())
      fixture::SaveFile(std::string(argv[1]) + "/" + name + ".001", bytes);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "format_fixtures: %s\n", error.what());
    return 1;
  }
  return 0;
}
