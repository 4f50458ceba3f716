// The picture is packed with cellpack's own rules, so that what the viewer shows is what
// cellpack would write.
#include "programs/cellview/WatchedPicture.h"

#include <cctype>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tools/SheetImport.h"

namespace cellview {

bool WatchesPicture(const CommandLine& line) {
  std::string extension = std::filesystem::path(line.cellFile).extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return line.watch && (line.grid || extension == ".png");
}

app::watch::Packer PicturePacker(const CommandLine& line) {
  return [name = line.cellFile, grid = line.grid,
          skipEmpty = line.skipEmpty](std::vector<std::string>& errors) {
    celltools::PackResult result = grid ? celltools::PackSheet(name, *grid, skipEmpty, name)
                                        : celltools::PackImages({name}, name);
    errors = std::move(result.errors);
    return std::move(result.file);
  };
}

}  // namespace cellview
