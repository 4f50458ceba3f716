// Reading the offsets table of the cell file into the cell index.
#include "cellfile/CellIndex.h"

#include <algorithm>
#include <array>

#include "platform/Failure.h"

namespace cellfile {
namespace {

constexpr std::int32_t kTerminatorPosition = 2;  // 1-based position of bytes 1..3
constexpr std::int32_t kTableOffset = 7;         // 0-based offset of table entry 0
constexpr std::size_t kEntryBytes = 3;

std::int32_t Read24(const std::uint8_t* bytes) {
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16;
}

std::string PaddedName(std::size_t number) {
  std::string name = std::to_string(number);
  name.resize(kNameWidth, ' ');
  return name;
}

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

void BuildCellIndex(CellIndex& index, platform::FileTable& files) {
  const int number = files.FreeFileNumber();
  files.OpenBinary("cells.001", number);
  FileCloser closer(files, number);

  std::array<std::uint8_t, kEntryBytes> terminatorBytes{};
  files.ReadBytes(number, kTerminatorPosition, terminatorBytes);
  const std::int32_t terminator = Read24(terminatorBytes.data());
  const std::int32_t length = files.FileLength(number);

  // Past the end of the file every entry reads as 0, so a table without its terminator
  // ends where the file does; an entry cut short by the end still counts. One entry more
  // than an index holds is enough to know that a table is too long. A terminator of 0
  // ends the table before its first entry.
  const std::int64_t entriesInFile =
      length > kTableOffset
          ? (std::int64_t{length} - kTableOffset + std::int64_t{kEntryBytes} - 1) / kEntryBytes
          : 0;
  const std::size_t entriesToRead =
      terminator == 0
          ? 0
          : static_cast<std::size_t>(std::min<std::int64_t>(entriesInFile, kMaxCells + 1));
  std::vector<std::uint8_t> table(entriesToRead * kEntryBytes);
  if (!table.empty()) files.ReadBytes(number, kTableOffset + 1, table);

  std::size_t cellCount = 0;
  while (cellCount < entriesToRead && Read24(&table[cellCount * kEntryBytes]) != terminator)
    ++cellCount;
  if (cellCount == 0 || cellCount > static_cast<std::size_t>(kMaxCells))
    throw platform::Failure(platform::message::SubscriptOutOfRange);

  CellIndex built(cellCount);
  for (std::size_t k = 0; k < cellCount; ++k) {
    built[k].offset = Read24(&table[k * kEntryBytes]);
    built[k].name = PaddedName(k);
  }
  for (std::size_t k = 0; k + 1 < cellCount; ++k)
    built[k].size = built[k + 1].offset - built[k].offset;
  built.back().size = length - built.back().offset;
  index = std::move(built);
}

}  // namespace cellfile
