// Export: names are checked first, files written one by one, the manifest last; a failure
// removes what this run created, so a directory holds a whole export or none.
#include "tools/cells/Export.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "tools/cells/CellPng.h"
#include "tools/cells/Manifest.h"
#include "tools/cells/OutputFile.h"

namespace celltools {

namespace {

// Writes the cells of a loaded file into a directory as PNG images or raw bytes, then a manifest
// that describes them. ExportCells makes the directory, builds the full list of paths and tests it
// for clashes before the first write. Each cell then goes through the PNG encoder or RawCellBytes,
// and its entry joins the manifest in the same order. Errors are collected in the result instead
// of being printed, and the summary is filled only on success.
std::string Join(const std::string& directory, const std::string& name) {
  return directory.empty() || directory.back() == '/' ? directory + name : directory + "/" + name;
}

// Used both for the path written and for the name in the manifest, so the two agree.
std::string CellFileName(const CellInfo& cell) {
  return CellStem(cell.index) + (cell.hasImage ? ".png" : ".bin");
}

std::string MakeDirectory(const std::string& directory) {
  struct stat status {};
  if (::stat(directory.c_str(), &status) == 0) {
    if (!S_ISDIR(status.st_mode)) return directory + " is not a directory";
    return {};
  }
  // Missing parents too, as mkdir -p does.
  for (std::size_t slash = directory.find('/', 1);; slash = directory.find('/', slash + 1)) {
    // The search starts at 1 to skip a leading slash. "/a/b" yields "/a" and then, with no slash
    // left, the whole "/a/b".
    const std::string part = directory.substr(0, slash);
    // A part that exists already is accepted, so only the missing levels are created.
    if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
      return "cannot create directory " + part + ": " + SystemReason(errno);
    if (slash == std::string::npos) break;
  }
  return {};
}

}  // namespace

Bytes RawCellBytes(const CellFile& file, const CellInfo& cell) {
  const std::span<const std::uint8_t> slice = SliceOf(file, cell);
  Bytes bytes(slice.begin(), slice.end());
  // A header cut short by the next cell is completed as the viewer reads it; a picture too
  // large for an image takes the rows the viewer shows, from wherever they lie in the file.
  const std::span<const std::uint8_t> from = BytesFrom(file, cell.entry.offset);
  const auto header = static_cast<std::size_t>(cellcodec::kHeaderBytes);
  // Capped at what the file holds from this offset, so the copy below cannot run past the end.
  const auto viewed = std::min(static_cast<std::size_t>(ViewedBytes(cell.header)), from.size());
  if (bytes.size() < viewed)
    bytes.assign(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(viewed));
  // Takes the missing header bytes from the file while it has them, then zeros, so the result is
  // never shorter than a header.
  while (bytes.size() < header)
    bytes.push_back(bytes.size() < from.size() ? from[bytes.size()] : 0);
  return bytes;
}

ExportResult ExportCells(const CellFile& file, const std::string& directory, bool replace,
                         const Progress& progress) {
  ExportResult result;
  const std::vector<CellInfo> cells = DescribeCells(file);
  if (std::string error = MakeDirectory(directory); !error.empty()) {
    result.errors.push_back(error);
    return result;
  }
  const std::string manifestPath = Join(directory, std::string(kManifestName));
  // Holds one path per cell in index order, then the manifest's; the write loop below looks paths
  // up by cell index.
  std::vector<std::string> paths;
  for (const CellInfo& cell : cells) paths.push_back(Join(directory, CellFileName(cell)));
  paths.push_back(manifestPath);
  // One look at each name: the cell file itself is never written over, and nothing else
  // without `replace`.
  struct stat source {};
  const bool sourceKnown = ::stat(file.name.c_str(), &source) == 0;
  for (const std::string& path : paths) {
    struct stat status {};
    // stat follows symbolic links and fails on a dangling one; lstat then still finds the link, so
    // it counts as an existing name.
    if (::stat(path.c_str(), &status) != 0 && ::lstat(path.c_str(), &status) != 0) continue;
    // Device and inode identify the file itself, so a hard or symbolic link to the cell file is
    // caught under any name, even with `replace`.
    if (sourceKnown && status.st_dev == source.st_dev && status.st_ino == source.st_ino) {
      result.errors.push_back("would write over the cell file " + file.name + " as " + path);
      break;
    }
    if (!replace) {
      result.errors.push_back(path + " exists; use --force to replace it");
      break;  // one is enough to say why nothing was written
    }
  }
  if (!result.errors.empty()) return result;

  Manifest manifest;
  manifest.source = file.name;
  manifest.fileLength = static_cast<std::int64_t>(file.bytes.size());
  // Relies on LoadCellFile having refused empty files; the bytes at 4 to 6 are checked one by one,
  // and those past the end become 0.
  manifest.byte0 = file.bytes[0];
  for (std::size_t i = 0; i < 3; ++i)
    manifest.bytes4to6[i] = 4 + i < file.bytes.size() ? file.bytes[4 + i] : 0;
  manifest.terminator = file.table.terminator;

  std::vector<std::string> written;
  std::map<std::string, int> rawReasons;
  // Removes the files finished so far and returns the result with the error, so each failure below
  // can leave through it.
  auto fail = [&](std::string error) {
    for (const std::string& path : written) ::unlink(path.c_str());
    result.errors.push_back(std::move(error));
    return result;
  };
  for (const CellInfo& cell : cells) {
    const std::string& path = paths[static_cast<std::size_t>(cell.index)];
    Bytes bytes;
    if (cell.hasImage) {
      std::string error;
      // The decoder gets everything from the cell's offset on, not just its slice, so a picture
      // may reach into the bytes of the next cell.
      bytes = EncodeCellPng(cellcodec::DecodeCell(BytesFrom(file, cell.entry.offset)), error);
      if (!error.empty()) return fail("cannot write " + path + ": " + error);
      ++result.images;
    } else {
      bytes = RawCellBytes(file, cell);
      ++result.raw;
      // Counted per reason for the summary; the map keeps the reasons in alphabetical order.
      ++rawReasons[std::string(RawReason(cell))];
    }
    if (std::string error = WriteWholeFile(path, bytes, replace); !error.empty())
      return fail(std::move(error));
    // Listed only after its write succeeded, so the cleanup covers completed files.
    written.push_back(path);
    manifest.cells.push_back({cell.entry.offset, cell.entry.size, cell.header, CellFileName(cell)});
    // An empty callback is skipped. The index starts at 0, so adding 1 gives the number of cells
    // done.
    if (progress) progress(cell.index + 1, static_cast<int>(cells.size()));
  }
  const std::string json = ManifestJson(manifest);
  // Comes after the last cell, so a new manifest appears only when the files it names have been
  // written.
  if (std::string error = WriteFileAtomically(
          manifestPath, std::span(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()),
          replace);
      !error.empty())
    return fail(std::move(error));

  result.summary = "exported " + std::to_string(cells.size()) + " cells of " + file.name + " to " +
                   directory + ": " + std::to_string(result.images) + " images, " +
                   std::to_string(result.raw) + " raw";
  // Appends the breakdown, such as " (2 check failed, 1 too large)", and leaves it out when no
  // cell was kept raw.
  if (!rawReasons.empty()) {
    result.summary += " (";
    bool first = true;
    for (const auto& [reason, count] : rawReasons) {
      result.summary += (first ? "" : ", ") + std::to_string(count) + " " + reason;
      first = false;
    }
    result.summary += ")";
  }
  return result;
}

}  // namespace celltools
