// Export. Every file is written into a hidden directory first. A new directory is that
// build, renamed into place once whole, so that it appears complete or not at all; into an
// existing one the build's files are renamed one by one, each replacing the old one whole,
// the manifest last. A failure or a stop signal removes what this run
// created. The cells are encoded and written on a few threads, their results taken in table
// order.
#include "tools/Export.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "process/Signals.h"
#include "tools/CellPng.h"
#include "tools/Manifest.h"
#include "tools/OutputFile.h"
#include "tools/Wording.h"
#include "tools/Workers.h"

namespace celltools {

namespace {

// Room for the hidden name's own letters within a name's 255 bytes.
constexpr std::size_t kHiddenStemBytes = 200;

std::string Join(const std::string& directory, const std::string& name) {
  return directory.empty() || directory.back() == '/' ? directory + name : directory + "/" + name;
}

std::string CellFileName(const CellInfo& cell) {
  return CellStem(cell.index) + (cell.hasImage ? ".png" : ".bin");
}

// The names an export writes, the only ones it removes from a build it finds left over.
bool IsExportFileName(std::string_view name) {
  if (name == kManifestName) return true;
  if (name.size() < 9 || name.substr(0, 5) != "cell-") return false;
  const std::string_view end = name.substr(name.size() - 4);
  if (end != ".png" && end != ".bin") return false;
  for (char c : name.substr(5, name.size() - 9))
    if (c < '0' || c > '9') return false;
  return true;
}

mode_t DirectoryMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0777 & ~mask;
}

// An export in the making: the hidden directory it is built in, inside `parent` (the new
// directory's parent, or the existing directory itself), and the parents this run had to
// create.
struct Build {
  std::string parent;
  std::string hidden;
  int parentFd = -1;
  int fd = -1;
  std::vector<std::string> madeParents;
};

// The prefix of every hidden build named after `base`, so that the next export finds a
// left-over one.
std::string BuildPrefix(const std::string& base) {
  return "." + base.substr(0, kHiddenStemBytes) + ".partial-";
}

// What a build inside an existing directory is named after.
constexpr std::string_view kInsideStem = "export";

// Removes the export's files from the build `name` in `parentFd`, then the directory itself
// (unless something else is in it).
void RemoveBuild(int parentFd, const std::string& name) {
  const int fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  if (DIR* entries = ::fdopendir(::dup(fd))) {
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(entries))
      if (IsExportFileName(entry->d_name)) names.emplace_back(entry->d_name);
    ::closedir(entries);
    for (const std::string& file : names) ::unlinkat(fd, file.c_str(), 0);
  }
  ::close(fd);
  ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR);
}

// Builds of `base` that a killed run left: each is locked while its run lives, so one that
// can be locked is no one's.
void RemoveLeftOverBuilds(int parentFd, const std::string& base) {
  const std::string prefix = BuildPrefix(base);
  std::vector<std::string> found;
  if (DIR* entries = ::fdopendir(::dup(parentFd))) {
    while (const dirent* entry = ::readdir(entries))
      if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0)
        found.emplace_back(entry->d_name);
    ::closedir(entries);
  }
  for (const std::string& name : found) {
    const int fd =
        ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) RemoveBuild(parentFd, name);
    ::close(fd);
  }
}

void Abandon(Build& build) {
  if (build.fd >= 0) {
    RemoveBuild(build.parentFd, build.hidden);
    ::close(build.fd);
    build.fd = -1;
  }
  if (build.parentFd >= 0) ::close(build.parentFd);
  build.parentFd = -1;
  for (auto it = build.madeParents.rbegin(); it != build.madeParents.rend(); ++it)
    ::rmdir(it->c_str());
}

