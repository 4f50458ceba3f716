// The plain fstat, and StatusOf where no faster call is built.
#include "platform/FileStatus.h"

namespace platform {

int PlainStatusOf(int fd, struct stat& status) {
  return ::fstat(fd, &status);
}

#ifndef CELLVIEW_RAW_FSTAT
int StatusOf(int fd, struct stat& status) {
  return PlainStatusOf(fd, status);
}
#endif

}  // namespace platform
