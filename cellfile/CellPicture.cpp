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

#include "codec/CellCodec.h"
#include "pc/Display.h"
#include "platform/Failure.h"

namespace cellfile {
namespace {

constexpr int kScreenWidth = pc::kGraphicsWidth;
constexpr int kScreenHeight = pc::kGraphicsHeight;
constexpr int kPixelsPerByte = 4;
constexpr std::size_t kHeaderBytes = cellcodec::kHeaderBytes;
// The first read takes the header and this much after it: enough for a full-screen cell
// (200 rows of 80 bytes), which then needs no read of its own.
constexpr std::size_t kReadAhead = 16 * 1024;
// The rest of a longer cell is read this much at a time.
constexpr std::size_t kChunkBytes = 64 * 1024;

// The bytes of the cell as file number 1 holds them. Bytes past the end read as 0; a read
// that comes back short shows where the file ends, and nothing past that is read again.
class CellReader {
 public:
  // `position` is the 1-based position of the header. The first read takes the header and
  // what follows it.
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
  // What the first read took after the header (zeros past the end of the file).
  std::span<const std::uint8_t> Ahead() const {
    return std::span(buffer_).subspan(kHeaderBytes, buffered_ - kHeaderBytes);
  }

  // The file's length once a read came back short; otherwise a bound beyond every byte read
  // so far, which is all a status needs to know.
  std::int64_t LengthBound() const {
    return end_ ? *end_ : std::numeric_limits<std::int64_t>::max();
  }
  // Whether every byte from 0-based `at` on is known to lie past the end of the file.
  bool PastTheEnd(std::int64_t at) const { return end_ && at >= *end_; }
  // How many of the `count` bytes from `at` on are not known to lie past the end.
  std::int64_t BeforeTheEnd(std::int64_t at, std::int64_t count) const {
    return end_ ? std::clamp<std::int64_t>(*end_ - at, 0, count) : count;
  }

  // Reads from 0-based `at` into `destination`, zeros past the end; the bytes that lay
  // before the end.
  std::size_t Fill(std::int64_t at, std::span<std::uint8_t> destination) {
    if (destination.empty()) return 0;
    // Positions end at 2^31 - 1: bytes beyond them lie past the end of any file whose length
    // can be told, and a longer file fails with "Overflow".
    if (!PastTheEnd(at) && at >= std::numeric_limits<std::int32_t>::max())
      (void)files_.FileLength(1);
    if (PastTheEnd(at) || at >= std::numeric_limits<std::int32_t>::max()) {
      std::fill(destination.begin(), destination.end(), 0);
      return 0;
    }
    const auto position = static_cast<std::int32_t>(at + 1);
    files_.ReadBytes(1, position, destination);
    const auto got = static_cast<std::size_t>(files_.Position(1) - std::int64_t{position});
    if (got < destination.size()) end_ = at + static_cast<std::int64_t>(got);
    return got;
  }

 private:
  platform::FileTable& files_;
  const std::int64_t start_;  // 0-based offset of buffer_[0], the header
  std::size_t buffered_ = 0;  // bytes of buffer_ filled
  std::optional<std::int64_t> end_;
  std::array<std::uint8_t, kHeaderBytes + kReadAhead> buffer_;
};

// Draws a picture's rows as their bytes arrive, each byte's pixels where plotting them one
// by one would put them. Only the part on the screen is touched: rows from y = 200 on, and
// bytes whose pixels all lie right of x = 319, cannot change it.
class RowPainter {
 public:
  RowPainter(platform::Console& console, int halfWidth, int rowCount)
      : console_(console),
        halfWidth_(halfWidth),
        rowBytes_(halfWidth / 2),
        visibleWidth_(std::min(2 * halfWidth, kScreenWidth)),
        visibleEnd_(rowBytes_ * std::min(rowCount, kScreenHeight)) {
    // A row's visible bytes come first: the left half's reach further than the right's.
    const int leftPairs = (std::min(halfWidth, kScreenWidth) + 3) / kPixelsPerByte;
    const int rightPairs = std::max(0, (kScreenWidth - halfWidth + 3) / kPixelsPerByte);
    visibleRowBytes_ = std::min<std::int64_t>(rowBytes_, 2 * std::max(leftPairs, rightPairs));
    row_.resize(static_cast<std::size_t>(visibleRowBytes_));
  }

