// Export. Every file is written into a hidden directory first, beside the directory the user
// named. A new directory is that build, renamed into place once whole, so that it appears
// complete or not at all. An existing one is replaced whole in one step: what else it holds
// is carried into the build (linked, a directory moved), the two are exchanged
// (RENAME_EXCHANGE) and the old one is emptied and removed, so that the directory is all old
// or all new at every moment, a kill included. Where that cannot be (the current directory,
// a mount point, a parent that cannot be written, a file system without the exchange) the
// build's files are renamed into it one by one instead, each replacing the old one whole,
// the manifest last. A failure or a stop signal removes what this run created. The cells
// are encoded and written on a few threads, their results taken in table order.
#include "tools/Export.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <utility>

#include "codec/PaletteFiles.h"
#include "codec/RawCell.h"
#include "pc/Display.h"
#include "process/Signals.h"
#include "tools/CellPng.h"
#include "tools/Manifest.h"
#include "tools/OutputFile.h"
#include "tools/Wording.h"
#include "tools/Workers.h"

namespace celltools {

namespace {

std::string Join(const std::string& directory, const std::string& name) {
  return directory.empty() || directory.back() == '/' ? directory + name : directory + "/" + name;
}

std::string CellFileName(const CellInfo& cell) {
  return CellStem(cell.index) + (cell.hasImage ? ".png" : ".bin");
}

// The names an export writes, the only ones it removes from a build it finds left over.
bool IsExportFileName(std::string_view name) {
  if (name == kManifestName) return true;
  for (std::string_view palette : cellcodec::kPaletteFileNames)
    if (name == palette) return true;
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

// An export in the making: the hidden directory it is built in, inside `parent` (the
// directory's parent, or for a build moved in file by file the existing directory itself),
// the existing directory it replaces, and the parents this run had to create.
struct Build {
  std::string parent;
  std::string hidden;
  int parentFd = -1;
  int fd = -1;
  int targetFd = -1;       // the existing directory, locked, when the build is beside it
  std::string targetName;  // its name in `parent`
  std::vector<std::string> madeParents;
};

// The prefix of every hidden build named after `base`, so that the next export finds a
// left-over one.
std::string BuildPrefix(const std::string& base) {
  return "." + process::HiddenStem(base) + ".partial-";
}

// What a build inside an existing directory is named after.
constexpr std::string_view kInsideStem = "export";

// The names in the directory `fd`, but for . and ..
std::vector<std::string> EntriesOf(int fd) {
  std::vector<std::string> names;
  if (DIR* entries = ::fdopendir(::dup(fd))) {
    ::rewinddir(entries);  // the duplicate shares where the last reading of the directory ended
    while (const dirent* entry = ::readdir(entries))
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
        names.emplace_back(entry->d_name);
    ::closedir(entries);
  }
  return names;
}

bool SameEntry(int directoryFd, const std::string& name, int otherFd) {
  struct stat mine {};
  struct stat theirs {};
  return ::fstatat(directoryFd, name.c_str(), &mine, AT_SYMLINK_NOFOLLOW) == 0 &&
         ::fstatat(otherFd, name.c_str(), &theirs, AT_SYMLINK_NOFOLLOW) == 0 &&
         process::IdOf(mine) == process::IdOf(theirs);
}

// Empties the build `name` in `parentFd` (or the directory it replaced, now under that
// name) and removes it. The export's files go. What was carried in from `targetFd` (the
// directory it replaces, or replaced; -1 for none) goes where `targetFd` holds the same
// file, and goes back there where it has nothing of that name (a directory moved in).
// Anything else stays, and the directory with it. With `workers` above 1 the files are
// removed on that many threads (removing a file waits for its file system's locks), which a
// stop signal ends early: what is left stays for the next export to clear.
void RemoveBuild(int parentFd, const std::string& name, int targetFd, int workers = 1) {
  const int fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  std::vector<std::string> removed;
  for (const std::string& entry : EntriesOf(fd)) {
    if (IsExportFileName(entry) || (targetFd >= 0 && SameEntry(fd, entry, targetFd)))
      removed.push_back(entry);
    else if (targetFd >= 0)
      ::renameat2(fd, entry.c_str(), targetFd, entry.c_str(), RENAME_NOREPLACE);
  }
  const auto remove = [&](std::size_t k) { ::unlinkat(fd, removed[k].c_str(), 0); };
  if (workers > 1) {
    ForEachIndex(removed.size(), workers, remove);
  } else {
    for (std::size_t k = 0; k < removed.size(); ++k) remove(k);
  }
  ::close(fd);
  ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR);
}

// Builds of `base` that a killed run left (or directories it replaced and had not removed
// yet), with what they carried from `targetFd`: each is locked while its run lives, so one
// that can be locked is no one's.
void RemoveLeftOverBuilds(int parentFd, const std::string& base, int targetFd) {
  const std::string prefix = BuildPrefix(base);
  std::vector<std::string> found;
  if (DIR* entries = ::fdopendir(::dup(parentFd))) {
    ::rewinddir(entries);  // the duplicate shares where the last reading of the directory ended
    while (const dirent* entry = ::readdir(entries))
      if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0)
        found.emplace_back(entry->d_name);
    ::closedir(entries);
  }
  for (const std::string& name : found) {
    const int fd =
        ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) RemoveBuild(parentFd, name, targetFd);
    ::close(fd);
  }
}

