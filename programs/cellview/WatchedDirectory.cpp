// The directory is packed with cellpack's own rules, so that what the viewer shows is what
// cellpack would write.
#include "programs/cellview/WatchedDirectory.h"

#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "tools/Pack.h"

namespace cellview {

bool WatchesDirectory(const CommandLine& line) {
  std::error_code ignored;
  return line.watch && std::filesystem::is_directory(line.cellFile, ignored);
}

app::watch::Packer DirectoryPacker(const std::string& directory) {
  return [directory](std::vector<std::string>& errors) {
    celltools::PackResult result = celltools::PackDirectory(directory, directory);
    errors = std::move(result.errors);
    return std::move(result.file);
  };
}

}  // namespace cellview
