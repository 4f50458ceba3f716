// Numbered binary files over POSIX: 1-based positions, zero-filled short reads, and every
// failure turned into one of the report's messages (thrown as platform::Failure).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/FileFaults.h"

namespace platform {

class FileTable {
 public:
  static constexpr int kMaxNumber = 255;

  FileTable() = default;
  FileTable(const FileTable&) = delete;
  FileTable& operator=(const FileTable&) = delete;
  ~FileTable();  // closes whatever is still open

  // The smallest number >= 1 that no open file uses.
  int FreeFileNumber() const;

  // Opens `name` read/write, else write-only, else read-only; an absent name is created
  // empty. Only ordinary files stay open: anything else fails with "Path/File access
  // error" without being waited on. "File already open" when `number` is in use.
  void OpenBinary(const std::string& name, int number);

  // As OpenBinary, but an absent name is left absent and false is returned.
  bool OpenExisting(const std::string& name, int number);

  // With a position, moves there first (below 1: "Bad record number"). Reads
  // destination.size() bytes at the current position, zero-fills what lies past the end,
  // and advances the position by the bytes actually read.
  void ReadBytes(int number, std::optional<std::int32_t> position,
                 std::span<std::uint8_t> destination);

  // Any position >= 1 is accepted, also past the end.
  void SeekFile(int number, std::int32_t position);
  std::int32_t Position(int number) const;
  std::int32_t FileLength(int number) const;

  // A number that is not open is ignored.
  void CloseFile(int number);
  void CloseAllFiles();
  bool IsOpen(int number) const;
  int OpenCount() const;

  // Every read from now on goes through `read` (nullptr: the system's pread again), so that
  // a test can make chosen reads fail.
  void SetPositionalRead(PositionalRead read) { read_ = read != nullptr ? read : &SystemRead; }

  // Deletes the ordinary file `name`. A file whose owner-write bit is clear is read-only
  // and is not deleted ("Path/File access error"); an absent one is "File not found".
  void DeleteFile(const std::string& name);

 private:
  struct OpenFile {
    int fd = -1;
    std::int32_t position = 1;
    std::int64_t openedLength = 0;  // bytes in the file when it was opened
  };
  const OpenFile& Get(int number) const;
  OpenFile& Get(int number);
  bool Open(const std::string& name, int number, bool create);

  // Bit n of word n / 64 is set while number n is open, so that finding a free number and
  // closing everything look only at the numbers in use.
  using NumberSet = std::array<std::uint64_t, (kMaxNumber + 64) / 64>;
  void MarkOpen(int number, bool open);

  std::array<OpenFile, kMaxNumber + 1> files_{};  // index 0 unused
  NumberSet open_{};
  PositionalRead read_ = &SystemRead;
};

// The report message for a failed system call's errno: the one table of them.
std::string_view MessageForErrno(int error);

}  // namespace platform
