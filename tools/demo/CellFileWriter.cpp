// Writing cell files.
#include "tools/demo/CellFileWriter.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace cellfile {
namespace {

// Builds cell files in memory from the inside out: pictures become packed rows, rows get a header
// to form a body, and LayOutCellFile places the bodies behind a table of their offsets. The Put
// helpers append at the end of a vector, so the order of calls is the byte order of the file.
// Values that do not fit their field raise exceptions instead of being cut. RawCellFile and
// PlaceBytes work below that level, for files whose table and contents need not agree.
constexpr int kPixelsPerByte = 4;

void Put16(std::vector<std::uint8_t>& bytes, std::int16_t value) {
  // Going through the unsigned type keeps the two's complement bits of a negative value: -5
  // becomes 0xFFFB and is stored as FB FF.
  const auto word = static_cast<std::uint16_t>(value);
  bytes.push_back(static_cast<std::uint8_t>(word & 0xFF));
  bytes.push_back(static_cast<std::uint8_t>(word >> 8));
}

void Put24(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
  if (value > kLargest24) throw std::length_error("value does not fit a 24-bit table entry");
  for (int shift = 0; shift < 24; shift += 8)
    bytes.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
}

std::uint8_t PackFour(const Picture& picture, int x, int y) {
  unsigned byte = 0;
  for (int i = 0; i < kPixelsPerByte; ++i) {
    const std::uint8_t colour = picture.At(x + i, y);
    if (colour > 3) throw std::invalid_argument("a cell pixel's colour must be 0..3");
    // Earlier pixels move up two bits each time, so colours 1, 2, 3, 0 give 01 10 11 00, or 0x6C.
    // Pixels beyond the picture come from At as 0, which is what pads a row.
    byte = byte << 2 | colour;
  }
  return static_cast<std::uint8_t>(byte);
}

}  // namespace

// The pixel count uses the clamped members, not the arguments, and relies on width and height
// being declared before pixels. A negative size gives an empty picture.
Picture::Picture(int pictureWidth, int pictureHeight, std::uint8_t colour)
    : width(std::max(pictureWidth, 0)),
      height(std::max(pictureHeight, 0)),
      pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), colour) {}

std::uint8_t Picture::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return 0;
  return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                static_cast<std::size_t>(x)];
}

void Picture::Set(int x, int y, std::uint8_t colour) {
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
         static_cast<std::size_t>(x)] = colour;
}

int RoundHalfWidth(int halfWidth) {
  // Clearing the two low bits rounds down, also for negative numbers, so adding 3 first makes it
  // round up: 9 becomes 12, and 8 stays 8.
  return (halfWidth + 3) & ~3;
}

std::vector<std::uint8_t> EncodeRows(const Picture& picture, int halfWidth) {
  const int w = RoundHalfWidth(halfWidth);
  std::vector<std::uint8_t> rows;
  if (w <= 0) return rows;
  // W / 4 pairs of two bytes make W / 2 bytes a row.
  rows.reserve(static_cast<std::size_t>(w / 2) * static_cast<std::size_t>(picture.height));
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < w; x += kPixelsPerByte) {
      // The right half's byte goes first. With W = 8 a row holds the pixels 8..11, 0..3, 12..15,
      // 4..7 in that order.
      rows.push_back(PackFour(picture, w + x, y));
      rows.push_back(PackFour(picture, x, y));
    }
  }
  return rows;
}

std::vector<std::uint8_t> CellBody(std::int16_t checkWord, std::int16_t halfWidth,
                                   std::int16_t rowCount, std::span<const std::uint8_t> rows) {
  std::vector<std::uint8_t> body;
  body.reserve(kCellHeaderBytes + rows.size());
  Put16(body, checkWord);
  Put16(body, halfWidth);
  Put16(body, rowCount);
  body.insert(body.end(), rows.begin(), rows.end());
  return body;
}

std::vector<std::uint8_t> PictureBody(const Picture& picture, std::int16_t halfWidth) {
  // Checked before the cast below, which would otherwise turn a larger height into a different row
  // count.
  if (picture.height > 32767) throw std::length_error("a cell holds at most 32,767 rows");
  return CellBody(0, halfWidth, static_cast<std::int16_t>(picture.height),
                  EncodeRows(picture, halfWidth));
}

std::vector<std::uint8_t> PictureBody(const Picture& picture) {
  // An odd width rounds up so that the last column is kept: 5 pixels give a half-width of 3, which
  // EncodeRows widens to W = 4, and the row is padded to 8 pixels.
  const int halfWidth = (picture.width + 1) / 2;
  // Larger half-widths round past what a 16-bit W can hold.
  if (halfWidth > 32764) throw std::length_error("a cell is at most 65,528 pixels wide");
  return PictureBody(picture, static_cast<std::int16_t>(halfWidth));
}

std::uint32_t ChooseTerminator(std::span<const std::uint32_t> offsets) {
  // A terminator of 0 would end the table before its first entry.
  for (std::uint32_t candidate = kLargest24; candidate > 0; --candidate)
    if (std::find(offsets.begin(), offsets.end(), candidate) == offsets.end()) return candidate;
  throw std::length_error("every 24-bit value is taken by an offset");
}

CellFileImage LayOutCellFile(std::span<const std::vector<std::uint8_t>> bodies) {
  CellFileImage image;
  // The table has one entry more than there are bodies, for the terminator. Two bodies put the
  // first at 7 + 3 * 3 = 16; if it is 38 bytes long, the second starts at 54.
  std::size_t next = kTableStart + kTableEntryBytes * (bodies.size() + 1);
  for (const std::vector<std::uint8_t>& body : bodies) {
    // Only the start has to fit in 24 bits; the last body may run on past that. An empty body
    // shares its offset with the one after it.
    if (next > kLargest24) throw std::length_error("a cell starts beyond a 24-bit offset");
    image.offsets.push_back(static_cast<std::uint32_t>(next));
    next += body.size();
  }
  // Must wait until all offsets are known, since it may equal none of them.
  image.terminator = ChooseTerminator(image.offsets);

  std::vector<std::uint32_t> entries = image.offsets;
  entries.push_back(image.terminator);
  image.bytes = RawCellFile(image.terminator, entries);
  // By now next is the length of the whole file.
  image.bytes.reserve(next);
  for (const std::vector<std::uint8_t>& body : bodies)
    image.bytes.insert(image.bytes.end(), body.begin(), body.end());
  return image;
}

std::vector<std::uint8_t> RawCellFile(std::uint32_t terminator,
                                      std::span<const std::uint32_t> entries) {
  // This byte, the terminator and three zeros make the 7 bytes that kTableStart counts on.
  std::vector<std::uint8_t> file{0};
  Put24(file, terminator);
  file.insert(file.end(), 3, 0);
  for (std::uint32_t entry : entries) Put24(file, entry);
  return file;
}

void PlaceBytes(std::vector<std::uint8_t>& file, std::size_t offset,
                std::span<const std::uint8_t> bytes) {
  // Grows the file but never shortens it. The bytes must not be a view of the file itself, as
  // resizing can move its storage.
  if (file.size() < offset + bytes.size()) file.resize(offset + bytes.size(), 0);
  std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(offset));
}

void SaveFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Closing flushes what is still buffered, so the test below sees a late write error as well as a
  // failed open.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace cellfile
