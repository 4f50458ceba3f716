// A seam for tests that make reads fail: the positional read a FileTable makes its reads
// with. Left alone it is the system's pread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Reads up to `count` bytes at 0-based `offset` of descriptor `fd` into `buffer`, as pread
// does: the bytes read, 0 at the end, or -1 with errno set.
using PositionalRead = std::ptrdiff_t (*)(int fd, void* buffer, std::size_t count,
                                          std::int64_t offset);

// The system's pread, for a stand-in to pass the reads it lets through to.
std::ptrdiff_t SystemRead(int fd, void* buffer, std::size_t count, std::int64_t offset);

}  // namespace platform