// Creates the missing parents of `directory` (no trailing slash), as mkdir -p does, and
// remembers them.
process::Result<process::Done> MakeParents(const std::string& directory, Build& build) {
  const std::size_t slash = directory.rfind('/');
  if (slash == std::string::npos || slash == 0 || process::IsDirectory(directory.substr(0, slash)))
    return process::Done{};
  for (std::size_t at = directory.find('/', 1); at != std::string::npos && at <= slash;
       at = directory.find('/', at + 1)) {
    const std::string part = directory.substr(0, at);
    if (::mkdir(part.c_str(), 0777) == 0)
      build.madeParents.push_back(part);
    else if (errno != EEXIST)
      return process::Error{"cannot create directory " + part + ": " + SystemReason(errno)};
  }
  return process::Done{};
}

// Starts a build named after `stem` in `parent`; an error line starts with `failure`.
process::Result<process::Done> StartBuild(const std::string& parent, const std::string& stem,
                                          const std::string& failure, Build& build) {
  build.parent = parent;
  build.parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (build.parentFd < 0) return process::Error{failure + ": " + SystemReason(errno)};
  RemoveLeftOverBuilds(build.parentFd, stem);
  const std::string name = BuildPrefix(stem) + "XXXXXX";
  std::string path = parent + "/" + name;
  if (::mkdtemp(path.data()) == nullptr)
    return process::Error{failure + ": " + SystemReason(errno)};
  build.hidden = path.substr(path.size() - name.size());
  build.fd = ::openat(build.parentFd, build.hidden.c_str(),
                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (build.fd < 0 || ::flock(build.fd, LOCK_EX) != 0 || ::fchmod(build.fd, DirectoryMode()) != 0) {
    const int error = errno;
    if (build.fd < 0) ::unlinkat(build.parentFd, build.hidden.c_str(), AT_REMOVEDIR);
    return process::Error{failure + ": " + SystemReason(error)};
  }
  process::StopAtStage("export-directory");
  return process::Done{};
}

// Puts the finished build in place as `directory` (named `base` in its parent), never over
// anything of that name.
process::Result<process::Done> FinishBuild(const std::string& directory, const std::string& base,
                                           Build& build) {
  ::fsync(build.fd);
  const int error =
      process::ClaimName(build.parentFd, build.hidden.c_str(), build.parentFd, base.c_str());
  if (error != 0) {
    Abandon(build);
    if (error == EEXIST || error == ENOTEMPTY)
      return process::Error{"cannot create directory " + directory +
                            ": it appeared while the export ran"};
    return process::Error{"cannot create directory " + directory + ": " + SystemReason(error)};
  }
  ::fsync(build.parentFd);
  ::close(build.fd);
  ::close(build.parentFd);
  return process::Done{};
}

// Moves the finished build's files into the existing directory, each replacing the old file
// of its name whole: the first cell's alone, the other cells' on `workers` threads (a rename
// frees the file it replaces, which on some file systems waits for the disk), the manifest
// last. `moved` says which are in.
process::Result<process::Done> MoveBuildIn(const std::vector<std::string>& names,
                                           const std::vector<std::string>& paths, Build& build,
                                           std::vector<char>& moved, int workers) {
  std::vector<int> errors(names.size(), 0);
  const auto move = [&](std::size_t k) {
    if (::renameat(build.fd, names[k].c_str(), build.parentFd, names[k].c_str()) == 0)
      moved[k] = 1;
    else
      errors[k] = errno;
  };
  const std::size_t manifest = names.size() - 1;
  if (manifest > 0) {
    move(0);
    if (errors[0] == 0) process::StopAtStage("export-moving");
  }
  if (errors[0] == 0 && manifest > 1 && !process::QuitSignalled())
    ForEachIndex(manifest - 1, workers, [&](std::size_t k) { move(k + 1); });
  for (std::size_t k = 0; k < manifest; ++k)
    if (errors[k] != 0) return process::Error{WriteError(paths[k], errors[k])};
  if (process::QuitSignalled()) return process::Error{InterruptedError()};
  process::StopAtStage("export-moved");
  if (process::QuitSignalled()) return process::Error{InterruptedError()};
  move(manifest);
  if (errors[manifest] != 0) return process::Error{WriteError(paths[manifest], errors[manifest])};
  ::fsync(build.parentFd);
  ::close(build.fd);
  build.fd = -1;
  ::unlinkat(build.parentFd, build.hidden.c_str(), AT_REMOVEDIR);
  ::close(build.parentFd);
  build.parentFd = -1;
  return process::Done{};
}

std::string WithoutTrailingSlashes(const std::string& directory) {
  std::size_t end = directory.size();
  while (end > 1 && directory[end - 1] == '/') --end;
  return directory.substr(0, end);
}

}  // namespace

