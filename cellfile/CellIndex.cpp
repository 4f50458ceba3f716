// Reading the offsets table of the cell file into the cell index.
#include "cellfile/CellIndex.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <span>

#include "platform/Failure.h"

namespace cellfile {
namespace {

constexpr std::int32_t kTerminatorPosition = 2;  // 1-based position of bytes 1..3
constexpr std::int32_t kTableOffset = 7;         // 0-based offset of table entry 0
constexpr std::size_t kEntryBytes = 3;

// The 24-bit value at `bytes`, least significant byte first. The byte after the three must
// be readable too: where one 32-bit load can take them, it takes that byte as well and drops
// it.
std::int32_t Read24(const std::uint8_t* bytes) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint32_t word;
    std::memcpy(&word, bytes, sizeof word);
    return static_cast<std::int32_t>(word & 0xFFFFFF);
  }
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16;
}

// The first four characters of the name of `number`, a multiple of 10 below 10,000: its
// digits, then blanks, as one word in memory order; and the shift that reaches its last
// digit, a '0', in that word.
struct Leading {
  std::uint32_t characters = 0;
  unsigned lastShift = 0;
};

constexpr Leading LeadingCharacters(std::size_t number) {
  const unsigned count = number >= 1000 ? 4 : number >= 100 ? 3 : number >= 10 ? 2 : 1;
  auto shiftOf = [](unsigned i) {
    return std::endian::native == std::endian::little ? 8 * i : 8 * (3 - i);
  };
  Leading leading{0, shiftOf(count - 1)};
  for (unsigned i = 0; i < 4; ++i) {
    unsigned character = ' ';
    if (i < count) {
      std::size_t digit = number;
      for (unsigned d = i + 1; d < count; ++d) digit /= 10;
      character = '0' + static_cast<unsigned>(digit % 10);
    }
    leading.characters |= std::uint32_t{character} << shiftOf(i);
  }
  return leading;
}

// LeadingCharacters of every multiple of 10 an index can reach, worked out when compiling.
constexpr auto kTens = [] {
  static_assert(kMaxCells < 10000, "names of four digits at most");
  std::array<Leading, kMaxCells / 10 + 1> tens{};
  for (std::size_t i = 0; i < tens.size(); ++i) tens[i] = LeadingCharacters(10 * i);
  return tens;
}();

// Closes the file the build opened, also when a failure ends the build early.
class FileCloser {
 public:
  FileCloser(platform::FileTable& files, int number) : files_(files), number_(number) {}
  ~FileCloser() { files_.CloseFile(number_); }
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;

 private:
  platform::FileTable& files_;
  int number_;
};

}  // namespace

void BuildCellIndex(CellIndex& index, platform::FileTable& files, const std::string& fileName) {
  const int number = files.FreeFileNumber();
  files.OpenBinary(fileName, number);
  FileCloser closer(files, number);

  // One read takes the terminator (bytes 1..3) and as much of the table as can matter: one
  // entry more than an index holds is enough to know that a table is too long.
  constexpr std::size_t kHeadBytes = kTableOffset - 1 + (kMaxCells + 1) * kEntryBytes;
  std::array<std::uint8_t, kHeadBytes + 1> head;  // and one for Read24 to load after the last
  head.back() = 0;
  files.ReadBytes(number, kTerminatorPosition, std::span(head).first<kHeadBytes>());
  const std::int32_t terminator = Read24(head.data());
  const std::uint8_t* table = head.data() + (kTableOffset - 1);
  const std::int32_t length = files.FileLength(number);

  // Past the end of the file every entry reads as 0, so a table without its terminator
  // ends where the file does; an entry cut short by the end still counts. A terminator of 0
  // ends the table before its first entry.
  const std::int64_t entriesInFile =
      length > kTableOffset
          ? (std::int64_t{length} - kTableOffset + std::int64_t{kEntryBytes} - 1) / kEntryBytes
          : 0;
  const std::size_t entriesToRead =
      terminator == 0
          ? 0
          : static_cast<std::size_t>(std::min<std::int64_t>(entriesInFile, kMaxCells + 1));

  std::size_t cellCount = 0;
  while (cellCount < entriesToRead && Read24(table + cellCount * kEntryBytes) != terminator)
    ++cellCount;
  if (cellCount == 0 || cellCount > static_cast<std::size_t>(kMaxCells))
    throw platform::Failure(platform::message::SubscriptOutOfRange);

  // Every field of every entry is written below, so the index's storage is reused as it is.
  index.resize(cellCount);
  CellEntry* const entries = index.data();
  // Names go by tens: an entry's name is the looked-up name of its ten, ending in 0, with its
  // own last digit added. It is put together in a register rather than in memory, so that
  // nothing just stored has to be read back.
  constexpr std::uint64_t kBlanks = 0x2020202020202020;
  std::int32_t offset = Read24(table);
  for (std::size_t tens = 0; tens < cellCount; tens += 10) {
    const auto [lead, lastShift] = kTens[tens / 10];
    for (std::size_t k = tens; k < std::min(tens + 10, cellCount); ++k) {
      // The last cell runs to the end of the file; the terminator plays no part in any size.
      const std::int32_t next = k + 1 < cellCount ? Read24(table + (k + 1) * kEntryBytes) : length;
      CellEntry& entry = entries[k];
      entry.offset = offset;
      entry.size = next - offset;
      const std::uint32_t front = lead + (static_cast<std::uint32_t>(k - tens) << lastShift);
      std::memcpy(entry.name.data(), &front, sizeof front);
      std::memcpy(entry.name.data() + sizeof front, &kBlanks, sizeof kBlanks);
      offset = next;
    }
  }
}

void BuildCellIndex(CellIndex& index, platform::FileTable& files) {
  BuildCellIndex(index, files, "cells.001");
}

}  // namespace cellfile