  // Draws the bytes of the rows from 0-based `from` (counted from the first row's first
  // byte) on.
  void Draw(std::int64_t from, std::span<const std::uint8_t> bytes) {
    const std::int64_t to = std::min(from + static_cast<std::int64_t>(bytes.size()), visibleEnd_);
    std::int64_t at = from;
    auto part = [&](std::int64_t count) {
      return bytes.subspan(static_cast<std::size_t>(at - from), static_cast<std::size_t>(count));
    };
    if (at < to && (at % rowBytes_ != 0 || to - at < rowBytes_)) {
      const std::int64_t count = std::min(rowBytes_ - at % rowBytes_, to - at);
      DrawPart(at, part(count));
      at += count;
    }
    if (const std::int64_t rows = (to - at) / rowBytes_; at < to && rows > 0) {
      const auto rowSpan = part(rows * rowBytes_);
      console_.PlotRect(0, static_cast<int>(at / rowBytes_), visibleWidth_, static_cast<int>(rows),
                        [&](std::uint8_t* topLeft, std::size_t stride) {
                          cellcodec::UnpackRows(rowSpan, halfWidth_, static_cast<int>(rows),
                                                visibleWidth_, topLeft, stride);
                        });
      at += rows * rowBytes_;
    }
    if (at < to) DrawPart(at, part(to - at));
  }

 private:
  // Bytes from `at` on that lie within one row. The row is drawn again from the bytes it has
  // had so far, zeros for those still to come: on the blanked screen that is exactly what
  // plotting the bytes one by one as they arrive leaves there.
  void DrawPart(std::int64_t at, std::span<const std::uint8_t> bytes) {
    const auto y = static_cast<int>(at / rowBytes_);
    const auto first = static_cast<std::size_t>(at % rowBytes_);
    if (first == 0) std::fill(row_.begin(), row_.end(), std::uint8_t{0});
    const std::size_t end =
        std::min(first + bytes.size(), static_cast<std::size_t>(visibleRowBytes_));
    if (first >= end) return;
    std::copy_n(bytes.begin(), end - first, row_.begin() + static_cast<std::ptrdiff_t>(first));
    console_.PlotRect(0, y, visibleWidth_, 1, [&](std::uint8_t* line, std::size_t stride) {
      cellcodec::UnpackRows(row_, halfWidth_, 1, visibleWidth_, line, stride);
    });
  }