void Abandon(Build& build) {
  if (build.fd >= 0) {
    RemoveBuild(build.parentFd, build.hidden, build.targetFd);
    ::close(build.fd);
    build.fd = -1;
  }
  for (int* fd : {&build.parentFd, &build.targetFd}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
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
  RemoveLeftOverBuilds(build.parentFd, stem, build.targetFd);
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
  int error = ::fsync(build.fd) == 0 ? 0 : errno;
  if (error == 0)
    error = process::ClaimName(build.parentFd, build.hidden.c_str(), build.parentFd, base.c_str());
  if (error != 0) {
    Abandon(build);
    if (error == EEXIST || error == ENOTEMPTY)
      return process::Error{"cannot create directory " + directory +
                            ": it appeared while the export ran"};
    return process::Error{"cannot create directory " + directory + ": " + SystemReason(error)};
  }
  // The new name, durable with its parent. The directory is in place by now and stays, but a
  // parent the disk could not take is said: the export might not survive a crash.
  const int synced = ::fsync(build.parentFd) == 0 ? 0 : errno;
  for (int* fd : {&build.fd, &build.parentFd}) {
    ::close(*fd);
    *fd = -1;
  }
  if (synced != 0) return process::Error{WriteError(directory, synced)};
  return process::Done{};
}

// Moves the finished build's files into the existing directory `targetFd`, each replacing
// the old file of its name whole, but only where the run found one at its start
// (`existed`): a file that has appeared since is not replaced. The first cell's goes alone,
// the other cells' on `workers` threads (a rename frees the file it replaces, which on some
// file systems waits for the disk), the manifest last. `moved` says which are in.
process::Result<process::Done> MoveBuildIn(const std::vector<std::string>& names,
                                           const std::vector<std::string>& paths,
                                           const std::vector<char>& existed, int targetFd,
                                           Build& build, std::vector<char>& moved, int workers) {
  std::vector<int> errors(names.size(), 0);
  const auto move = [&](std::size_t k) {
    const char* name = names[k].c_str();
    if (existed[k] ? ::renameat(build.fd, name, targetFd, name) == 0
                   : (errors[k] = process::ClaimName(build.fd, name, targetFd, name)) == 0) {
      ::unlinkat(build.fd, name, 0);  // still there after a link; gone after a rename
      moved[k] = 1;
    } else if (errors[k] == 0) {
      errors[k] = errno;
    }
  };
  const auto failure = [&](std::size_t k) {
    if (errors[k] == EEXIST) return paths[k] + ": it appeared while the export ran";
    return WriteError(paths[k], errors[k]);
  };
  const std::size_t manifest = names.size() - 1;
  if (manifest > 0) {
    move(0);
    if (errors[0] == 0) process::StopAtStage("export-moving");
  }
  if (errors[0] == 0 && manifest > 1 && !process::QuitSignalled())
    ForEachIndex(manifest - 1, workers, [&](std::size_t k) { move(k + 1); });
  for (std::size_t k = 0; k < manifest; ++k)
    if (errors[k] != 0) return process::Error{failure(k)};
  if (process::QuitSignalled()) return process::Error{InterruptedError()};
  process::StopAtStage("export-moved");
  if (process::QuitSignalled()) return process::Error{InterruptedError()};
  move(manifest);
  if (errors[manifest] != 0) return process::Error{failure(manifest)};
  // Every file is in; a directory the disk could not take is said, but nothing is taken back.
  const int synced = ::fsync(targetFd) == 0 ? 0 : errno;
  if (synced != 0) std::fill(moved.begin(), moved.end(), 0);
  ::close(build.fd);
  build.fd = -1;
  ::unlinkat(build.parentFd, build.hidden.c_str(), AT_REMOVEDIR);
  for (int* fd : {&build.parentFd, &build.targetFd}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  if (synced != 0) return process::Error{WriteError(paths[manifest], synced)};
  return process::Done{};
}

// Carries into the build what the existing directory holds besides the files the build
// replaces (`replaced`): a link to each, or where none can be made (a directory) the entry
// itself, moved. A file of the build's names that the run did not find at its start is
// not replaced: an error line naming it. Anything moved goes back when the build is
// abandoned (RemoveBuild).
process::Result<process::Done> CarryOver(const std::string& directory,
                                         const std::map<std::string, bool>& replaced,
                                         Build& build) {
  // Links first, so that what must be moved is away from its place for the shortest time.
  std::vector<std::string> toMove;
  for (const std::string& entry : EntriesOf(build.targetFd)) {
    const auto found = replaced.find(entry);
    if (found != replaced.end()) {
      if (found->second) continue;
      return process::Error{Join(directory, entry) + ": it appeared while the export ran"};
    }
    if (::linkat(build.targetFd, entry.c_str(), build.fd, entry.c_str(), 0) != 0)
      toMove.push_back(entry);
  }
  for (const std::string& entry : toMove)
    if (::renameat2(build.targetFd, entry.c_str(), build.fd, entry.c_str(), RENAME_NOREPLACE) != 0)
      return process::Error{"cannot carry " + Join(directory, entry) +
                            " into the new export: " + SystemReason(errno)};
  return process::Done{};
}

// Puts the finished build in the existing directory's place in one step, and empties and
// removes the old one. Where the names cannot be exchanged, `unsupported` is the errno and
// nothing has changed: what was carried over is back.
process::Result<process::Done> ExchangeBuild(const std::string& directory, const std::string& base,
                                             const std::map<std::string, bool>& replaced,
                                             Build& build, int workers, int& unsupported) {
  if (auto carried = CarryOver(directory, replaced, build); !carried) return carried;
  process::StopAtStage("export-carried");
  if (process::QuitSignalled()) return process::Error{InterruptedError()};
  // What was carried in since the build was written out, on disk before the exchange.
  if (::fsync(build.fd) != 0) return process::Error{WriteError(directory, errno)};
  // What is exchanged is the name: it must still be the directory the run started from.
  struct stat now {};
  struct stat started {};
  if (::fstatat(build.parentFd, base.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
      ::fstat(build.targetFd, &started) != 0 || process::IdOf(now) != process::IdOf(started))
    return process::Error{directory + ": it was replaced while the export ran"};
  if (::renameat2(build.parentFd, build.hidden.c_str(), build.parentFd, base.c_str(),
                  RENAME_EXCHANGE) != 0) {
    const int error = errno;
    // EINVAL where the file system cannot exchange; EBUSY, EXDEV for a mount point that
    // stat could not tell (a bind mount); EPERM, EACCES for a directory that only its owner
    // may rename (another user's, in a sticky directory such as /tmp).
    if (error == EINVAL || error == EBUSY || error == EXDEV || error == EPERM || error == EACCES) {
      // Nothing but the build changed: its carried entries go back, its own files stay.
      for (const std::string& entry : EntriesOf(build.fd))
        if (replaced.count(entry) == 0 && SameEntry(build.fd, entry, build.targetFd))
          ::unlinkat(build.fd, entry.c_str(), 0);
        else if (replaced.count(entry) == 0)
          ::renameat2(build.fd, entry.c_str(), build.targetFd, entry.c_str(), RENAME_NOREPLACE);
      unsupported = error;
    }
    return process::Error{WriteError(directory, error)};
  }
  // The exchange, durable with the parent. The new directory is in place by now and stays;
  // a parent the disk could not take is said once the old one is gone.
  const int synced = ::fsync(build.parentFd) == 0 ? 0 : errno;
  process::StopAtStage("export-exchanged");
  // The build is in place: what the old directory still holds is taken apart against it.
  std::swap(build.fd, build.targetFd);
  RemoveBuild(build.parentFd, build.hidden, build.targetFd, workers);
  for (int* fd : {&build.fd, &build.targetFd, &build.parentFd}) {
    ::close(*fd);
    *fd = -1;
  }
  if (synced != 0) return process::Error{WriteError(directory, synced)};
  return process::Done{};
}

// Where the build of an existing directory goes when it can replace the directory whole:
// beside it, in its parent (symbolic links resolved, so that a link to it stays a link).
struct Beside {
  std::string real;    // the directory itself
  std::string parent;  // its parent
  std::string base;    // its name there
};

// Nothing where the directory cannot be exchanged for another: the current directory (a
// shell there would be left in the removed old one), the root or a mount point, a directory
// this run cannot write (it stays as it is) or whose parent it cannot write.
std::optional<Beside> BesideOf(const std::string& directory, const struct stat& status) {
  char* resolved = ::realpath(directory.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  Beside beside;
  beside.real = resolved;
  std::free(resolved);
  const std::size_t slash = beside.real.rfind('/');
  if (beside.real == "/" || slash == std::string::npos) return std::nullopt;
  beside.parent = slash == 0 ? "/" : beside.real.substr(0, slash);
  beside.base = beside.real.substr(slash + 1);
  struct stat here {};
  struct stat parent {};
  if (::stat(".", &here) != 0 || process::IdOf(here) == process::IdOf(status) ||
      ::stat(beside.parent.c_str(), &parent) != 0 || parent.st_dev != status.st_dev ||
      ::access(beside.real.c_str(), W_OK | X_OK) != 0 ||
      ::access(beside.parent.c_str(), W_OK | X_OK) != 0)
    return std::nullopt;
  return beside;
}

// Runs `undo` when the scope is left by an exception while `armed`.
struct UndoOnThrow {
  const std::function<void()> undo;
  bool armed = true;
  const int exceptions = std::uncaught_exceptions();
  explicit UndoOnThrow(std::function<void()> then) : undo(std::move(then)) {}
  UndoOnThrow(const UndoOnThrow&) = delete;
  UndoOnThrow& operator=(const UndoOnThrow&) = delete;
  ~UndoOnThrow() {
    if (armed && std::uncaught_exceptions() > exceptions) undo();
  }
};

std::string WithoutTrailingSlashes(const std::string& directory) {
  std::size_t end = directory.size();
  while (end > 1 && directory[end - 1] == '/') --end;
  return directory.substr(0, end);
}

}  // namespace

Bytes RawCellBytes(const CellFile& file, const CellInfo& cell) {
  return cellcodec::ExportedRawCell(file.bytes, cell.entry.offset, cell.sliceEnd, cell.header,
                                    pc::kGraphicsHeight);
}

ExportResult ExportCells(const CellFile& file, const std::string& directory, bool replace,
                         const Progress& progress, int workers) {
  ExportResult result;
  const std::vector<CellInfo> cells = DescribeCells(file);
  const std::string manifestPath = Join(directory, std::string(kManifestName));
  std::vector<std::string> paths;
  for (const CellInfo& cell : cells) paths.push_back(Join(directory, CellFileName(cell)));
  // The palette files after the cells, the manifest last: the order they are written in.
  const std::vector<cellcodec::PaletteFile> palettes =
      cellcodec::PaletteFiles(pc::kGraphicsPalettePacked);
  for (const cellcodec::PaletteFile& palette : palettes)
    paths.push_back(Join(directory, std::string(palette.name)));
  paths.push_back(manifestPath);

  struct stat directoryStatus {};
  const bool fresh = ::stat(directory.c_str(), &directoryStatus) != 0;
  if (!fresh && !S_ISDIR(directoryStatus.st_mode)) {
    result.errors.push_back(directory + " is not a directory");
    return result;
  }
  // In an existing directory, one look at each name: the cell file itself is never written
  // over, and nothing else without `replace`.
  std::vector<char> existed(paths.size(), 0);
  struct stat status {};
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
      if (std::string refusal = ReplaceRefusal(path); !refusal.empty()) {
        result.errors.push_back(std::move(refusal));
        return result;
      }
      if (!replace) {
        result.errors.push_back(path + " exists; use --force to replace it");
        return result;  // one is enough to say why nothing was written
      }
    }
  }
  // Everything is written into a hidden build first: beside a new directory, which it
  // becomes; beside an existing one, which it replaces; or inside an existing one that
  // cannot be replaced whole, whose files it then replaces one by one.
  Build build;
  // Files moved into an existing directory; those it did not have before go again on failure.
  std::vector<char> moved(paths.size(), 0);
  const auto undo = [&] {
    Abandon(build);
    for (std::size_t k = 0; k < paths.size(); ++k)
      if (moved[k] && !existed[k]) ::unlink(paths[k].c_str());
  };
  // Memory that runs out on the way (an exception) removes what this run built, as a failure
  // does, until the export is in place.
  UndoOnThrow undoOnThrow{undo};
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
  } else if (const std::optional<Beside> beside = BesideOf(target, directoryStatus)) {
    build.targetFd = ::open(beside->real.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (build.targetFd < 0 || ::flock(build.targetFd, LOCK_EX) != 0) {
      started = process::Error{"cannot write " + directory + ": " + SystemReason(errno)};
    } else {
      RemoveLeftOverBuilds(build.targetFd, std::string(kInsideStem), -1);
      build.targetName = beside->base;
      started = StartBuild(beside->parent, beside->base, "cannot write " + directory, build);
    }
    // The new directory is the old one's to the user: its owner, where this run may give
    // it (only root gives a directory to another user), and its permissions.
    if (started && ::fchown(build.fd, directoryStatus.st_uid, directoryStatus.st_gid) != 0) {
    }
    if (started && ::fchmod(build.fd, directoryStatus.st_mode & 07777) != 0)
      started = process::Error{"cannot write " + directory + ": " + SystemReason(errno)};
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
  for (const cellcodec::PaletteFile& palette : palettes) {
    names.emplace_back(palette.name);
    manifest.palettes.emplace_back(palette.name);
  }
  names.emplace_back(kManifestName);
  const auto fail = [&](std::string line) {
    undo();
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

  for (std::size_t k = 0; k < palettes.size(); ++k) {
    const std::size_t at = cells.size() + k;
    const std::string& text = palettes[k].text;
    if (const auto written = WriteNewFileAt(
            build.fd, names[at], paths[at],
            std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
            process::Flush::None);
        !written)
      return fail(written.error);
  }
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
  process::Result<process::Done> finished = process::Done{};
  if (fresh) {
    finished = FinishBuild(directory, base, build);
  } else if (build.targetFd >= 0) {
    std::map<std::string, bool> replaced;
    for (std::size_t k = 0; k < names.size(); ++k) replaced[names[k]] = existed[k] != 0;
    int unsupported = 0;
    finished = ExchangeBuild(directory, build.targetName, replaced, build, workers, unsupported);
    if (!finished && unsupported != 0)
      finished = MoveBuildIn(names, paths, existed, build.targetFd, build, moved, workers);
  } else {
    finished = MoveBuildIn(names, paths, existed, build.parentFd, build, moved, workers);
  }
  if (!finished) {
    if (fresh) {
      result.errors.push_back(finished.error);
      return result;
    }
    return fail(finished.error);
  }
  undoOnThrow.armed = false;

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
