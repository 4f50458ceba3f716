// Input files read whole: opened only as ordinary files, within a size limit, and, for a
// directory someone handed over, only where they resolve inside it. Errors name the file as
// the user knows it. Host builds only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "process/FileSystem.h"
#include "process/Result.h"

namespace process {

// An input file open for reading, checked to be an ordinary file within the size limit.
struct InputHandle {
  int fd = -1;  // the caller's to close
  FileId id;
  std::int64_t size = 0;
};

// Opens `name` in `directoryFd` (only inside it when `beneath`, OpenBeneath), not a
// directory, FIFO or device, of at most `limit` bytes; `shown` names it in errors ("x does
// not exist", "x is not an ordinary file", "x is too large (over 1 GiB)").
Result<InputHandle> OpenInput(int directoryFd, const std::string& name, const std::string& shown,
                              bool beneath, std::int64_t limit);

// Reads the whole of the input `input` opened (left open), with the same errors.
Result<std::vector<std::uint8_t>> ReadInput(const InputHandle& input, const std::string& shown,
                                            std::int64_t limit);

// Reads the whole input file `name` in `directoryFd` as OpenInput opens it, with the file's
// identity in `id` when given. A file that grows past `limit` while it is read is too large.
Result<std::vector<std::uint8_t>> ReadInputFileAt(int directoryFd, const std::string& name,
                                                  const std::string& shown, bool beneath,
                                                  std::int64_t limit, FileId* id = nullptr);

// The same for `path`, as given (links followed), named by it.
Result<std::vector<std::uint8_t>> ReadInputFile(const std::string& path, std::int64_t limit,
                                                FileId* id = nullptr);

}  // namespace process
