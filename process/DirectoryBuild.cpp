// The directory transaction: a hidden build, put in place by one rename or exchange.
#include "process/DirectoryBuild.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "process/FileSystem.h"
#include "process/Signals.h"

namespace process {

namespace {

std::string Appeared(const DirectoryBuild& build) {
  return "it appeared while the " + build.what + " ran";
}

mode_t DirectoryMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0777 & ~mask;
}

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
         IdOf(mine) == IdOf(theirs);
}

// Empties the build `name` in `parentFd` (or the directory it replaced, now under that
// name) and removes it. The build's own files go. What was carried in from `targetFd` (the
// directory it replaces, or replaced; -1 for none) goes where `targetFd` holds the same
// file, and goes back there where it has nothing of that name (a directory moved in).
// Anything else stays, and the directory with it. With `spread` the files are removed
// through the build's forEach (removing a file waits for its file system's locks), which a
// stop signal ends early: what is left stays for the next run to clear.
void RemoveBuild(const DirectoryBuild& build, int parentFd, const std::string& name, int targetFd,
                 bool spread = false) {
  const int fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  std::vector<std::string> removed;
  for (const std::string& entry : EntriesOf(fd)) {
    if ((build.owns && build.owns(entry)) || (targetFd >= 0 && SameEntry(fd, entry, targetFd)))
      removed.push_back(entry);
    else if (targetFd >= 0)
      ::renameat2(fd, entry.c_str(), targetFd, entry.c_str(), RENAME_NOREPLACE);
  }
  const auto remove = [&](std::size_t k) { ::unlinkat(fd, removed[k].c_str(), 0); };
  if (spread && build.forEach) {
    build.forEach(removed.size(), remove);
  } else {
    for (std::size_t k = 0; k < removed.size(); ++k) remove(k);
  }
  ::close(fd);
  ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR);
}

}  // namespace

std::string BuildPrefix(const std::string& base) {
  return "." + HiddenStem(base) + ".partial-";
}

// Each build is locked while its run lives, so one that can be locked is no one's.
void RemoveLeftOverBuilds(const DirectoryBuild& build, int parentFd, const std::string& stem,
                          int targetFd) {
  const std::string prefix = BuildPrefix(stem);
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
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) RemoveBuild(build, parentFd, name, targetFd);
    ::close(fd);
  }
}

