// Packing. Every input problem is collected before anything is written, so that one run
// names every bad file at once; the caller writes the result atomically.
#include "tools/cells/Pack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

#include "tools/cells/CellSource.h"
#include "tools/cells/Manifest.h"
#include "tools/cells/OutputFile.h"

namespace celltools {

namespace {

// Larger than any PNG of an 8,192 x 8,192 picture that a paint program writes.
constexpr off_t kMaxInputBytes = off_t{1} << 30;

// An empty directory yields the bare name, and a trailing slash is not doubled.
std::string Join(const std::string& directory, const std::string& name) {
  return directory.empty() || directory.back() == '/' ? directory + name : directory + "/" + name;
}

std::string ExtentText(const cellcodec::Extent& extent) {
  return std::to_string(extent.width) + "x" + std::to_string(extent.height);
}

// The comparison is case-sensitive, so PackDirectory treats "a.PNG" as raw cell bytes.
bool EndsWith(const std::string& text, std::string_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A comma goes before each digit that has a multiple of three digits from itself to the end:
// 16777216 has 8 digits, so commas precede positions 2 and 5, giving 16,777,216. The value must
// not be negative, since the sign would count as a digit.
std::string Thousands(std::int64_t value) {
  const std::string digits = std::to_string(value);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

// Runs work(k) for k = 0 .. count - 1 on a few threads: each cell's file is read and decoded
// on its own, and libpng keeps no state between images.
void ForEachIndex(std::size_t count, const std::function<void(std::size_t)>& work) {
  // One worker per 64 items begun, at most 8 and at most one per hardware thread: 64 items run on
  // one, 65 on two if available. hardware_concurrency may return 0, hence the floor of 1.
  const std::size_t workers = std::min<std::size_t>(
      {std::max(1u, std::thread::hardware_concurrency()), 8, (count + 63) / 64});
  std::atomic<std::size_t> next{0};
  std::mutex failed;
  std::exception_ptr failure;
  const auto run = [&] {
    // The atomic increment hands each index to exactly one worker.
    for (std::size_t k = next++; k < count; k = next++) {
      try {
        work(k);
      } catch (...) {
        // Thrown on as a single thread would, once every worker has stopped.
        const std::lock_guard lock(failed);
        // Only the first exception is kept. Moving `next` to the end stops the others from taking
        // new items, while those already begun run to completion.
        if (!failure) failure = std::current_exception();
        next = count;
      }
    }
  };
  std::vector<std::thread> threads;
  // Starts at 1 because the calling thread is a worker too. With a count of 0 no thread is started
  // and run() returns at once.
  for (std::size_t i = 1; i < workers; ++i) threads.emplace_back(run);
  run();
  for (std::thread& thread : threads) thread.join();
  // Comes after the joins, since destroying a thread that is still joinable would terminate the
  // program.
  if (failure) std::rethrow_exception(failure);
}

// The cells' own results, in table order.
void Gather(std::vector<PackResult>& each, PackResult& result) {
  // Each item has its own result, so messages come out in table order whichever thread finished
  // first.
  for (PackResult& cell : each) {
    result.errors.insert(result.errors.end(), cell.errors.begin(), cell.errors.end());
    result.notes.insert(result.notes.end(), cell.notes.begin(), cell.notes.end());
    result.images += cell.images;
    result.raw += cell.raw;
  }
}

}  // namespace

std::string ReadInputFile(const std::string& path, Bytes& bytes) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang before its type could be
  // checked. O_NOCTTY keeps a terminal from becoming the controlling one. The checks then use the
  // open descriptor, so they concern the very file that is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0)
    return errno == ENOENT ? path + " does not exist"
                           : "cannot read " + path + ": " + SystemReason(errno);
  struct stat status {};
  std::string error;
  if (::fstat(fd, &status) != 0) {
    error = "cannot read " + path + ": " + SystemReason(errno);
  } else if (!S_ISREG(status.st_mode)) {
    error = path + " is not an ordinary file";
  } else if (status.st_size > kMaxInputBytes) {
    error = path + " is too large (over 1 GiB)";
  } else {
    bytes.resize(static_cast<std::size_t>(status.st_size));
    std::size_t filled = 0;
    while (filled < bytes.size()) {
      const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
      if (got < 0 && errno == EINTR) continue;
      // A return of 0 means the file became shorter after fstat. The bytes read so far are kept
      // and no error is set; the resize below drops the unfilled tail.
      if (got <= 0) {
        if (got < 0) error = "cannot read " + path + ": " + SystemReason(errno);
        break;
      }
      filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
  }
  ::close(fd);
  return error;
}

// All checks and all offsets come before the first byte is written, so a layout that fails leaves
// `result.file` untouched.
void LayOut(const CellLayout& layout, PackResult& result) {
  const std::size_t count = layout.cells.size();
  if (count == 0) {
    result.errors.push_back("no cells: a cell file needs at least one");
    return;
  }
  if (count > static_cast<std::size_t>(cellcodec::kMaxCells)) {
    result.errors.push_back(Thousands(static_cast<std::int64_t>(count)) +
                            " cells: a cell file holds at most 3,276");
    return;
  }
  std::vector<std::int32_t> offsets;
  // Cells start right after the table, which has one three-byte entry per cell and one for the
  // terminator: two cells make a table of 9 bytes.
  std::int64_t next = static_cast<std::int64_t>(cellcodec::kTableOffset + (count + 1) * 3);
  for (std::size_t k = 0; k < count; ++k) {
    // Only a cell's start must fit the 24-bit entry. The last cell may extend beyond that offset,
    // up to the limit on the whole file below.
    if (next > cellcodec::kMaxOffset) {
      result.errors.push_back("cell " + std::to_string(k) + " would start at offset " +
                              Thousands(next) + ", past 16,777,215");
      return;
    }
    offsets.push_back(static_cast<std::int32_t>(next));
    next += static_cast<std::int64_t>(layout.cells[k].size());
  }
  if (next > std::numeric_limits<std::int32_t>::max()) {
    result.errors.push_back("the file would be " + Thousands(next) + " bytes, over 2 GiB");
    return;
  }
  std::int32_t terminator = layout.terminator;
  const auto used = [&offsets](std::int32_t value) {
    return std::find(offsets.begin(), offsets.end(), value) != offsets.end();
  };
  // A terminator equal to a cell's offset would end the table at that cell.
  if (terminator == 0 || used(terminator)) {
    // Searches downward from the largest 24-bit value. The count was limited above, so a free
    // value is found after at most that many steps.
    std::int32_t chosen = cellcodec::kMaxOffset;
    while (used(chosen)) --chosen;
    // Used only in the second form of the note; a terminator of 0 never matches, as every offset
    // lies beyond the table.
    const auto clash = std::find(offsets.begin(), offsets.end(), terminator);
    result.notes.push_back("terminator " + std::to_string(terminator) +
                           (terminator == 0 ? " would end the table at once"
                                            : " equals the offset of cell " +
                                                  std::to_string(clash - offsets.begin())) +
                           "; chose " + std::to_string(chosen));
    terminator = chosen;
  }

  Bytes& file = result.file;
  file.clear();
  file.reserve(static_cast<std::size_t>(next));
  // Appends the low byte first: 0x012345 becomes 45 23 01.
  const auto put24 = [&file](std::uint32_t value) {
    for (int shift = 0; shift < 24; shift += 8)
      file.push_back(static_cast<std::uint8_t>(value >> shift));
  };
  file.push_back(layout.byte0);
  // The terminator is stored twice, here and after the last offset, and both must be the same
  // value. The bytes written before the cells must add up to the starting value of `next`, or
  // every offset would be wrong.
  put24(static_cast<std::uint32_t>(terminator));
  file.insert(file.end(), layout.bytes4to6.begin(), layout.bytes4to6.end());
  for (std::int32_t offset : offsets) put24(static_cast<std::uint32_t>(offset));
  put24(static_cast<std::uint32_t>(terminator));
  // Same order as the offset loop and no gaps, so each cell lands where its entry points.
  for (const Bytes& cell : layout.cells) file.insert(file.end(), cell.begin(), cell.end());
}

bool ImageCell(const std::string& name, std::span<const std::uint8_t> png,
               const std::optional<cellcodec::CellHeader>& header, int index, Bytes& cell,
               PackResult& result) {
  std::string error;
  std::optional<cellcodec::IndexedImage> image = DecodeCellPng(png, error);
  if (!image) {
    result.errors.push_back(name + ": " + error);
    return false;
  }
  const cellcodec::Extent extent{image->width, image->height};
  // The header for a new or resized picture: for 64x40 it holds check word 0, half width 32 and 40
  // rows.
  cellcodec::CellHeader used{0, static_cast<std::int16_t>(image->width / 2),
                             static_cast<std::int16_t>(image->height)};
  // Picture sizes are compared, not header words, so repainting a picture at the same size keeps
  // all three stored words, even where they differ from those derived above.
  if (header && cellcodec::ImageExtent(*header) == extent) {
    used = *header;
  } else if (header) {
    result.notes.push_back("cell " + std::to_string(index) + " is now " + ExtentText(extent) +
                           " (was " + ExtentText(cellcodec::ImageExtent(*header)) +
                           "): half width " + std::to_string(used.halfWidth) + ", " +
                           std::to_string(used.rowCount) + " rows" +
                           (header->checkWord != 0 ? ", check word 0" : ""));
  }
  cell = cellcodec::EncodeCell(used, *image);
  ++result.images;
  return true;
}

PackResult PackDirectory(const std::string& directory) {
  PackResult result;
  const std::string manifestPath = Join(directory, std::string(kManifestName));
  Bytes text;
  // Without a readable manifest there are no cells to check, so this error is reported alone.
  if (std::string error = ReadInputFile(manifestPath, text); !error.empty()) {
    result.errors.push_back(error);
    return result;
  }
  std::string error;
  const std::optional<Manifest> manifest = ParseManifest(
      std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), error);
  if (!manifest) {
    result.errors.push_back(manifestPath + ": not a cell manifest: " + error);
    return result;
  }
  CellLayout layout;
  layout.byte0 = manifest->byte0;
  layout.bytes4to6 = manifest->bytes4to6;
  layout.terminator = manifest->terminator;
  const std::size_t count = manifest->cells.size();
  // Both vectors get their full size before the threads start. Each worker touches only element k
  // of either, so no lock is needed and nothing is reallocated under them.
  layout.cells.resize(count);
  std::vector<PackResult> each(count);
  ForEachIndex(count, [&](std::size_t k) {
    const ManifestCell& entry = manifest->cells[k];
    const std::string path = Join(directory, entry.file);
    Bytes bytes;
    // A bad file is recorded and the other cells go on, so that they report their problems too.
    if (std::string readError = ReadInputFile(path, bytes); !readError.empty()) {
      each[k].errors.push_back(readError + " (cell " + std::to_string(k) + " of " + manifestPath +
                               ")");
      return;
    }
    if (EndsWith(entry.file, ".png")) {
      ImageCell(path, bytes, entry.header, static_cast<int>(k), layout.cells[k], each[k]);
      return;
    }
    // Raw bytes are the cell as it was; a file shorter than a header gets the manifest's
    // words for the rest, as the viewer read them.
    if (bytes.size() < cellcodec::kHeaderBytes) {
      const cellcodec::CellHeader words = entry.header.value_or(cellcodec::CellHeader{});
      // Going through unsigned words makes the shifts below yield the stored bytes of negative
      // values: -2 gives FE, then FF.
      const std::uint16_t values[3] = {static_cast<std::uint16_t>(words.checkWord),
                                       static_cast<std::uint16_t>(words.halfWidth),
                                       static_cast<std::uint16_t>(words.rowCount)};
      // Bytes present in the file win, and only the missing ones are filled, low byte first. A
      // file of 3 bytes gets the high byte of the half width, then both bytes of the row count.
      for (std::size_t i = bytes.size(); i < cellcodec::kHeaderBytes; ++i)
        bytes.push_back(static_cast<std::uint8_t>(values[i / 2] >> (8 * (i % 2))));
    }
    // Rows the viewer shows past the end of the old file read as zeros; in the new one
    // another cell may follow, so they are written out, except for the last cell.
    const auto viewed = static_cast<std::size_t>(ViewedBytes(cellcodec::ReadHeader(bytes)));
    // Only shorter cells grow; bytes beyond the viewed rows are kept.
    if (k + 1 < count && bytes.size() < viewed) bytes.resize(viewed, 0);
    layout.cells[k] = std::move(bytes);
    ++each[k].raw;
  });
  Gather(each, result);
  // A cell that failed has no bytes, so the file is laid out only when every cell succeeded.
  if (result.errors.empty()) LayOut(layout, result);
  if (!result.errors.empty()) result.file.clear();
  return result;
}

// Byte 0, bytes 4 to 6 and the terminator keep the defaults of CellLayout, and cells follow the
// order of `images`.
PackResult PackImages(const std::vector<std::string>& images) {
  PackResult result;
  CellLayout layout;
  layout.cells.resize(images.size());
  std::vector<PackResult> each(images.size());
  ForEachIndex(images.size(), [&](std::size_t k) {
    Bytes bytes;
    if (std::string error = ReadInputFile(images[k], bytes); !error.empty()) {
      each[k].errors.push_back(error);
      return;
    }
    // With no earlier header there is no size to compare, so no note about a changed size can
    // arise.
    ImageCell(images[k], bytes, std::nullopt, static_cast<int>(k), layout.cells[k], each[k]);
  });
  Gather(each, result);
  if (result.errors.empty()) LayOut(layout, result);
  if (!result.errors.empty()) result.file.clear();
  return result;
}

}  // namespace celltools
