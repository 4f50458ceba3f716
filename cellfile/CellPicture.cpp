// Drawing one cell of the cell file, or the notice for a cell that fails its check.
#include "cellfile/CellPicture.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "platform/Failure.h"

namespace cellfile {
namespace {

constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 200;
constexpr int kPixelsPerByte = 4;
constexpr std::int64_t kHeaderBytes = 6;

std::int16_t Word(const std::uint8_t* bytes) {
  return static_cast<std::int16_t>(bytes[0] | bytes[1] << 8);
}

// W: the half-width rounded up to a multiple of 4, which must still fit 16 bits.
int RoundHalfWidth(std::int16_t halfWidth) {
  const int rounded = (halfWidth + 3) & ~3;
  if (rounded > std::numeric_limits<std::int16_t>::max())
    throw platform::Failure(platform::message::Overflow);
  return rounded;
}

// Fills `destination` with the file's bytes from 0-based `start`; bytes past the end read as
// 0, as a sequential read would give them, and positions there are never handed to a read.
void ReadAt(platform::FileTable& files, std::int64_t start, std::int32_t length,
            std::span<std::uint8_t> destination) {
  const std::int64_t available =
      std::clamp<std::int64_t>(length - start, 0, static_cast<std::int64_t>(destination.size()));
  const auto inFile = static_cast<std::size_t>(available);
  std::fill(destination.begin() + static_cast<std::ptrdiff_t>(inFile), destination.end(), 0);
  if (inFile > 0)
    files.ReadBytes(1, static_cast<std::int32_t>(start + 1), destination.first(inFile));
}

// Four pixels from x rightwards, the leftmost in the high bits.
void PlotByte(platform::Console& console, int x, int y, std::uint8_t byte) {
  console.PlotPixel(x, y, byte >> 6);
  console.PlotPixel(x + 1, y, (byte >> 4) & 3);
  console.PlotPixel(x + 2, y, (byte >> 2) & 3);
  console.PlotPixel(x + 3, y, byte & 3);
}

// Draws rows of `pairs` byte pairs (right-half byte, then left-half byte) onto the blank
// screen. Rows from y = 200 on and bytes whose pixels lie right of x = 319 cannot change the
// screen, so only the visible part of the cell is read, and each pixel is plotted once.
void DrawRows(platform::Console& console, platform::FileTable& files, std::int64_t rowsStart,
              int halfWidth, int rowCount) {
  const int pairs = halfWidth / kPixelsPerByte;
  const int visibleRows = std::min(rowCount, kScreenHeight);
  const int leftPairs = std::min(pairs, kScreenWidth / kPixelsPerByte);
  const int rightPairs = std::clamp((kScreenWidth - halfWidth) / kPixelsPerByte, 0, pairs);
  const auto rowBytes = static_cast<std::size_t>(2 * pairs);
  // The visible left-half bytes reach further into the row than the visible right-half ones.
  const auto neededBytes = static_cast<std::size_t>(2 * leftPairs);
  const std::int32_t length = files.FileLength(1);

  // Narrow rows are read all at once; wide ones row by row, only their visible start.
  const bool wholeRows = neededBytes == rowBytes;
  std::vector<std::uint8_t> bytes(wholeRows ? rowBytes * static_cast<std::size_t>(visibleRows)
                                            : neededBytes);
  if (wholeRows) ReadAt(files, rowsStart, length, bytes);

  for (int y = 0; y < visibleRows; ++y) {
    const std::uint8_t* row = bytes.data();
    if (wholeRows) {
      row += rowBytes * static_cast<std::size_t>(y);
    } else {
      ReadAt(files, rowsStart + static_cast<std::int64_t>(rowBytes) * y, length, bytes);
    }
    for (int j = 0; j < leftPairs; ++j) PlotByte(console, kPixelsPerByte * j, y, row[2 * j + 1]);
    for (int j = 0; j < rightPairs; ++j)
      PlotByte(console, halfWidth + kPixelsPerByte * j, y, row[2 * j]);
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

void ShowCell(const std::string& name, std::int32_t offset, [[maybe_unused]] std::int32_t size,
              platform::Console& console, platform::FileTable& files) {
  files.OpenBinary("cells.001", 1);
  AllFilesCloser closer(files);
  // The position wraps as 32-bit arithmetic does; a position below 1 is refused by the seek.
  files.SeekFile(1, static_cast<std::int32_t>(static_cast<std::uint32_t>(offset) + 1u));
  std::array<std::uint8_t, kHeaderBytes> header{};
  files.ReadBytes(1, std::nullopt, header);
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
  console.ClearScreen();
  // With no rows the half-width is never rounded, so it cannot overflow either.
  if (rowCount < 1) return;
  const int drawnHalfWidth = RoundHalfWidth(halfWidth);
  if (drawnHalfWidth <= 0) return;
  DrawRows(console, files, static_cast<std::int64_t>(offset) + kHeaderBytes, drawnHalfWidth,
           rowCount);
}

}  // namespace cellfile
