// Reading the offsets table of the cell file into the cell index.
#include "cellfile/CellIndex.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <span>

#include "codec/CellCodec.h"
#include "platform/Failure.h"

namespace cellfile {
namespace {

constexpr std::int32_t kTerminatorPosition = cellcodec::kTerminatorOffset + 1;  // 1-based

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

// The last eight of a name's twelve characters: no name is longer than four.
constexpr std::uint64_t kBlanks = 0x2020202020202020;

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

// Reads into `head` (byte 0 aside) the terminator and as much of the table as can matter,
// in one read. That read may fail in bytes the table never reaches, so after a failure the
// table is read again entry by entry, three bytes at a time, up to its end: that fails only
// where such a reading would.
void ReadTable(platform::FileTable& files, int number,
               std::span<std::uint8_t, cellcodec::kTableReach> head) {
  try {
    files.ReadBytes(number, kTerminatorPosition, head.subspan<1>());
    return;
  } catch (const platform::Failure&) {
  }
  std::fill(head.begin(), head.end(), std::uint8_t{0});
  const auto terminatorBytes = head.subspan<cellcodec::kTerminatorOffset, 3>();
  files.ReadBytes(number, kTerminatorPosition, terminatorBytes);
  const std::int32_t terminator = cellcodec::Read24(terminatorBytes);
  if (terminator == 0) return;
  const std::int32_t length = files.FileLength(number);
  files.SeekFile(number, static_cast<std::int32_t>(cellcodec::kTableOffset) + 1);
  for (std::size_t k = 0; k <= static_cast<std::size_t>(kMaxCells); ++k) {
    const std::size_t at = cellcodec::kTableOffset + k * cellcodec::kEntryBytes;
    if (static_cast<std::int64_t>(at) >= length) return;
    const auto entry = head.subspan(at).first<cellcodec::kEntryBytes>();
    files.ReadBytes(number, std::nullopt, entry);
    if (cellcodec::Read24(entry) == terminator) return;
  }
}

}  // namespace

void BuildCellIndex(CellIndex& index, platform::FileTable& files, const std::string& fileName) {
  const int number = files.FreeFileNumber();
  files.OpenBinary(fileName, number);
  FileCloser closer(files, number);

  std::array<std::uint8_t, cellcodec::kTableReach> head;
  head[0] = 0;  // not read: no part of the table
  ReadTable(files, number, head);
  const std::int32_t length = files.FileLength(number);
  // The table is read into storage kept from one build to the next, so that indexing a file
  // again allocates nothing: that keeps an index of 3,276 cells within three times one read
  // of its table.
  thread_local cellcodec::CellTable table;
  cellcodec::ParseTable(head, length, table);
  if (table.status != cellcodec::TableStatus::Ok)
    throw platform::Failure(pc::message::SubscriptOutOfRange);

  // Every field of every entry is written below, so the index's storage is reused as it is.
  const std::size_t cellCount = table.entries.size();
  index.resize(cellCount);
  CellEntry* const entries = index.data();
  const cellcodec::TableEntry* const read = table.entries.data();
  // Names go by tens: an entry's name is the looked-up name of its ten, ending in 0, with its
  // own last digit added. It is put together in a register rather than in memory, so that
  // nothing just stored has to be read back.
  for (std::size_t first = 0; first < cellCount; first += 10) {
    const Leading ten = kTens[first / 10];
    const std::size_t end = std::min(first + 10, cellCount);
    for (std::size_t k = first; k < end; ++k) {
      CellEntry& entry = entries[k];
      entry.offset = read[k].offset;
      entry.size = read[k].size;
      const auto digit = static_cast<std::uint32_t>(k - first);
      const std::uint32_t front = ten.characters + (digit << ten.lastShift);
      std::memcpy(entry.name.data(), &front, sizeof front);
      std::memcpy(entry.name.data() + sizeof front, &kBlanks, sizeof kBlanks);
    }
  }
}

}  // namespace cellfile
