// Header reads through mappings of the file: a listing of 3,276 cells costs a few hundred
// page faults instead of 3,276 preads (0.1 ms instead of 1.5 ms for 16 MiB). A window at a
// time keeps what is mapped, and resident, to a few MB. A file cut short under the mapping
// raises SIGBUS; that is caught for the duration and the rest is read the plain way.
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>
#include <vector>

#include "tools/HeaderReads.h"

namespace celltools {

namespace {

// Where a fault in the mapping being read returns to.
thread_local sigjmp_buf* faultReturn = nullptr;

void OnBusError(int) {
  siglongjmp(*faultReturn, 1);
}

}  // namespace

int ReadHeaders(int fd, std::span<const std::int64_t> offsets, std::int64_t length,
                std::span<HeaderBytes> headers) {
  constexpr std::size_t kWindowBytes = std::size_t{4} << 20;
  return ReadHeadersMapped(fd, offsets, length, headers, kWindowBytes);
}

int ReadHeadersMapped(int fd, std::span<const std::int64_t> offsets, std::int64_t length,
                      std::span<HeaderBytes> headers, std::size_t windowBytes) {
  // In file order, so that each window is mapped once.
  std::vector<std::size_t> order(offsets.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return offsets[a] < offsets[b]; });
  for (HeaderBytes& header : headers) header = {};
  const auto page = static_cast<std::int64_t>(::sysconf(_SC_PAGESIZE));

  struct sigaction onBus {};
  struct sigaction before {};
  onBus.sa_handler = OnBusError;
  sigemptyset(&onBus.sa_mask);
  sigjmp_buf here;
  // Changed between sigsetjmp and a fault's return, so kept in memory.
  volatile std::size_t next = 0;
  void* volatile mapped = nullptr;
  volatile std::size_t mappedBytes = 0;
  faultReturn = &here;
  ::sigaction(SIGBUS, &onBus, &before);
  if (sigsetjmp(here, 1) == 0) {
    while (next < order.size() && offsets[order[next]] < length) {
      // Windows on multiples of their size, where the page cache's large folios can be
      // mapped whole; a page more, so that a header that starts in one ends in it too.
      const auto window = static_cast<std::int64_t>(windowBytes);
      const std::int64_t base = offsets[order[next]] / window * window;
      const auto bytes = static_cast<std::size_t>(std::min(window + page, length - base));
      void* mapping = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(base));
      if (mapping == MAP_FAILED) break;
      mapped = mapping;
      mappedBytes = bytes;
      const std::int64_t end = base + static_cast<std::int64_t>(bytes);
      std::size_t k = next;
      for (; k < order.size(); ++k) {
        next = k;  // where a fault leaves off
        const std::int64_t offset = offsets[order[k]];
        if (offset >= base + window || offset >= length) break;
        const std::uint8_t* from = static_cast<const std::uint8_t*>(mapping) + (offset - base);
        if (end - offset >= static_cast<std::int64_t>(cellcodec::kHeaderBytes))
          std::memcpy(headers[order[k]].data(), from, cellcodec::kHeaderBytes);
        else
          std::memcpy(headers[order[k]].data(), from, static_cast<std::size_t>(end - offset));
      }
      next = k;
      ::munmap(mapping, bytes);
      mapped = nullptr;
    }
  } else if (mapped != nullptr) {
    ::munmap(mapped, mappedBytes);
  }
  ::sigaction(SIGBUS, &before, nullptr);
  faultReturn = nullptr;
  // What the mappings did not give: a window that could not be mapped, or a file cut short.
  for (std::size_t k = next; k < order.size(); ++k) {
    const std::size_t cell = order[k];
    headers[cell] = {};
    if (offsets[cell] < length && ReadAt(fd, headers[cell], offsets[cell]) < 0) return errno;
  }
  return 0;
}

}  // namespace celltools
