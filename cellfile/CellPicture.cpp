// Drawing one cell of the cell file, or the notice for a cell that fails its check.
#include "cellfile/CellPicture.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/Failure.h"

namespace cellfile {
namespace {

constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 200;
constexpr int kPixelsPerByte = 4;
constexpr std::size_t kHeaderBytes = 6;
// The first read takes the header and this much after it: enough for a full-screen cell
// (200 rows of 80 bytes), which is then read in one go.
constexpr std::size_t kReadAhead = 16 * 1024;
// Rows whose visible parts lie this close together are read together, the bytes between
// them included: copying that much costs less than a read of its own.
constexpr std::size_t kChunkBytes = 64 * 1024;

std::int16_t Word(const std::uint8_t* bytes) {
  return static_cast<std::int16_t>(bytes[0] | bytes[1] << 8);
}

// W: the half-width rounded up to a multiple of 4, which has to fit 16 bits to be drawn.
int RoundHalfWidth(std::int16_t halfWidth) {
  return (halfWidth + 3) & ~3;
}

// The bytes of the cell as file number 1 holds them, read as few times as may be: the first
// read takes the header and what follows it; a read that comes back short shows where the
// file ends, and nothing past that is read again. Bytes past the end read as 0.
class CellReader {
 public:
  // `position` is the 1-based position of the header.
  CellReader(platform::FileTable& files, std::int32_t position)
      : files_(files), start_(std::int64_t{position} - 1) {
    try {
      Fill(start_, buffer_);
      buffered_ = buffer_.size();
    } catch (const platform::Failure&) {
      // The failure may lie in bytes the cell never needs: only the header's read decides.
      Fill(start_, std::span(buffer_).first(kHeaderBytes));
      buffered_ = kHeaderBytes;
    }
  }

  std::span<const std::uint8_t, kHeaderBytes> Header() const {
    return std::span(buffer_).first<kHeaderBytes>();
  }

  // Whether the `count` bytes from 0-based `at` on have been read already.
  bool Holds(std::int64_t at, std::size_t count) const {
    return static_cast<std::size_t>(at - start_) + count <= buffered_;
  }

  // Whether every byte from 0-based `at` on is known to lie past the end of the file.
  bool PastTheEnd(std::int64_t at) const { return end_ && at >= *end_; }

  // The `count` bytes from 0-based `at` on, `at` not before the header: straight from what
  // was read already when it holds them, else through `scratch`.
  std::span<const std::uint8_t> View(std::int64_t at, std::size_t count,
                                     std::vector<std::uint8_t>& scratch) {
    const std::int64_t skip = at - start_;
    if (Holds(at, count)) return std::span(buffer_).subspan(static_cast<std::size_t>(skip), count);
    scratch.resize(count);
    const std::size_t held =
        std::min(count, buffered_ - std::min(buffered_, static_cast<std::size_t>(skip)));
    if (held > 0)
      std::copy_n(buffer_.begin() + static_cast<std::ptrdiff_t>(skip), held, scratch.begin());
    Fill(at + static_cast<std::int64_t>(held), std::span(scratch).subspan(held));
    return scratch;
  }

 private:
  // Reads from 0-based `at` into `destination`, zeros past the end.
  void Fill(std::int64_t at, std::span<std::uint8_t> destination) {
    if (destination.empty()) return;
    // Positions end at 2^31 - 1: bytes beyond them lie past the end of any file whose length
    // can be told, and a longer file fails with "Overflow".
    if (!PastTheEnd(at) && at >= std::numeric_limits<std::int32_t>::max())
      (void)files_.FileLength(1);
    if (PastTheEnd(at) || at >= std::numeric_limits<std::int32_t>::max()) {
      std::fill(destination.begin(), destination.end(), 0);
      return;
    }
    const auto position = static_cast<std::int32_t>(at + 1);
    files_.ReadBytes(1, position, destination);
    const std::int64_t got = files_.Position(1) - std::int64_t{position};
    if (got < static_cast<std::int64_t>(destination.size())) end_ = at + got;
  }

