// StatusOf as the fstat system call itself: x86-64 Linux, whose fstat fills the same record.
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/FileStatus.h"

namespace platform {

int StatusOf(int fd, struct stat& status) {
  return static_cast<int>(::syscall(SYS_fstat, fd, &status));
}

}  // namespace platform
