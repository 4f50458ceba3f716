// The plain header reads: one pread each.
#include "tools/HeaderReads.h"

#include <unistd.h>

#include <cerrno>

namespace celltools {

long ReadAt(int fd, std::span<std::uint8_t> bytes, std::int64_t offset) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // One pread may give fewer bytes than asked, so each pass asks for the rest, just past what
    // has arrived.
    const ssize_t got = ::pread(fd, bytes.data() + done, bytes.size() - done,
                                static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<long>(done);
}

int ReadHeadersOneByOne(int fd, std::span<const std::int64_t> offsets, std::int64_t length,
                        std::span<HeaderBytes> headers) {
  for (std::size_t k = 0; k < offsets.size(); ++k) {
    // Cleared first because a short read is no failure here: a header starting two bytes before
    // the end keeps zeros in its last four.
    headers[k] = {};
    if (offsets[k] < length && ReadAt(fd, headers[k], offsets[k]) < 0) return errno;
  }
  return 0;
}

}  // namespace celltools