  platform::Console& console_;
  const int halfWidth_;
  const std::int64_t rowBytes_;
  const int visibleWidth_;
  const std::int64_t visibleEnd_;  // the bytes of the rows on the screen
  std::int64_t visibleRowBytes_ = 0;
  std::vector<std::uint8_t> row_;  // the visible bytes of the row being drawn in parts
};

// Blanks the screen and draws the rows of a picture of half width W = `halfWidth` (a
// positive multiple of 4) whose first row starts at 0-based `rowsStart`.
void DrawRows(platform::Console& console, CellReader& cell, std::int64_t rowsStart, int halfWidth,
              int rowCount) {
  const std::int64_t rowBytes = halfWidth / 2;
  const std::int64_t total = rowBytes * rowCount;
  const int visibleRows = std::min(rowCount, kScreenHeight);
  const int visibleWidth = std::min(2 * halfWidth, kScreenWidth);
  const std::span<const std::uint8_t> ahead = cell.Ahead();
  const auto aheadEnd = rowsStart + static_cast<std::int64_t>(ahead.size());

  // When the first read took all the cell's bytes in the file nothing can fail any more:
  // the visible rows that hold data are drawn at once and cover the top-left corner pixel
  // for pixel, so only the rest of the screen need be blanked.
  if (total <= static_cast<std::int64_t>(ahead.size()) || cell.PastTheEnd(aheadEnd)) {
    const std::int64_t inFile = cell.BeforeTheEnd(
        rowsStart, std::min<std::int64_t>(total, static_cast<std::int64_t>(ahead.size())));
    const auto rows =
        static_cast<int>(std::min<std::int64_t>(visibleRows, (inFile + rowBytes - 1) / rowBytes));
    console.ClearScreenAround(visibleWidth, rows);
    console.PlotRect(0, 0, visibleWidth, rows, [&](std::uint8_t* topLeft, std::size_t stride) {
      cellcodec::UnpackRows(ahead, halfWidth, rows, visibleWidth, topLeft, stride);
    });
    return;
  }

  // Otherwise the rest is read in chunks and drawn as it comes, also where it lies off the
  // screen: a read that fails there ends the cell as reading it byte by byte would.
  console.ClearScreen();
  RowPainter painter(console, halfWidth, rowCount);
  painter.Draw(0, ahead);
  std::vector<std::uint8_t> chunk;
  for (std::int64_t at = static_cast<std::int64_t>(ahead.size());
       at < total && !cell.PastTheEnd(rowsStart + at);) {
    // Chunks end where a row does, when one ends within reach: their rows are then drawn
    // whole rather than the parts at either end pixel by pixel.
    std::int64_t chunkEnd = std::min<std::int64_t>(at + kChunkBytes, total);
    if (const std::int64_t rowEnd = chunkEnd / rowBytes * rowBytes; rowEnd > at) chunkEnd = rowEnd;
    chunk.resize(static_cast<std::size_t>(chunkEnd - at));
    try {
      painter.Draw(at, std::span(chunk).first(cell.Fill(rowsStart + at, chunk)));
      at += static_cast<std::int64_t>(chunk.size());
    } catch (const platform::Failure&) {
      // From here on byte by byte, drawing each, up to the one that fails.
      for (const std::int64_t end = at + static_cast<std::int64_t>(chunk.size()); at < end; ++at)
        painter.Draw(at,
                     std::span(chunk).first(cell.Fill(rowsStart + at, std::span(chunk).first(1))));
    }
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

void ShowCell(std::string_view name, std::int32_t offset, std::int32_t size,
              platform::Console& console, platform::FileTable& files, const std::string& fileName) {
  ShowCell(name, offset, size, console, files, fileName, {});
}

void ShowCell(std::string_view name, std::int32_t offset, [[maybe_unused]] std::int32_t size,
              platform::Console& console, platform::FileTable& files, const std::string& fileName,
              const HeaderRead& headerRead) {
  files.OpenBinary(fileName, 1);
  AllFilesCloser closer(files);
  // The position wraps as 32-bit arithmetic does; a position below 1 is refused by the read.
  CellReader cell(files, static_cast<std::int32_t>(static_cast<std::uint32_t>(offset) + 1u));
  const cellcodec::CellHeader header = cellcodec::ReadHeader(cell.Header());
  if (headerRead) headerRead(header, cellcodec::StatusOf(header, offset, cell.LengthBound()));

  if (header.checkWord != 0) {
    console.MoveCursor(1, 1);
    console.PrintText("check failed:");
    console.PrintNumber(header.checkWord);
    console.EndLine();
    console.PrintText(name);
    console.EndLine();
    return;
  }

  console.SetGraphicsMode();
  const cellcodec::Extent extent = cellcodec::ImageExtent(header);
  if (extent.width == 0) {
    console.ClearScreen();
    if (cellcodec::Overflows(header)) throw platform::Failure(pc::message::Overflow);
    return;
  }
  DrawRows(console, cell, static_cast<std::int64_t>(offset) + std::int64_t{kHeaderBytes},
           extent.width / 2, extent.height);
}

}  // namespace cellfile
