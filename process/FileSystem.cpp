// The file-system toolkit over Linux. A new file starts unnamed (O_TMPFILE) and gets its name
// by linkat through /proc/self/fd, which needs no capability, unlike AT_EMPTY_PATH on older
// kernels. Signals only set a flag here; each step that would put a file in place looks at it
// first.
#include "process/FileSystem.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <random>
#include <system_error>

#include "process/Signals.h"

namespace process {

namespace fs = std::filesystem;

namespace {

// Held while a file has a temporary name, so that threads writing files at once never leave
// more than one such name for a kill to find.
std::mutex namedMoment;

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t CreationMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// A hidden name beside `base` that no one is likely to have taken.
std::string HiddenName(const std::string& base) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::minstd_rand random(std::random_device{}());
  std::string name = "." + HiddenStem(base) + ".";
  for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
  return name;
}

// Tests reach the named temporary's path on file systems that have O_TMPFILE.
bool UnnamedFilesAllowed() {
  static const bool allowed = std::getenv("CELLVIEW_TEST_NAMED_TEMP") == nullptr;
  return allowed;
}

// `fd` is unnamed in `directoryFd` and holds the bytes: names it `base`, replacing only with
// `replace`. Returns an errno, 0 on success.
int LinkInPlace(int fd, int directoryFd, const std::string& base, bool replace) {
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  // A file to replace is seen first, to spare the link that would fail.
  struct stat existing {};
  if (!replace || ::fstatat(directoryFd, base.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0) {
    if (::linkat(AT_FDCWD, self, directoryFd, base.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != EEXIST || !replace) return errno;
  }
  // A link never replaces: the file gets a hidden name first and is renamed over.
  const std::lock_guard lock(namedMoment);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string hidden = HiddenName(base);
    if (::linkat(AT_FDCWD, self, directoryFd, hidden.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    StopAtStage("file-linked");
    if (::renameat(directoryFd, hidden.c_str(), directoryFd, base.c_str()) == 0) return 0;
    const int error = errno;
    ::unlinkat(directoryFd, hidden.c_str(), 0);
    return error;
  }
  return EEXIST;
}

// Where writing to `path` would land: symbolic links followed even when they dangle, which
// weakly_canonical alone does not do for the last component.
fs::path WhereWritten(const fs::path& path) {
  std::error_code ignored;
  fs::path place = fs::absolute(path, ignored);
  for (int hops = 0; hops < 40 && fs::is_symlink(place, ignored); ++hops) {
    const fs::path target = fs::read_symlink(place, ignored);
    place = target.is_absolute() ? target : place.parent_path() / target;
  }
  return fs::weakly_canonical(place, ignored);
}

// Where O_TMPFILE is not to be had: a named temporary beside `path`, renamed in place.
int WriteThroughNamedTemporary(const std::string& directory, const std::string& path,
                               std::span<const std::uint8_t> bytes, bool replace, bool flush) {
  const std::lock_guard lock(namedMoment);
  std::string name = directory + "/." + HiddenStem(BaseOf(path)) + ".XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  int error = 0;
  if (!WriteAll(fd, bytes) || ::fchmod(fd, CreationMode()) != 0 || (flush && ::fsync(fd) != 0))
    error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0) StopAtStage("file-written");
  if (error == 0 && QuitSignalled()) error = EINTR;
  if (error == 0) {
    if (replace) {
      if (::rename(name.c_str(), path.c_str()) != 0) error = errno;
    } else {
      error = ClaimName(AT_FDCWD, name.c_str(), AT_FDCWD, path.c_str());
    }
  }
  ::unlink(name.c_str());  // gone after a rename; the leftover link or the failed file otherwise
  return error;
}

}  // namespace

std::string JoinPath(const std::string& directory, const std::string& name) {
  return directory.empty() || directory.back() == '/' ? directory + name : directory + "/" + name;
}

std::string SystemReason(int error) {
  return std::strerror(error);
}

std::string WriteError(const std::string& path, int error) {
  return "cannot write " + path + ": " + SystemReason(error);
}

std::string HiddenStem(const std::string& base) {
  // Room for the hidden name's dot and its longest ending (".partial-XXXXXX").
  constexpr std::size_t kStemBytes = 200;
  return base.substr(0, kStemBytes);
}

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

int WriteOver(const std::string& path, std::span<const std::uint8_t> bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  const int error = WriteAll(fd, bytes) ? 0 : errno;
  // close reports what a deferred write (NFS, a full disk) could not do.
  if (::close(fd) != 0 && error == 0) return errno;
  return error;
}

int ReadToEnd(int fd, std::vector<std::uint8_t>& bytes, std::size_t limit, bool ordinary) {
  // One byte more asked for than expected: an ordinary file's read that comes back short has
  // found the end, which spares the read that would return nothing.
  const std::size_t expected = bytes.size();
  if (ordinary) bytes.resize(expected + 1);
  std::size_t filled = 0;
  for (;;) {
    ssize_t got = 0;
    std::size_t asked = 0;
    if (filled < bytes.size()) {
      asked = bytes.size() - filled;
      got = ::read(fd, bytes.data() + filled, asked);
    } else {
      std::uint8_t more[65536];
      asked = sizeof more;
      got = ::read(fd, more, sizeof more);
      if (got > 0) bytes.insert(bytes.end(), more, more + got);
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      if (ordinary) bytes.resize(expected);
      return errno;
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
    if (filled > limit) return EFBIG;
    if (ordinary && static_cast<std::size_t>(got) < asked) break;
  }
  bytes.resize(filled);
  return 0;
}

int OpenBeneath(int directoryFd, const char* name, int flags) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const long fd = ::syscall(SYS_openat2, directoryFd, name, &how, sizeof how);
  if (fd >= 0 || errno != ENOSYS) return static_cast<int>(fd);
  return ::openat(directoryFd, name, flags | O_CLOEXEC | O_NOFOLLOW);
}

int ClaimName(int fromDirectory, const char* from, int toDirectory, const char* to) {
  if (::linkat(fromDirectory, from, toDirectory, to, 0) == 0) return 0;
  if (errno == EEXIST) return EEXIST;
  // A directory, or a file system without hard links: a rename can still refuse to replace.
  if (::renameat2(fromDirectory, from, toDirectory, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL) return errno;
  // File systems without that rename either: a plain one, once the name is seen to be free.
  struct stat status {};
  if (::fstatat(toDirectory, to, &status, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  if (errno != ENOENT) return EINVAL;
  return ::renameat(fromDirectory, from, toDirectory, to) == 0 ? 0 : errno;
}

void StopAtStage(std::string_view stage) {
  static const char* const wanted = std::getenv("CELLVIEW_TEST_STOP_AT");
  if (wanted != nullptr && stage == wanted) std::raise(SIGSTOP);
  static const char* const failing = std::getenv("CELLVIEW_TEST_FAIL_AT");
  if (failing != nullptr && stage == failing) throw std::bad_alloc();
}

bool IsDirectory(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::string NotAnOrdinaryFile(const std::string& path) {
  struct stat entry {};
  if (::lstat(path.c_str(), &entry) != 0) return {};
  const auto kind = [](mode_t mode) -> std::string {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    return "not an ordinary file";
  };
  if (S_ISREG(entry.st_mode)) return {};
  if (!S_ISLNK(entry.st_mode)) return kind(entry.st_mode);
  struct stat target {};
  if (::stat(path.c_str(), &target) != 0) return "a symbolic link to nothing";
  return S_ISREG(target.st_mode) ? std::string() : "a symbolic link to " + kind(target.st_mode);
}

FileId IdOf(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

std::optional<FileId> IdOf(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return IdOf(status);
}

bool NamesSameFile(const fs::path& path, const fs::path& other) {
  struct stat pathStat {};
  struct stat otherStat {};
  if (::stat(path.c_str(), &pathStat) == 0 && ::stat(other.c_str(), &otherStat) == 0)
    return pathStat.st_dev == otherStat.st_dev && pathStat.st_ino == otherStat.st_ino;
  const fs::path place = WhereWritten(path);
  return !place.empty() && place == WhereWritten(other);
}

int WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes, bool replace,
                        bool flush) {
  struct stat existing {};
  if (!replace && ::lstat(path.c_str(), &existing) == 0) return EEXIST;
  const std::string directory = DirectoryOf(path);
  const int directoryFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directoryFd < 0) return errno;
  int error = 0;
  const int fd = UnnamedFilesAllowed()
                     ? ::openat(directoryFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666)
                     : -1;
  if (fd >= 0) {
    if (!WriteAll(fd, bytes) || (flush && ::fsync(fd) != 0)) error = errno;
    if (error == 0) StopAtStage("file-written");
    if (error == 0 && QuitSignalled()) error = EINTR;
    if (error == 0) error = LinkInPlace(fd, directoryFd, BaseOf(path), replace);
    ::close(fd);  // unnamed, the file goes with its descriptor
  } else if (!UnnamedFilesAllowed() || errno == EOPNOTSUPP || errno == EISDIR) {
    error = WriteThroughNamedTemporary(directory, path, bytes, replace, flush);
  } else {
    error = errno;
  }
  // The new name, durable with its directory. It is in place by now and stays, but a
  // directory the disk could not take is said as the write's failure: the file may not
  // survive a crash.
  if (error == 0 && flush && ::fsync(directoryFd) != 0) error = errno;
  ::close(directoryFd);
  return error;
}

int WriteNewFileAt(int directoryFd, const std::string& name, std::span<const std::uint8_t> bytes,
                   Flush flush) {
  const int fd = ::openat(directoryFd, name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return errno;
  int error = 0;
  if (!WriteAll(fd, bytes) || (flush == Flush::Wait && ::fsync(fd) != 0)) error = errno;
  if (error == 0 && flush == Flush::Start)
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);  // a hint: its failure changes nothing
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) ::unlinkat(directoryFd, name.c_str(), 0);
  return error;
}

}  // namespace process
