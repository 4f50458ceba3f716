// The restart loop, and the two kinds of source: a file, whose new version is taken once it is
// an ordinary non-empty file again (an editor's delete-and-recreate must not let the
// presence check meet an empty file) and handed to the program as a copy, and what a packer
// makes of a directory or a picture, packed in memory. Either way the program never opens the
// user's files.
#include "app/watch/Watch.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "app/Viewer.h"
#include "app/watch/FileWatch.h"
#include "platform/Console.h"
#include "platform/Failure.h"
#include "process/FileSystem.h"

namespace app::watch {

namespace {

// Long enough for a burst of changes (delete, create, write, close; link and rename) to be
// over, short enough that a change shows well within a fifth of a second.
constexpr std::chrono::milliseconds kQuiet{40};

// What tells one version of a file from the next. The viewer's own opens (read and write,
// closed unwritten) report a closed write too; they change none of this.
struct FileVersion {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
  bool operator==(const FileVersion& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
  }
};

// The version of `name` when it is an ordinary non-empty file, else nothing.
std::optional<FileVersion> VersionOf(const std::string& name) {
  struct stat status {};
  if (stat(name.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size == 0)
    return std::nullopt;
  return FileVersion{status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
}

// The watched file as the program's file services see it for one run: a copy in memory of
// the version that was checked, so that nothing the program does (its presence check deletes
// an empty file) can touch the user's file, which another program may be rewriting. Where
// the name held no ordinary file that could be read, the stand-in is what the program would
// have met: nothing, a handle on what is there (which the program's open refuses as it would
// refuse the name), or the name itself when even a handle cannot be had.
class Snapshot {
 public:
  Snapshot() = default;
  explicit Snapshot(const std::string& name) {
    const int handle = open(name.c_str(), O_PATH | O_CLOEXEC);
    if (handle < 0) {
      if (errno != ENOENT) path_ = name;
      return;
    }
    struct stat status {};
    const int reader = fstat(handle, &status) == 0 && S_ISREG(status.st_mode)
                           ? open(HandlePath(handle).c_str(), O_RDONLY | O_CLOEXEC)
                           : -1;
    if (reader < 0) {
      Keep(handle);
      return;
    }
    close(handle);
    // The version as the copy starts: a change made while it is taken is a version after it.
    off_t copied = 0;
    const int copy = fstat(reader, &status) == 0 ? CopyToMemory(reader, copied) : -1;
    close(reader);
    if (copy < 0) return;
    Keep(copy);
    if (copied > 0 && status.st_size > 0)
      version_ =
          FileVersion{status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
  }
  ~Snapshot() {
    if (fd_ >= 0) close(fd_);
  }
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(Snapshot&& other) noexcept {
    std::swap(fd_, other.fd_);
    std::swap(path_, other.path_);
    std::swap(version_, other.version_);
    return *this;
  }

  // What the program opens for the name; empty when there is nothing.
  const std::string& Path() const { return path_; }
  // The version copied, when it is one of an ordinary non-empty file.
  const std::optional<FileVersion>& Version() const { return version_; }

 private:
  static std::string HandlePath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }
  void Keep(int fd) {
    fd_ = fd;
    path_ = HandlePath(fd);
  }
  // A file in memory holding what `reader` has from its start to its end (`copied` bytes),
  // or -1.
  static int CopyToMemory(int reader, off_t& copied) {
    const int copy = memfd_create("cellview-watch", MFD_CLOEXEC);
    if (copy < 0) return -1;
    for (;;) {
      const ssize_t sent = sendfile(copy, reader, nullptr, 1 << 30);
      if (sent == 0) return copy;
      if (sent > 0) copied += sent;
      if (sent < 0 && errno != EINTR) break;
    }
    close(copy);
    return -1;
  }

  int fd_ = -1;
  std::string path_;
  std::optional<FileVersion> version_;
};

// What the status line says while the watched name holds nothing.
std::string MissingLine(const std::string& name) {
  return name + " does not exist";
}

class WatchedFile final : public WatchedSource {
 public:
  WatchedFile(std::unique_ptr<app::watch::FileWatch> watch, std::string name)
      : watch_(std::move(watch)), name_(std::move(name)) {
    snapshot_ = Snapshot(name_);
  }

  void Prepare(platform::FileTable& files) override { files.OpenInstead(name_, snapshot_.Path()); }

  // A file's problem (the name holds nothing) is only ever the status line's.
  void LogTo(std::FILE*) override {}

  bool Changed(platform::CellListener* status) override {
    if (!watch_->Settled()) return false;
    const std::optional<FileVersion> now = VersionOf(name_);
    // Told while the name holds nothing (its directory gone, or the file), until it does.
    struct stat ignored {};
    const bool missing =
        watch_->Missing() || (stat(name_.c_str(), &ignored) != 0 && errno == ENOENT);
    if (missing != missingShown_ && status != nullptr) {
      status->ProblemShown(missing ? MissingLine(name_) : std::string());
      missingShown_ = missing;
    }
    if (!now || now == snapshot_.Version()) return false;
    // Emptied again since it was looked at (a rewrite in place): the next change will come.
    Snapshot next(name_);
    if (!next.Version()) return false;
    snapshot_ = std::move(next);
    return true;
  }

 private:
  std::unique_ptr<app::watch::FileWatch> watch_;
  std::string name_;
  Snapshot snapshot_;
  bool missingShown_ = false;
};

// A file in memory holding `bytes`, or -1.
int MemoryFile(const std::vector<std::uint8_t>& bytes) {
  const int fd = memfd_create("cellview-watch", MFD_CLOEXEC);
  if (fd < 0) return -1;
  if (!process::WriteAll(fd, bytes)) {
    close(fd);
    return -1;
  }
  return fd;
}

// What is packed into the cell file the program reads: an export directory, a PNG picture or
// sheet.
class WatchedPacked final : public WatchedSource {
 public:
  WatchedPacked(std::unique_ptr<app::watch::FileWatch> watch, std::string name, Packer pack,
                std::FILE* log)
      : watch_(std::move(watch)), name_(std::move(name)), pack_(std::move(pack)), log_(log) {}
  ~WatchedPacked() override {
    if (fd_ >= 0) close(fd_);
  }

  // Packs what is watched; false when nothing new came of it (the last packed bytes kept),
  // with why in `errors` when it did not pack.
  bool Pack(std::vector<std::string>& errors) {
    std::vector<std::uint8_t> file = pack_(errors);
    if (!errors.empty()) return false;
    if (fd_ >= 0 && file == bytes_) return false;
    const int fd = MemoryFile(file);
    if (fd < 0) {
      errors.push_back("cannot hold the packed " + name_ + ": " + std::strerror(errno));
      return false;
    }
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
    bytes_ = std::move(file);
    return true;
  }

  void Prepare(platform::FileTable& files) override {
    files.OpenInstead(name_, "/proc/self/fd/" + std::to_string(fd_));
  }
  void LogTo(std::FILE* log) override { log_ = log; }

  bool Changed(platform::CellListener* status) override {
    if (!watch_->Settled()) return false;
    std::vector<std::string> errors;
    const bool packed =
        watch_->Missing() ? (errors.push_back(MissingLine(name_)), false) : Pack(errors);
    if (log_ != nullptr) {
      for (const std::string& line : errors) std::fprintf(log_, "cellview: %s\n", line.c_str());
      std::fflush(log_);
    }
    if (status == nullptr) return packed;
    // The first problem stays in the status line, whatever cells are shown meanwhile, until
    // the directory packs again; a directory that packs as the last one did takes it back too.
    if (!errors.empty()) {
      std::string line = errors.front();
      if (errors.size() > 1)
        line += " (and " + std::to_string(errors.size() - 1) + " more" +
                (log_ != nullptr ? " in the log)" : ")");
      status->ProblemShown(line);
    } else {
      status->ProblemShown("");
    }
    return packed;
  }

 private:
  std::unique_ptr<app::watch::FileWatch> watch_;
  std::string name_;
  Packer pack_;
  std::FILE* log_;
  int fd_ = -1;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

namespace {

// The directory that holds `name`, and its entry there.
std::pair<std::string, std::string> PlaceOf(const std::string& name) {
  const std::filesystem::path path(name);
  return {path.has_parent_path() ? path.parent_path().string() : ".", path.filename().string()};
}

}  // namespace

process::Result<std::unique_ptr<WatchedSource>> WatchPacked(const std::string& name, Packer pack,
                                                            std::FILE* log) {
  std::error_code ignored;
  const bool directory = std::filesystem::is_directory(name, ignored);
  const auto [holder, entry] = directory ? std::pair{name, std::string()} : PlaceOf(name);
  auto watch = app::watch::FileWatch::Open(holder, entry, kQuiet);
  if (!watch) return process::Error{watch.error};
  auto source = std::make_unique<WatchedPacked>(std::move(*watch), name, std::move(pack), log);
  std::vector<std::string> errors;
  if (!source->Pack(errors)) {
    // Every line, as cellpack gives them; nothing more to say.
    for (const std::string& line : errors) std::fprintf(stderr, "cellview: %s\n", line.c_str());
    return process::Error{};
  }
  return source;
}

process::Result<std::unique_ptr<WatchedSource>> WatchSource(const std::string& name) {
  const auto [directory, entry] = PlaceOf(name);
  auto watch = app::watch::FileWatch::Open(directory, entry, kQuiet);
  if (!watch) return process::Error{watch.error};
  return std::make_unique<WatchedFile>(std::move(*watch), name);
}

int RunWatched(platform::Frontend& frontend, modder::Loop& loop, WatchedSource& source,
               const std::string& name) {
  for (;;) {
    platform::FileTable files;
    source.Prepare(files);
    platform::Console console(frontend, files);
    console.SetRestartCheck([&source, &loop, status = frontend.Listening().cells] {
      if (!source.Changed(status)) return false;
      // From the end of this run until the next is back at the cell, nothing is presented.
      loop.Replay();
      return true;
    });
    try {
      return RunViewer(console, files, name);
    } catch (const platform::RunRestart&) {
    }
  }
}

}  // namespace app::watch