void Abandon(DirectoryBuild& build) {
  if (build.fd >= 0) {
    RemoveBuild(build, build.parentFd, build.hidden, build.targetFd);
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

Result<Done> MakeParents(const std::string& directory, DirectoryBuild& build) {
  const std::size_t slash = directory.rfind('/');
  if (slash == std::string::npos || slash == 0 || IsDirectory(directory.substr(0, slash)))
    return Done{};
  for (std::size_t at = directory.find('/', 1); at != std::string::npos && at <= slash;
       at = directory.find('/', at + 1)) {
    const std::string part = directory.substr(0, at);
    if (::mkdir(part.c_str(), 0777) == 0)
      build.madeParents.push_back(part);
    else if (errno != EEXIST)
      return Error{"cannot create directory " + part + ": " + SystemReason(errno)};
  }
  return Done{};
}

Result<Done> StartBuild(const std::string& parent, const std::string& stem,
                        const std::string& failure, DirectoryBuild& build) {
  build.parent = parent;
  build.parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (build.parentFd < 0) return Error{failure + ": " + SystemReason(errno)};
  RemoveLeftOverBuilds(build, build.parentFd, stem, build.targetFd);
  const std::string name = BuildPrefix(stem) + "XXXXXX";
  std::string path = parent + "/" + name;
  if (::mkdtemp(path.data()) == nullptr) return Error{failure + ": " + SystemReason(errno)};
  build.hidden = path.substr(path.size() - name.size());
  build.fd = ::openat(build.parentFd, build.hidden.c_str(),
                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (build.fd < 0 || ::flock(build.fd, LOCK_EX) != 0 || ::fchmod(build.fd, DirectoryMode()) != 0) {
    const int error = errno;
    if (build.fd < 0) ::unlinkat(build.parentFd, build.hidden.c_str(), AT_REMOVEDIR);
    return Error{failure + ": " + SystemReason(error)};
  }
  StopAtStage(build.what + "-directory");
  return Done{};
}

Result<Done> FinishBuild(const std::string& directory, const std::string& base,
                         DirectoryBuild& build) {
  int error = ::fsync(build.fd) == 0 ? 0 : errno;
  if (error == 0)
    error = ClaimName(build.parentFd, build.hidden.c_str(), build.parentFd, base.c_str());
  if (error != 0) {
    Abandon(build);
    if (error == EEXIST || error == ENOTEMPTY)
      return Error{"cannot create directory " + directory + ": " + Appeared(build)};
    return Error{"cannot create directory " + directory + ": " + SystemReason(error)};
  }
  // The new name, durable with its parent. The directory is in place by now and stays, but a
  // parent the disk could not take is said: the build might not survive a crash.
  const int synced = ::fsync(build.parentFd) == 0 ? 0 : errno;
  for (int* fd : {&build.fd, &build.parentFd}) {
    ::close(*fd);
    *fd = -1;
  }
  if (synced != 0) return Error{WriteError(directory, synced)};
  return Done{};
}

Result<Done> MoveBuildIn(const std::vector<std::string>& names,
                         const std::vector<std::string>& paths, const std::vector<char>& existed,
                         int targetFd, DirectoryBuild& build, std::vector<char>& moved) {
  std::vector<int> errors(names.size(), 0);
  const auto move = [&](std::size_t k) {
    const char* name = names[k].c_str();
    if (existed[k] ? ::renameat(build.fd, name, targetFd, name) == 0
                   : (errors[k] = ClaimName(build.fd, name, targetFd, name)) == 0) {
      ::unlinkat(build.fd, name, 0);  // still there after a link; gone after a rename
      moved[k] = 1;
    } else if (errors[k] == 0) {
      errors[k] = errno;
    }
  };
  const auto failure = [&](std::size_t k) {
    if (errors[k] == EEXIST) return paths[k] + ": " + Appeared(build);
    return WriteError(paths[k], errors[k]);
  };
  const std::size_t last = names.size() - 1;
  if (last > 0) {
    move(0);
    if (errors[0] == 0) StopAtStage(build.what + "-moving");
  }
  if (errors[0] == 0 && last > 1 && !QuitSignalled()) {
    const auto moveNext = [&](std::size_t k) { move(k + 1); };
    if (build.forEach) {
      build.forEach(last - 1, moveNext);
    } else {
      for (std::size_t k = 0; k + 1 < last; ++k) moveNext(k);
    }
  }
  for (std::size_t k = 0; k < last; ++k)
    if (errors[k] != 0) return Error{failure(k)};
  if (QuitSignalled()) return Error{InterruptedError()};
  StopAtStage(build.what + "-moved");
  if (QuitSignalled()) return Error{InterruptedError()};
  move(last);
  if (errors[last] != 0) return Error{failure(last)};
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
  if (synced != 0) return Error{WriteError(paths[last], synced)};
  return Done{};
}

namespace {

// Carries into the build what the existing directory holds besides the files the build
// replaces (`replaced`): a link to each, or where none can be made (a directory) the entry
// itself, moved. A file of the build's names that the run did not find at its start is
// not replaced: an error line naming it. Anything moved goes back when the build is
// abandoned (RemoveBuild).
Result<Done> CarryOver(const std::string& directory, const std::map<std::string, bool>& replaced,
                       DirectoryBuild& build) {
  // Links first, so that what must be moved is away from its place for the shortest time.
  std::vector<std::string> toMove;
  for (const std::string& entry : EntriesOf(build.targetFd)) {
    const auto found = replaced.find(entry);
    if (found != replaced.end()) {
      if (found->second) continue;
      return Error{JoinPath(directory, entry) + ": " + Appeared(build)};
    }
    if (::linkat(build.targetFd, entry.c_str(), build.fd, entry.c_str(), 0) != 0)
      toMove.push_back(entry);
  }
  for (const std::string& entry : toMove)
    if (::renameat2(build.targetFd, entry.c_str(), build.fd, entry.c_str(), RENAME_NOREPLACE) != 0)
      return Error{"cannot carry " + JoinPath(directory, entry) + " into the new " + build.what +
                   ": " + SystemReason(errno)};
  return Done{};
}

}  // namespace

Result<Done> ExchangeBuild(const std::string& directory,
                           const std::map<std::string, bool>& replaced, DirectoryBuild& build,
                           int& unsupported) {
  const std::string& base = build.targetName;
  if (auto carried = CarryOver(directory, replaced, build); !carried) return carried;
  StopAtStage(build.what + "-carried");
  if (QuitSignalled()) return Error{InterruptedError()};
  // What was carried in since the build was written out, on disk before the exchange.
  if (::fsync(build.fd) != 0) return Error{WriteError(directory, errno)};
  // What is exchanged is the name: it must still be the directory the run started from.
  struct stat now {};
  struct stat started {};
  if (::fstatat(build.parentFd, base.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
      ::fstat(build.targetFd, &started) != 0 || IdOf(now) != IdOf(started))
    return Error{directory + ": it was replaced while the " + build.what + " ran"};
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
    return Error{WriteError(directory, error)};
  }
  // The exchange, durable with the parent. The new directory is in place by now and stays;
  // a parent the disk could not take is said once the old one is gone.
  const int synced = ::fsync(build.parentFd) == 0 ? 0 : errno;
  StopAtStage(build.what + "-exchanged");
  // The build is in place: what the old directory still holds is taken apart against it.
  std::swap(build.fd, build.targetFd);
  RemoveBuild(build, build.parentFd, build.hidden, build.targetFd, true);
  for (int* fd : {&build.fd, &build.targetFd, &build.parentFd}) {
    ::close(*fd);
    *fd = -1;
  }
  if (synced != 0) return Error{WriteError(directory, synced)};
  return Done{};
}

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
  if (::stat(".", &here) != 0 || IdOf(here) == IdOf(status) ||
      ::stat(beside.parent.c_str(), &parent) != 0 || parent.st_dev != status.st_dev ||
      ::access(beside.real.c_str(), W_OK | X_OK) != 0 ||
      ::access(beside.parent.c_str(), W_OK | X_OK) != 0)
    return std::nullopt;
  return beside;
}

int LockTarget(const std::string& real, DirectoryBuild& build) {
  build.targetFd = ::open(real.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (build.targetFd < 0 || ::flock(build.targetFd, LOCK_EX) != 0) return errno;
  return 0;
}

}  // namespace process
