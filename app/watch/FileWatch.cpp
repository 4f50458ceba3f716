// inotify for the changes, a timerfd for the quiet time: nothing here wakes by the clock
// unless a change has come.
#include "app/watch/FileWatch.h"

#include <sys/inotify.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/WakeSource.h"

namespace app {

namespace {

// A write that is closed, a rename onto the name, a name made (a link from an unnamed file,
// an editor's new file), writes still going on, and the name going away (which ends the
// quiet time later: what the name holds afterwards is what counts).
constexpr std::uint32_t kEvents =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_MODIFY | IN_DELETE | IN_MOVED_FROM;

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
  if (inotify_add_watch(inotifyFd, directory.c_str(), kEvents | IN_ONLYDIR) < 0)
    return failed(inotifyFd);
  const int timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (timerFd < 0) return failed(inotifyFd);
  return std::unique_ptr<FileWatch>(new FileWatch(inotifyFd, timerFd, name, quiet));
}

FileWatch::FileWatch(int inotifyFd, int timerFd, std::string name, std::chrono::milliseconds quiet)
    : inotify_(inotifyFd), timer_(timerFd), name_(std::move(name)), quiet_(quiet) {
  platform::AddWakeDescriptor(inotify_);
  platform::AddWakeDescriptor(timer_);
}

FileWatch::~FileWatch() {
  platform::RemoveWakeDescriptor(inotify_);
  platform::RemoveWakeDescriptor(timer_);
  close(inotify_);
  close(timer_);
}

bool FileWatch::Settled() {
  // Events of the name (or of any entry) push the end of the quiet time back.
  bool changed = false;
  alignas(inotify_event) char buffer[16 * 1024];
  for (;;) {
    const ssize_t length = read(inotify_, buffer, sizeof buffer);
    if (length <= 0) break;
    for (ssize_t at = 0; at < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // An overflowed queue lost events that may have been ours.
      if ((event->mask & IN_Q_OVERFLOW) != 0 || name_.empty() ||
          (event->len > 0 && name_ == event->name))
        changed = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  if (changed) {
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(quiet_.count() / 1000);
    when.it_value.tv_nsec = static_cast<long>(quiet_.count() % 1000) * 1000000L;
    timerfd_settime(timer_, 0, &when, nullptr);
    return false;
  }
  std::uint64_t expirations = 0;
  return read(timer_, &expirations, sizeof expirations) == sizeof expirations;
}

}  // namespace app