Bytes RawCellBytes(const CellFile& file, const CellInfo& cell) {
  const std::span<const std::uint8_t> slice = SliceOf(file, cell);
  Bytes bytes(slice.begin(), slice.end());
  // A header cut short by the next cell is completed as the viewer reads it; a picture too
  // large for an image takes the rows the viewer shows, from wherever they lie in the file.
  const std::span<const std::uint8_t> from = BytesFrom(file, cell.entry.offset);
  const auto header = static_cast<std::size_t>(cellcodec::kHeaderBytes);
  const auto viewed = std::min(static_cast<std::size_t>(ViewedBytes(cell.header)), from.size());
  if (bytes.size() < viewed)
    bytes.assign(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(viewed));
  while (bytes.size() < header)
    bytes.push_back(bytes.size() < from.size() ? from[bytes.size()] : 0);
  return bytes;
}

ExportResult ExportCells(const CellFile& file, const std::string& directory, bool replace,
                         const Progress& progress, int workers) {
  ExportResult result;
  const std::vector<CellInfo> cells = DescribeCells(file);
  const std::string manifestPath = Join(directory, std::string(kManifestName));
  std::vector<std::string> paths;
  for (const CellInfo& cell : cells) paths.push_back(Join(directory, CellFileName(cell)));
  paths.push_back(manifestPath);

  struct stat status {};
  const bool fresh = ::stat(directory.c_str(), &status) != 0;
  if (!fresh && !S_ISDIR(status.st_mode)) {
    result.errors.push_back(directory + " is not a directory");
    return result;
  }
  // In an existing directory, one look at each name: the cell file itself is never written
  // over, and nothing else without `replace`.
  std::vector<char> existed(paths.size(), 0);
  if (!fresh) {
    const std::optional<process::FileId> source = process::IdOf(file.name);
    for (std::size_t k = 0; k < paths.size(); ++k) {
      const std::string& path = paths[k];
      if (::stat(path.c_str(), &status) != 0 && ::lstat(path.c_str(), &status) != 0) continue;
      existed[k] = 1;
      if (source == process::IdOf(status)) {
        result.errors.push_back(ReadByThisRun(path, file.name));
        return result;
      }
      if (!replace) {
        result.errors.push_back(path + " exists; use --force to replace it");
        return result;  // one is enough to say why nothing was written
      }
    }
  }
  // Everything is written into a hidden build first: beside a new directory, which it
  // becomes, or inside an existing one, whose files it then replaces one by one.
  Build build;
  const std::string target = WithoutTrailingSlashes(directory);
  const std::size_t slash = target.rfind('/');
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  process::Result<process::Done> started = process::Done{};
  if (fresh) {
    started = MakeParents(target, build);
    if (started)
      started = StartBuild(slash == std::string::npos ? "."
                           : slash == 0               ? "/"
                                                      : target.substr(0, slash),
                           base, "cannot create directory " + directory, build);
  } else {
    started = StartBuild(target, std::string(kInsideStem), "cannot write " + directory, build);
  }
  if (!started) {
    Abandon(build);
    result.errors.push_back(started.error);
    return result;
  }
  std::string error;

  Manifest manifest;
  manifest.source = file.name;
  manifest.fileLength = static_cast<std::int64_t>(file.bytes.size());
  manifest.byte0 = file.bytes[0];
  for (std::size_t i = 0; i < 3; ++i)
    manifest.bytes4to6[i] = 4 + i < file.bytes.size() ? file.bytes[4 + i] : 0;
  manifest.terminator = file.table.terminator;

  std::vector<std::string> names;
  for (const CellInfo& cell : cells) names.push_back(CellFileName(cell));
  names.emplace_back(kManifestName);
  // Files moved into an existing directory; those it did not have before go again on failure.
  std::vector<char> moved(names.size(), 0);
  const auto fail = [&](std::string line) {
    Abandon(build);
    for (std::size_t k = 0; k < names.size(); ++k)
      if (moved[k] && !existed[k]) ::unlink(paths[k].c_str());
    result.errors.push_back(std::move(line));
    return result;
  };

  // Each cell's file is encoded and written on a worker thread (the file system's work as
  // much as libpng's); what they did is taken in table order. None is flushed on its own:
  // the whole build goes to disk at once below.
  const process::Flush cellFlush = process::Flush::None;
  if (workers <= 0) {
    std::size_t pictureBytes = 0;
    for (const CellInfo& cell : cells)
      pictureBytes += cell.hasImage ? cellcodec::BodyBytes(cell.header)
                                    : static_cast<std::size_t>(SliceOf(file, cell).size());
    workers = WorkerCount(cells.size(), pictureBytes);
  }
  std::vector<std::string> cellErrors(cells.size());
  std::map<std::string, int> rawReasons;
  ProduceInOrder(
      cells.size(), workers,
      [&](std::size_t k) {
        const CellInfo& cell = cells[k];
        const process::Result<Bytes> bytes =
            cell.hasImage ? EncodeCellBytesPng(BytesFrom(file, cell.entry.offset))
                          : RawCellBytes(file, cell);
        if (!bytes) {
          cellErrors[k] = "cannot write " + paths[k] + ": " + bytes.error;
        } else if (const auto written =
                       WriteNewFileAt(build.fd, names[k], paths[k], *bytes, cellFlush);
                   !written) {
          cellErrors[k] = written.error;
        }
      },
      [&](std::size_t k) {
        const CellInfo& cell = cells[k];
        if (error = std::move(cellErrors[k]); !error.empty()) return false;
        if (cell.hasImage) {
          ++result.images;
        } else {
          ++result.raw;
          ++rawReasons[std::string(RawReason(cell))];
        }
        manifest.cells.push_back(
            {cell.entry.offset, cell.entry.size, cell.header, CellFileName(cell)});
        if (progress) progress(cell.index + 1, static_cast<int>(cells.size()));
        process::StopAtStage("export-cell");
        return true;
      });
  if (error.empty() && process::QuitSignalled()) error = InterruptedError();
  if (!error.empty()) return fail(std::move(error));

  const std::string json = ManifestJson(manifest);
  if (const auto written =
          WriteNewFileAt(build.fd, names.back(), manifestPath,
                         std::span(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()),
                         process::Flush::None);
      !written)
    return fail(written.error);
  // Every file of the build, the manifest last written, on disk before the build is put in
  // place (the rename, and the directory's fsync after it). One syncfs of the file system
  // costs a few milliseconds where an fsync of each file waits for the disk once a file: 20
  // times the export of 3,276 small cells on ext4. It also writes out whatever else on that
  // file system waits to be written.
  if (::syncfs(build.fd) != 0) return fail(WriteError(directory, errno));
  process::StopAtStage("export-complete");
  if (process::QuitSignalled()) return fail(InterruptedError());
  const process::Result<process::Done> finished =
      fresh ? FinishBuild(directory, base, build)
            : MoveBuildIn(names, paths, build, moved, workers);
  if (!finished) {
    if (fresh) {
      result.errors.push_back(finished.error);
      return result;
    }
    return fail(finished.error);
  }

  result.summary = "exported " + Counted(static_cast<std::int64_t>(cells.size()), "cell") + " of " +
                   file.name + " to " + directory + ": " + Counted(result.images, "image") + ", " +
                   std::to_string(result.raw) + " raw";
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
