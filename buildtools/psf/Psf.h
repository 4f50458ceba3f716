// Reads PC console fonts in the PSF1 and PSF2 formats, gzip-compressed or not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "process/Result.h"

namespace psf {

using process::Result;

struct Font {
  std::size_t width = 0;   // pixels per row
  std::size_t height = 0;  // rows per glyph
  std::size_t glyphCount = 0;
  // glyphCount glyphs of BytesPerGlyph() bytes each: rows top to bottom, each row
  // RowBytes() bytes, most significant bit leftmost.
  std::vector<std::uint8_t> bitmaps;
  // Single code points from the font's unicode table; empty when it has none. A code point
  // listed for several glyphs keeps the first.
  std::unordered_map<char32_t, std::size_t> glyphOfCodePoint;

  std::size_t RowBytes() const { return (width + 7) / 8; }
  std::size_t BytesPerGlyph() const { return RowBytes() * height; }
  // `index` must be below glyphCount.
  std::span<const std::uint8_t> GlyphBitmap(std::size_t index) const;
  // The glyph the unicode table gives for `codePoint`, if any.
  std::optional<std::size_t> GlyphIndex(char32_t codePoint) const;
};

// Parses a whole PSF1 or PSF2 file. Anything short or inconsistent is an error, never a
// partial font.
Result<Font> Parse(std::span<const std::uint8_t> bytes);

// The contents of the file at `path`, inflated if it is gzip (a file that is not is read as
// it is). Inflating past `maxBytes` is an error, so a hostile file cannot exhaust memory.
Result<std::vector<std::uint8_t>> ReadGzipFile(const std::string& path,
                                               std::size_t maxBytes = 16 << 20);

// ReadGzipFile and Parse; errors name the file.
Result<Font> LoadFont(const std::string& path);

}  // namespace psf
