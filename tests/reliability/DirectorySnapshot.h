// Everything about a directory's entries that the viewer must leave as it found it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>

namespace reliability_testing {

struct EntryState {
  mode_t mode = 0;  // type and permission bits
  uid_t owner = 0;
  off_t size = 0;
  std::int64_t modified = 0;  // nanoseconds since the epoch
  std::string content;        // a regular file's bytes, a symbolic link's target

  bool operator==(const EntryState&) const = default;
};
std::ostream& operator<<(std::ostream& out, const EntryState& state);

// Entry name relative to the directory ("." for the directory itself) -> its state.
using DirectorySnapshot = std::map<std::string, EntryState>;

// Every entry below `dir`, without following symbolic links or opening anything but regular
// files (a FIFO is never read).
DirectorySnapshot Snapshot(const std::filesystem::path& dir);

}  // namespace reliability_testing
