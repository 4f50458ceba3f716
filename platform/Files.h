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

  // From now on `name` opens `path` instead (a file made in memory, through /proc/self/fd),
  // so that the program and its messages still name `name`; an empty `path` makes `name`
  // absent. Deleting `name` deletes only the stand-in (`name` is absent from then on), never
  // the file of that name.
  void OpenInstead(const std::string& name, const std::string& path) {
    insteadName_ = name;
    insteadPath_ = path;
  }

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

  std::array<OpenFile, kMaxNumber + 1> files_{};  // index 0 unused
  // How many are open, so that closing everything (which the program does before each cell)
  // stops at the last one open.
  int openCount_ = 0;
  PositionalRead read_ = &SystemRead;
  std::string insteadName_;
  std::string insteadPath_;
};

}  // namespace platform
