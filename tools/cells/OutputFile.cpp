// Output files over POSIX. The temporary file's name is kept where a signal handler can
// reach it, so that an interrupted write leaves nothing behind.
#include "tools/cells/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/Errors.h"

namespace celltools {

namespace {

// The temporary file being written, for the signal handler; empty when there is none.
char pendingTemp[4096];
// Set only once pendingTemp holds a complete name, and cleared after the unlink. The handler reads
// the buffer only while this is true.
std::atomic<bool> pendingSet{false};

// Uses only calls allowed inside a signal handler. Restoring the default action and raising the
// signal again makes the process end by that signal, so its parent sees the true cause.
extern "C" void RemovePendingAndDie(int signalNumber) {
  if (pendingSet.load()) ::unlink(pendingTemp);
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

void GuardSignals() {
  // The static initializer runs once per process, however many files are written.
  static const bool installed = [] {
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction action {};
      action.sa_handler = RemovePendingAndDie;
      sigemptyset(&action.sa_mask);
      ::sigaction(signalNumber, &action, nullptr);
    }
    return true;
  }();
  (void)installed;
}

// A write may take only part of the bytes, so the loop goes on from `done`. On false, errno still
// holds the reason for the caller; an empty span succeeds without a write.
bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

// "cells.bin" gives ".", "/cells.bin" gives "/" and "out/cells.bin" gives "out".
std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

mode_t CreationMode() {
  // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives mode
  // 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

std::string SystemReason(int error) {
  return std::string(platform::MessageForErrno(error)) + " (" + std::strerror(error) + ")";
}

std::string WriteError(const std::string& path, int error) {
  return "cannot write " + path + ": " + SystemReason(error);
}

bool IsDirectory(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// An inode number is unique only within its device, so both are compared. A path that cannot be
// examined makes the answer false.
bool SameFile(const std::string& first, const std::string& second) {
  struct stat a {};
  struct stat b {};
  return ::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0 &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes,
                                bool replace) {
  struct stat existing {};
  // lstat does not follow links, so even a dangling symbolic link counts as existing.
  if (!replace && ::lstat(path.c_str(), &existing) == 0)
    return path + " exists; use --force to replace it";
  const std::string directory = DirectoryOf(path);
  std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  // The temporary file shares the directory because a rename cannot cross file systems. For
  // "out/a.bin" the template is "out/.a.bin.XXXXXX".
  std::string temp = directory + "/." + base + ".XXXXXX";
  if (temp.size() >= sizeof pendingTemp) return WriteError(path, ENAMETOOLONG);
  GuardSignals();

  // The name is published before the file exists, so a signal between the two finds it.
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  sigset_t quit;
  sigset_t previous;
  sigemptyset(&quit);
  // With these signals held back, creating the file and recording its name form one step for the
  // handler.
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&quit, signalNumber);
  ::sigprocmask(SIG_BLOCK, &quit, &previous);
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  // Saved because restoring the signal mask may change errno.
  const int createError = errno;
  if (fd >= 0) {
    std::memcpy(pendingTemp, name.data(), name.size());
    pendingSet.store(true);
  }
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (fd < 0) return WriteError(path, createError);

  int error = 0;
  // mkostemp creates the file for its owner alone, so the usual mode is set here. The data reaches
  // the disk before the rename, and the first failing step leaves its errno.
  if (!WriteAll(fd, bytes) || ::fchmod(fd, CreationMode()) != 0 || ::fsync(fd) != 0) error = errno;
  // Closing can report a late write error, but an earlier error takes precedence.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0) {
    if (replace) {
      if (::rename(name.data(), path.c_str()) != 0) error = errno;
    } else if (::renameat2(AT_FDCWD, name.data(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
      // EEXIST here means that `path` appeared after the check at the top.
      error = errno;
      // File systems without that rename: a hard link never replaces either.
      if (error == EINVAL && ::link(name.data(), path.c_str()) == 0) error = 0;
    }
  }
  ::sigprocmask(SIG_BLOCK, &quit, &previous);
  ::unlink(name.data());  // gone after a rename; the leftover link or the failed file otherwise
  pendingSet.store(false);
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (error == EEXIST) return path + " exists; use --force to replace it";
  if (error != 0) return WriteError(path, error);
  // The rename itself is made durable with the directory.
  const int directoryFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Failing to open the directory is no error, as the file already has its final name.
  if (directoryFd >= 0) {
    ::fsync(directoryFd);
    ::close(directoryFd);
  }
  return {};
}

std::string WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes,
                           bool replace) {
  // O_EXCL turns an existing path into EEXIST, and O_NOFOLLOW refuses a symbolic link as the last
  // component.
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (replace ? O_TRUNC : O_EXCL);
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return path + " exists; use --force to replace it";
    return WriteError(path, errno);
  }
  int error = 0;
  if (!WriteAll(fd, bytes)) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    ::unlink(path.c_str());
    return WriteError(path, error);
  }
  return {};
}

}  // namespace celltools
