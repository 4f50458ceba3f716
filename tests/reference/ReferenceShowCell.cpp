// The cell picture, step by step.
#include "tests/reference/ReferenceShowCell.h"

#include <cmath>
#include <optional>
#include <span>

#include "platform/Failure.h"

namespace cellfile::reference {
namespace {

constexpr int kFile = 1;

std::uint8_t ReadByte(platform::FileTable& files) {
  std::uint8_t byte = 0;
  files.ReadBytes(kFile, std::nullopt, std::span(&byte, 1));
  return byte;
}

// Least significant byte first and signed, so the bytes FF FF give -1.
std::int16_t ReadWord(platform::FileTable& files) {
  std::uint8_t bytes[2] = {};
  files.ReadBytes(kFile, std::nullopt, bytes);
  return static_cast<std::int16_t>(bytes[0] | bytes[1] << 8);
}

// A floating-point value stored into a 16-bit integer: rounded to nearest, "Overflow" when
// it does not fit.
std::int16_t ToInteger(double value) {
  // In the default rounding mode a tie goes to the even neighbour, 2.5 to 2. The range is checked
  // before the cast, which is undefined for a value that does not fit.
  const double rounded = std::nearbyint(value);
  if (rounded < -32768.0 || rounded > 32767.0) throw platform::Failure(pc::message::Overflow);
  return static_cast<std::int16_t>(rounded);
}

}  // namespace

void ShowCell(std::string_view name, std::int32_t offset, std::int32_t /*size*/,
              platform::Console& console, platform::FileTable& files, const std::string& fileName) {
  files.OpenBinary(fileName, kFile);
  // Offsets count from 0 and file positions from 1. The sum is unsigned so that the largest offset
  // wraps round instead of overflowing a signed integer.
  files.SeekFile(kFile, static_cast<std::int32_t>(static_cast<std::uint32_t>(offset) + 1u));
  const std::int16_t checkWord = ReadWord(files);
  std::int16_t halfWidth = ReadWord(files);
  const std::int16_t rowCount = ReadWord(files);

  if (checkWord != 0) {
    console.MoveCursor(1, 1);
    console.PrintText("check failed:");
    console.PrintNumber(checkWord);
    console.EndLine();
    console.PrintText(name);
    console.EndLine();
  } else {
    console.SetGraphicsMode();
    console.ClearScreen();
    for (int y = 0; y <= rowCount - 1; ++y) {
      const double quarter = halfWidth / 4.0;
      // A half width of 5 gives 1.25 and becomes 8; 32765 would become 32768 and throws Overflow,
      // with the screen already in graphics mode and cleared. Later rows find a multiple of 4 and
      // leave it alone.
      if (quarter - std::floor(quarter) > 0) halfWidth = ToInteger(std::floor(quarter) * 4 + 4);
      // A half width of 8 gives 1, so pairs 0 and 1 are read; 0 or less gives a negative number
      // and the row reads nothing.
      const std::int16_t lastPair = ToInteger(halfWidth / 4.0 - 1);
      for (int j = 0; j <= lastPair; ++j) {
        // The right half's byte comes first in each pair. With half width 4, the bytes 1B E4 plot
        // 0 1 2 3 from x = 4 and then 3 2 1 0 from x = 0.
        const std::uint8_t right = ReadByte(files);
        for (int k = 0; k < 4; ++k)
          console.PlotPixel(halfWidth + 4 * j + k, y, (right >> (6 - 2 * k)) & 3);
        const std::uint8_t left = ReadByte(files);
        for (int k = 0; k < 4; ++k) console.PlotPixel(4 * j + k, y, (left >> (6 - 2 * k)) & 3);
      }
    }
  }
  files.CloseAllFiles();
}

}  // namespace cellfile::reference
