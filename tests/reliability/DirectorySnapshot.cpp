// Snapshots of a directory's entries.
#include "tests/reliability/DirectorySnapshot.h"

#include <sys/stat.h>

#include <cerrno>
#include <ios>
#include <system_error>

#include "tests/support/TestSupport.h"

namespace reliability_testing {

namespace fs = std::filesystem;

// The mode prints in octal, so a regular file with permissions 0644 shows as 100644; std::dec
// keeps the later numbers decimal.
std::ostream& operator<<(std::ostream& out, const EntryState& state) {
  return out << "mode " << std::oct << state.mode << std::dec << ", owner " << state.owner << ", "
             << state.size << " bytes, modified at " << state.modified << " ns";
}

DirectorySnapshot Snapshot(const fs::path& dir) {
  DirectorySnapshot entries;
  auto record = [&](const fs::path& path, const std::string& name) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
      throw std::system_error(errno, std::generic_category(), path.string());
    EntryState state{status.st_mode,
                     status.st_uid,
                     status.st_size,
                     status.st_mtim.tv_sec * 1'000'000'000LL + status.st_mtim.tv_nsec,
                     {}};
    if (S_ISLNK(status.st_mode)) state.content = fs::read_symlink(path).string();
    // The tests run as root, so a file's permission bits do not keep them from reading it.
    if (S_ISREG(status.st_mode)) state.content = testing_support::ReadText(path);
    entries[name] = std::move(state);
  };
  record(dir, ".");
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    // Lexically: resolving a link to a pipe (/proc/self/fd/1) would fail.
    record(entry.path(), entry.path().lexically_relative(dir).string());
  return entries;
}

}  // namespace reliability_testing
