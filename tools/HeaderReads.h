// Reading the six header bytes of many cells of an open file, without the rows between them.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "codec/CellCodec.h"

namespace celltools {

using HeaderBytes = std::array<std::uint8_t, cellcodec::kHeaderBytes>;

// The bytes at each of `offsets` in `fd`, a file `length` long, into `headers` (as many):
// what lies past the end reads as 0. 0, or the errno of a read that failed.
int ReadHeaders(int fd, std::span<const std::int64_t> offsets, std::int64_t length,
                std::span<HeaderBytes> headers);

// The same through read-only mappings of the file, `windowBytes` (a multiple of the page
// size) at a time, which is what ReadHeaders does; a file cut short while it is read ends
// in one pread a header instead.
int ReadHeadersMapped(int fd, std::span<const std::int64_t> offsets, std::int64_t length,
                      std::span<HeaderBytes> headers, std::size_t windowBytes);

// The same with one pread a header.
int ReadHeadersOneByOne(int fd, std::span<const std::int64_t> offsets, std::int64_t length,
                        std::span<HeaderBytes> headers);

// Reads what `fd` holds at `offset` into `bytes`; the count read, short only at the end of
// the file, or -1 with errno.
long ReadAt(int fd, std::span<std::uint8_t> bytes, std::int64_t offset);

}  // namespace celltools
