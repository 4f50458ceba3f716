// Reading the cell file: plain POSIX reads, and the viewer's own messages for what it refuses.
#include "tools/CellSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "codec/RawCell.h"
#include "pc/Display.h"
#include "pc/Errors.h"
#include "process/FileSystem.h"
#include "tools/CellPng.h"
#include "tools/HeaderReads.h"

namespace celltools {

namespace {

struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

std::string Refusal(const std::string& path, std::string_view message) {
  return path + ": " + std::string(message);
}

std::string MissingError(const std::string& path) {
  return "File " + path + " does not exist.";
}

// A failed system call in the system's words: the error table's are the viewer's.
std::string ReadError(const std::string& path, int error) {
  return "cannot read " + path + ": " + std::strerror(error);
}

}  // namespace

namespace {

// `path` opened for reading and its size, or LoadCellFile's refusal.
process::Result<std::int64_t> OpenCellFile(const std::string& path, Descriptor& file) {
  // Non-blocking and never a controlling terminal, so that a FIFO or device of that name is
  // refused at once rather than waited on.
  file.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (file.fd < 0)
    return process::Error{errno == ENOENT ? MissingError(path) : ReadError(path, errno)};
  struct stat status {};
  if (::fstat(file.fd, &status) != 0) return process::Error{ReadError(path, errno)};
  if (!S_ISREG(status.st_mode))
    return process::Error{Refusal(path, pc::message::PathFileAccessError)};
  // The viewer's positions are 32-bit.
  if (status.st_size > std::numeric_limits<std::int32_t>::max())
    return process::Error{Refusal(path, pc::message::PathFileAccessError)};
  return static_cast<std::int64_t>(status.st_size);
}

// The cells of `table`, each with the header `headers` holds for it, in a file `length` long.
std::vector<CellInfo> Describe(const cellcodec::CellTable& table,
                               std::span<const cellcodec::CellHeader> headers,
                               std::int64_t length) {
  const std::vector<cellcodec::TableEntry>& entries = table.entries;
  const std::vector<std::int64_t> sliceEnds = cellcodec::SliceEnds(entries, length);

  std::vector<CellInfo> cells(entries.size());
  for (std::size_t k = 0; k < entries.size(); ++k) {
    CellInfo& cell = cells[k];
    cell.index = static_cast<int>(k);
    cell.entry = entries[k];
    cell.header = headers[k];
    cell.status = cellcodec::StatusOf(cell.header, cell.entry.offset, length);
    cell.roundedHalfWidth = cellcodec::RoundedHalfWidth(cell.header.halfWidth);
    cell.extent = cellcodec::ImageExtent(cell.header);
    cell.sliceEnd = sliceEnds[k];
    cell.hasImage = cellcodec::KeptAsPicture(cell.status, cell.extent, kMaxSide);
  }
  return cells;
}

}  // namespace

process::Result<CellFile> LoadCellFile(const std::string& path) {
  Descriptor file{-1};
  const process::Result<std::int64_t> size = OpenCellFile(path, file);
  if (!size) return process::Error{size.error};
  CellFile cells;
  cells.name = path;
  // The size fstat gave, read in one go; a file that has grown since is read on to its end.
  cells.bytes.resize(static_cast<std::size_t>(*size));
  if (const int failed = process::ReadToEnd(
          file.fd, cells.bytes, static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()),
          true);
      failed != 0)
    return process::Error{failed == EFBIG ? Refusal(path, pc::message::PathFileAccessError)
                                          : ReadError(path, failed)};
  if (cells.bytes.empty()) return process::Error{MissingError(path)};
  cells.table = cellcodec::ParseTable(cells.bytes, static_cast<std::int64_t>(cells.bytes.size()));
  if (cells.table.status != cellcodec::TableStatus::Ok)
    return process::Error{Refusal(path, pc::message::SubscriptOutOfRange)};
  return cells;
}

process::Result<CellListing> LoadCellListing(const std::string& path) {
  Descriptor file{-1};
  const process::Result<std::int64_t> size = OpenCellFile(path, file);
  if (!size) return process::Error{size.error};
  CellListing listing;
  listing.name = path;
  listing.length = *size;
  std::vector<std::uint8_t> head(
      static_cast<std::size_t>(std::min<std::int64_t>(*size, cellcodec::kTableReach)));
  const ssize_t got = ReadAt(file.fd, head, 0);
  if (got < 0) return process::Error{ReadError(path, errno)};
  // A file cut short since fstat ends where the read did.
  if (static_cast<std::size_t>(got) < head.size()) listing.length = got;
  if (listing.length == 0) return process::Error{MissingError(path)};
  listing.table = cellcodec::ParseTable(head, listing.length);
  if (listing.table.status != cellcodec::TableStatus::Ok)
    return process::Error{Refusal(path, pc::message::SubscriptOutOfRange)};
  // Each header's six bytes, never the rows between them; those past the end read as 0.
  const std::vector<cellcodec::TableEntry>& entries = listing.table.entries;
  std::vector<std::int64_t> offsets(entries.size());
  for (std::size_t k = 0; k < entries.size(); ++k) offsets[k] = entries[k].offset;
  std::vector<HeaderBytes> bytes(entries.size());
  if (const int failed = ReadHeaders(file.fd, offsets, listing.length, bytes); failed != 0)
    return process::Error{ReadError(path, failed)};
  std::vector<cellcodec::CellHeader> headers;
  headers.reserve(entries.size());
  for (const HeaderBytes& header : bytes) headers.push_back(cellcodec::ReadHeader(header));
  listing.cells = Describe(listing.table, headers, listing.length);
  return listing;
}

CellListing ListingOf(const CellFile& file) {
  return {file.name, static_cast<std::int64_t>(file.bytes.size()), file.table, DescribeCells(file)};
}

std::span<const std::uint8_t> BytesFrom(const CellFile& file, std::int64_t offset) {
  const auto length = static_cast<std::int64_t>(file.bytes.size());
  if (offset >= length || offset < 0) return {};
  return std::span<const std::uint8_t>(file.bytes).subspan(static_cast<std::size_t>(offset));
}

std::int64_t ViewedBytes(const cellcodec::CellHeader& header) {
  return cellcodec::ViewedBytes(header, pc::kGraphicsHeight);
}

std::vector<CellInfo> DescribeCells(const CellFile& file) {
  std::vector<cellcodec::CellHeader> headers;
  headers.reserve(file.table.entries.size());
  for (const cellcodec::TableEntry& entry : file.table.entries)
    headers.push_back(cellcodec::ReadHeader(BytesFrom(file, entry.offset)));
  return Describe(file.table, headers, static_cast<std::int64_t>(file.bytes.size()));
}

std::string_view RawReason(const CellInfo& cell) {
  if (cell.status != cellcodec::CellStatus::Shown) return cellcodec::StatusWord(cell.status);
  if (cell.extent.width == 0 || cell.extent.height == 0) return "no pixels";
  return "too large";
}

std::span<const std::uint8_t> SliceOf(const CellFile& file, const CellInfo& cell) {
  const std::span<const std::uint8_t> from = BytesFrom(file, cell.entry.offset);
  const std::int64_t length = std::max<std::int64_t>(0, cell.sliceEnd - cell.entry.offset);
  return from.first(std::min<std::size_t>(from.size(), static_cast<std::size_t>(length)));
}

std::string CellStem(int index) {
  char stem[16];
  std::snprintf(stem, sizeof stem, "cell-%04d", index);
  return stem;
}

}  // namespace celltools
