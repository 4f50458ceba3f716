// inotify for the changes, a timerfd for the quiet time: nothing here wakes by the clock
// unless a change has come.
#include "app/watch/FileWatch.h"

#include <sys/inotify.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <utility>

#include "platform/WakeSource.h"

namespace app::watch {

namespace {

// A write that is closed, a rename onto the name, a name made (a link from an unnamed file,
// an editor's new file), writes still going on, and the name going away (which ends the
// quiet time later: what the name holds afterwards is what counts).
constexpr std::uint32_t kEvents =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_MODIFY | IN_DELETE | IN_MOVED_FROM;
// The watched directory: its entries' events, and its own going away.
constexpr std::uint32_t kDirectoryEvents = kEvents | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// Its parent: the directory's name made, renamed onto, removed or renamed away.
constexpr std::uint32_t kParentEvents =
    IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR;
// The events after which what the name holds is whole: a write closed, a rename onto the name.
// What comes after one of them is most likely the rest of its burst, not more writing.
constexpr std::uint32_t kWholeEvents = IN_CLOSE_WRITE | IN_MOVED_TO;
// The quiet time after such an event: enough for the rest of a burst (a rename's other half,
// the close after a link) to come, and no more.
constexpr std::chrono::milliseconds kWholeQuiet{4};

}  // namespace

process::Result<std::unique_ptr<FileWatch>> FileWatch::Open(const std::string& directory,
                                                            const std::string& name,
                                                            std::chrono::milliseconds quiet) {
  auto failed = [&directory](int inotifyFd) {
    const int error = errno;
    if (inotifyFd >= 0) close(inotifyFd);
    return process::Error{"cannot watch " + directory + ": " + std::strerror(error), error};
  };
  const int inotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotifyFd < 0) return failed(-1);
  const int directoryWatch = inotify_add_watch(inotifyFd, directory.c_str(), kDirectoryEvents);
  if (directoryWatch < 0) return failed(inotifyFd);
  const int timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (timerFd < 0) return failed(inotifyFd);
  std::unique_ptr<FileWatch> watch(new FileWatch(inotifyFd, timerFd, directory, name, quiet));
  watch->directoryWatch_ = directoryWatch;
  // The parent, for the directory's name. Where the name is "." or the root there is no entry
  // to follow; where the parent cannot be watched, the directory is followed by its inode.
  std::filesystem::path path = std::filesystem::path(directory).lexically_normal();
  if (!path.has_filename()) path = path.parent_path();
  const std::string entry = path.filename().string();
  if (!entry.empty() && entry != "." && entry != "..") {
    const std::string parent = path.has_parent_path() ? path.parent_path().string() : ".";
    watch->directoryName_ = entry;
    watch->parentWatch_ = inotify_add_watch(inotifyFd, parent.c_str(), kParentEvents);
  }
  return watch;
}

FileWatch::FileWatch(int inotifyFd, int timerFd, std::string directory, std::string name,
                     std::chrono::milliseconds quiet)
    : inotify_(inotifyFd),
      timer_(timerFd),
      directory_(std::move(directory)),
      name_(std::move(name)),
      quiet_(quiet) {
  platform::AddWakeDescriptor(inotify_);
  platform::AddWakeDescriptor(timer_);
}

FileWatch::~FileWatch() {
  platform::RemoveWakeDescriptor(inotify_);
  platform::RemoveWakeDescriptor(timer_);
  close(inotify_);
  close(timer_);
}

void FileWatch::Rearm() {
  // The same directory keeps its watch; another one's events replace the old one's, which
  // (a directory renamed away, still edited) are no longer ours.
  const int watch = inotify_add_watch(inotify_, directory_.c_str(), kDirectoryEvents);
  if (directoryWatch_ >= 0 && watch != directoryWatch_) inotify_rm_watch(inotify_, directoryWatch_);
  directoryWatch_ = watch;
}

bool FileWatch::Settled() {
  // Events of the name (or of any entry) push the end of the quiet time back: a short one
  // when the last of them left a whole file, the full one while writing may go on (a write
  // not closed yet, a name made or gone, which an editor's delete and re-create leaves empty
  // for a moment).
  bool changed = false, whole = false;
  const auto note = [&](std::uint32_t mask) {
    changed = true;
    whole = (mask & kWholeEvents) != 0;
  };
  alignas(inotify_event) char buffer[16 * 1024];
  for (;;) {
    const ssize_t length = read(inotify_, buffer, sizeof buffer);
    if (length <= 0) break;
    for (ssize_t at = 0; at < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      const bool named = event->len > 0;
      if ((event->mask & IN_Q_OVERFLOW) != 0) {
        // An overflowed queue lost events that may have been ours, the name's among them.
        if (parentWatch_ >= 0) Rearm();
        note(0);
      } else if (event->wd == parentWatch_ && event->wd != directoryWatch_) {
        if (named && directoryName_ == event->name) {
          Rearm();
          note(event->mask);
        }
      } else if (event->wd == directoryWatch_) {
        if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0) {
          // Gone from under its name: the parent's event says so too, unless the parent
          // cannot be watched, when the directory is followed wherever it went.
          if (parentWatch_ >= 0 || (event->mask & IN_IGNORED) != 0) Rearm();
          note(0);
        } else if (name_.empty() || (named && name_ == event->name)) {
          note(event->mask);
        }
      }
    }
  }
  if (changed) {
    const std::chrono::milliseconds quiet = whole ? std::min(kWholeQuiet, quiet_) : quiet_;
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(quiet.count() / 1000);
    when.it_value.tv_nsec = static_cast<long>(quiet.count() % 1000) * 1000000L;
    timerfd_settime(timer_, 0, &when, nullptr);
    return false;
  }
  std::uint64_t expirations = 0;
  return read(timer_, &expirations, sizeof expirations) == sizeof expirations;
}

}  // namespace app::watch