  platform::FileTable& files_;
  const std::int64_t start_;  // 0-based offset of buffer_[0], the header
  std::size_t buffered_ = 0;  // bytes of buffer_ filled
  std::optional<std::int64_t> end_;
  std::array<std::uint8_t, kHeaderBytes + kReadAhead> buffer_;
};

// Blanks the screen and draws rows of `pairs` byte pairs (right-half byte, then left-half
// byte). Rows from y = 200 on and bytes whose pixels lie right of x = 319 cannot change the
// screen, so only the visible part of the cell is read, and each pixel is plotted once.
void DrawRows(platform::Console& console, CellReader& cell, std::int64_t rowsStart, int halfWidth,
              int rowCount) {
  const int pairs = halfWidth / kPixelsPerByte;
  const int visibleRows = std::min(rowCount, kScreenHeight);
  const auto leftPairs = static_cast<std::size_t>(std::min(pairs, kScreenWidth / kPixelsPerByte));
  const auto rightPairs =
      static_cast<std::size_t>(std::clamp((kScreenWidth - halfWidth) / kPixelsPerByte, 0, pairs));
  const auto rowBytes = static_cast<std::size_t>(2 * pairs);
  // The visible left-half bytes reach further into the row than the visible right-half ones.
  const std::size_t neededBytes = 2 * leftPairs;
  const auto rowsPerChunk = static_cast<int>(
      std::min<std::size_t>((kChunkBytes - neededBytes) / rowBytes + 1, kScreenHeight));
  auto chunkBytes = [&](int rows) {
    return rowBytes * static_cast<std::size_t>(rows - 1) + neededBytes;
  };

  // When every visible row has been read already nothing can fail before they are drawn, and
  // they cover the top-left corner pixel for pixel: only the rest of the screen need be blanked.
  // Rows past the end of the file are not drawn, the blank screen showing them already.
  if (visibleRows <= rowsPerChunk && !cell.PastTheEnd(rowsStart) &&
      cell.Holds(rowsStart, chunkBytes(visibleRows)))
    console.ClearScreenAround(std::min(2 * halfWidth, kScreenWidth), visibleRows);
  else
    console.ClearScreen();

  std::vector<std::uint8_t> scratch;
  for (int y = 0; y < visibleRows; y += rowsPerChunk) {
    const int rows = std::min(rowsPerChunk, visibleRows - y);
    const std::int64_t chunkStart = rowsStart + static_cast<std::int64_t>(rowBytes) * y;
    if (cell.PastTheEnd(chunkStart)) break;
    const std::span<const std::uint8_t> chunk = cell.View(chunkStart, chunkBytes(rows), scratch);
    // The right half's bytes are the first of each pair, the left half's the second.
    console.PlotPairedRows(y, {.bytes = chunk,
                               .stride = rowBytes,
                               .rows = rows,
                               .first = {.x = halfWidth, .count = rightPairs},
                               .second = {.x = 0, .count = leftPairs}});
  }
}

// Closes every file as the cell is done with, also when a failure ends it early.
class AllFilesCloser {
 public:
  explicit AllFilesCloser(platform::FileTable& files) : files_(files) {}
  ~AllFilesCloser() { files_.CloseAllFiles(); }
  AllFilesCloser(const AllFilesCloser&) = delete;
  AllFilesCloser& operator=(const AllFilesCloser&) = delete;

 private:
  platform::FileTable& files_;
};

}  // namespace

void ShowCell(std::string_view name, std::int32_t offset, [[maybe_unused]] std::int32_t size,
              platform::Console& console, platform::FileTable& files, const std::string& fileName) {
  files.OpenBinary(fileName, 1);
  AllFilesCloser closer(files);
  // The position wraps as 32-bit arithmetic does; a position below 1 is refused by the read.
  CellReader cell(files, static_cast<std::int32_t>(static_cast<std::uint32_t>(offset) + 1u));
  const auto header = cell.Header();
  const std::int16_t checkWord = Word(&header[0]);
  const std::int16_t halfWidth = Word(&header[2]);
  const std::int16_t rowCount = Word(&header[4]);

  if (checkWord != 0) {
    console.MoveCursor(1, 1);
    console.PrintText("check failed:");
    console.PrintNumber(checkWord);
    console.EndLine();
    console.PrintText(name);
    console.EndLine();
    return;
  }

  console.SetGraphicsMode();
  // With no rows the half-width is never rounded, so it cannot overflow either.
  const int drawnHalfWidth = rowCount < 1 ? 0 : RoundHalfWidth(halfWidth);
  if (drawnHalfWidth <= 0 || drawnHalfWidth > std::numeric_limits<std::int16_t>::max()) {
    console.ClearScreen();
    if (drawnHalfWidth > 0) throw platform::Failure(platform::message::Overflow);
    return;
  }
  DrawRows(console, cell, static_cast<std::int64_t>(offset) + std::int64_t{kHeaderBytes},
           drawnHalfWidth, rowCount);
}

void ShowCell(std::string_view name, std::int32_t offset, std::int32_t size,
              platform::Console& console, platform::FileTable& files) {
  ShowCell(name, offset, size, console, files, "cells.001");
}

}  // namespace cellfile
