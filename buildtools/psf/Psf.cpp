// PSF1 and PSF2 parsing, and gzip inflation through zlib.
#include "buildtools/psf/Psf.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

namespace psf {

namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::array<std::uint8_t, 2> kPsf1Magic{0x36, 0x04};
constexpr std::uint8_t kPsf1Mode512 = 0x01;
constexpr std::uint8_t kPsf1ModeHasTable = 0x02;
constexpr std::uint8_t kPsf1ModeHasSequences = 0x04;  // implies a table as well
constexpr std::uint16_t kPsf1Separator = 0xFFFF;
constexpr std::uint16_t kPsf1StartSequence = 0xFFFE;
constexpr std::size_t kPsf1HeaderSize = 4;

constexpr std::array<std::uint8_t, 4> kPsf2Magic{0x72, 0xB5, 0x4A, 0x86};
constexpr std::uint32_t kPsf2FlagHasTable = 0x01;
constexpr std::uint8_t kPsf2Separator = 0xFF;
constexpr std::uint8_t kPsf2StartSequence = 0xFE;
constexpr std::size_t kPsf2HeaderSize = 32;

process::Error Fail(std::string message) {
  return {std::move(message)};
}

// The size test comes first so that std::equal never reads past the end of a short input; empty
// input matches neither magic.
bool StartsWith(Bytes bytes, std::span<const std::uint8_t> prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// The caller has checked that the bytes are there.
std::uint16_t ReadU16(Bytes bytes, std::size_t pos) {
  // Low byte first: the bytes 34 12 give 0x1234.
  return static_cast<std::uint16_t>(bytes[pos] | bytes[pos + 1] << 8);
}
std::uint32_t ReadU32(Bytes bytes, std::size_t pos) {
  // Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more never reaches
  // the sign bit of an int.
  return static_cast<std::uint32_t>(bytes[pos]) | static_cast<std::uint32_t>(bytes[pos + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[pos + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[pos + 3]) << 24;
}

// Decodes the UTF-8 character at `pos` and steps past it; nothing if it is malformed
// (overlong, a surrogate, beyond U+10FFFF) or runs off the end.
std::optional<char32_t> DecodeUtf8(Bytes bytes, std::size_t& pos) {
  // Read without a check, so `pos` must be below bytes.size(); ParsePsf2 tests that before each
  // call.
  const std::uint8_t lead = bytes[pos];
  std::size_t length = 1;
  std::uint32_t codePoint = lead;
  // The least code point that needs this length. Anything lower was encoded with too many bytes:
  // C0 80 yields 0, which is below 0x80 and is refused further down.
  std::uint32_t smallest = 0;
  if (lead < 0x80) {
    length = 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, codePoint = lead & 0x1Fu, smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, codePoint = lead & 0x0Fu, smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, codePoint = lead & 0x07u, smallest = 0x10000;
  } else {
    return std::nullopt;
  }
  // Written as a subtraction because `pos` is within the bytes, so it cannot wrap.
  if (bytes.size() - pos < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const std::uint8_t next = bytes[pos + i];
    // This also stops a character cut short by a marker: FE and FF are not continuation bytes, so
    // the marker is never swallowed as data.
    if ((next & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits. E2 82 AC starts as 0x2, becomes 0x82, then 0x20AC.
    codePoint = codePoint << 6 | (next & 0x3Fu);
  }
  if (codePoint < smallest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
    return std::nullopt;
  pos += length;
  return static_cast<char32_t>(codePoint);
}

Result<Font> ParsePsf1(Bytes bytes) {
  if (bytes.size() < kPsf1HeaderSize) return Fail("truncated PSF1 header");
  const std::uint8_t mode = bytes[2];
  const std::size_t rows = bytes[3];
  if (rows == 0) return Fail("PSF1 glyphs have no rows");

  Font font;
  font.width = 8;
  font.height = rows;
  font.glyphCount = (mode & kPsf1Mode512) ? 512 : 256;
  const std::size_t bitmapSize = font.glyphCount * font.BytesPerGlyph();
  // The header check above keeps this subtraction from wrapping. With the 512 bit set and 16 rows,
  // 8192 bytes must follow the header.
  if (bytes.size() - kPsf1HeaderSize < bitmapSize) return Fail("truncated PSF1 glyphs");
  const Bytes bitmaps = bytes.subspan(kPsf1HeaderSize, bitmapSize);
  font.bitmaps.assign(bitmaps.begin(), bitmaps.end());

  // Either bit announces the table. Without one the map stays empty and bytes after the glyphs are
  // ignored.
  if (!(mode & (kPsf1ModeHasTable | kPsf1ModeHasSequences))) return font;
  // Per glyph: UCS-2 code points, then sequences each introduced by kPsf1StartSequence, then
  // kPsf1Separator.
  std::size_t pos = kPsf1HeaderSize + bitmapSize;
  for (std::size_t glyph = 0; glyph < font.glyphCount; ++glyph) {
    bool inSequences = false;
    for (;;) {
      // `pos` moves only after this check has passed, so it never exceeds the size and the
      // subtraction cannot wrap. A lone last byte counts as truncated.
      if (bytes.size() - pos < 2) return Fail("truncated PSF1 unicode table");
      const std::uint16_t value = ReadU16(bytes, pos);
      pos += 2;
      if (value == kPsf1Separator) break;
      if (value == kPsf1StartSequence) {
        inSequences = true;
      } else if (!inSequences) {
        // Values after a start marker belong to combinations, not to single characters, and are
        // skipped. The entry 0041 0391 FFFE 0041 030A FFFF maps only U+0041 and U+0391 to this
        // glyph.
        font.glyphOfCodePoint.try_emplace(static_cast<char32_t>(value), glyph);
      }
    }
  }
  return font;
}

Result<Font> ParsePsf2(Bytes bytes) {
  if (bytes.size() < kPsf2HeaderSize) return Fail("truncated PSF2 header");
  const std::uint32_t version = ReadU32(bytes, 4);
  const std::uint32_t headerSize = ReadU32(bytes, 8);
  const std::uint32_t flags = ReadU32(bytes, 12);
  const std::uint32_t length = ReadU32(bytes, 16);
  const std::uint32_t charSize = ReadU32(bytes, 20);
  const std::uint32_t height = ReadU32(bytes, 24);
  const std::uint32_t width = ReadU32(bytes, 28);
  if (version != 0) return Fail("unsupported PSF2 version " + std::to_string(version));
  // The glyphs start at headerSize, not at byte 32, so a longer header is stepped over. The upper
  // bound keeps the later subtraction from wrapping.
  if (headerSize < kPsf2HeaderSize || headerSize > bytes.size())
    return Fail("PSF2 header size " + std::to_string(headerSize) + " out of range");
  // Non-zero dimensions, together with the size comparison below, also ensure that charSize is not
  // 0 when it is used as a divisor.
  if (length == 0 || width == 0 || height == 0) return Fail("PSF2 font has no pixels");
  // 64 bits hold the product of two 32-bit fields.
  const std::uint64_t expectedCharSize = (std::uint64_t{width} + 7) / 8 * height;
  // The comparison is made in 64 bits, so a product too large for the field cannot match by being
  // cut off. A 12 x 24 glyph has 2 bytes per row and needs 48.
  if (charSize != expectedCharSize)
    return Fail("PSF2 glyph size " + std::to_string(charSize) + " does not fit " +
                std::to_string(width) + " x " + std::to_string(height));
  // Dividing avoids the product length * charSize, which could overflow where std::size_t is 32
  // bits. With 1000 bytes left and 16 per glyph, 62 glyphs fit and a length of 63 fails.
  if ((bytes.size() - headerSize) / charSize < length) return Fail("truncated PSF2 glyphs");

  Font font;
  font.width = width;
  font.height = height;
  font.glyphCount = length;
  // BytesPerGlyph() equals charSize by now, and the check above showed that this many bytes are
  // present.
  const std::size_t bitmapSize = font.glyphCount * font.BytesPerGlyph();
  const Bytes bitmaps = bytes.subspan(headerSize, bitmapSize);
  font.bitmaps.assign(bitmaps.begin(), bitmaps.end());

  if (!(flags & kPsf2FlagHasTable)) return font;
  // Per glyph: UTF-8 characters, then sequences each introduced by kPsf2StartSequence, then
  // kPsf2Separator. Neither marker byte can occur inside UTF-8.
  std::size_t pos = headerSize + bitmapSize;
  for (std::size_t glyph = 0; glyph < font.glyphCount; ++glyph) {
    bool inSequences = false;
    for (;;) {
      if (pos >= bytes.size()) return Fail("truncated PSF2 unicode table");
      // Both markers are tested before decoding, because DecodeUtf8 rejects them as lead bytes.
      if (bytes[pos] == kPsf2Separator) {
        ++pos;
        break;
      }
      if (bytes[pos] == kPsf2StartSequence) {
        ++pos;
        inSequences = true;
        continue;
      }
      const std::size_t start = pos;
      const std::optional<char32_t> codePoint = DecodeUtf8(bytes, pos);
      if (!codePoint)
        return Fail("bad UTF-8 in PSF2 unicode table at byte " + std::to_string(start));
      // Characters in sequences are decoded all the same, to step over them, so malformed UTF-8
      // there fails the whole font too.
      if (!inSequences) font.glyphOfCodePoint.try_emplace(*codePoint, glyph);
    }
  }
  return font;
}

}  // namespace

// The result is a view into `bitmaps`, valid only while the font lives and that vector is
// unchanged. The index is not checked. In an 8 x 16 font glyph 65 starts at byte 1040.
std::span<const std::uint8_t> Font::GlyphBitmap(std::size_t index) const {
  return std::span(bitmaps).subspan(index * BytesPerGlyph(), BytesPerGlyph());
}

// A code point that is not in the map gives nothing; it is never taken as a glyph number itself,
// even when the font has no table.
std::optional<std::size_t> Font::GlyphIndex(char32_t codePoint) const {
  const auto found = glyphOfCodePoint.find(codePoint);
  if (found == glyphOfCodePoint.end()) return std::nullopt;
  return found->second;
}

// The two magics differ in their first byte, so the order of these tests does not matter.
Result<Font> Parse(std::span<const std::uint8_t> bytes) {
  if (StartsWith(bytes, kPsf1Magic)) return ParsePsf1(bytes);
  if (StartsWith(bytes, kPsf2Magic)) return ParsePsf2(bytes);
  return Fail("not a PSF font");
}

Result<std::vector<std::uint8_t>> ReadGzipFile(const std::string& path, std::size_t maxBytes) {
  using Contents = std::vector<std::uint8_t>;
  // Cleared so that an error left by an earlier call is not reported here; gzopen can fail without
  // setting errno, and then the general text is used.
  errno = 0;
  // The deleter closes the file on every way out, and does not run for a null handle.
  const std::unique_ptr<gzFile_s, int (*)(gzFile)> file(gzopen(path.c_str(), "rb"), gzclose);
  if (!file) return Fail(errno != 0 ? std::strerror(errno) : "cannot open");

  Contents contents;
  std::array<std::uint8_t, 1 << 16> chunk;
  for (;;) {
    // End of file gives 0 and an error gives -1. Both leave the loop, and gzerror below tells them
    // apart.
    const int got = gzread(file.get(), chunk.data(), static_cast<unsigned>(chunk.size()));
    if (got <= 0) break;
    // Checked before appending, so `contents` never grows past maxBytes and the subtraction cannot
    // wrap. A file of exactly maxBytes is accepted.
    if (maxBytes - contents.size() < static_cast<std::size_t>(got))
      return Fail("inflates to more than " + std::to_string(maxBytes) + " bytes");
    contents.insert(contents.end(), chunk.begin(), chunk.begin() + got);
  }
  // A short read leaves its reason here, a truncated stream included.
  int status = Z_OK;
  // The text belongs to the open handle, so it has to be used before the file is closed; Fail
  // takes it as a std::string, which copies it.
  const char* message = gzerror(file.get(), &status);
  if (status != Z_OK) return Fail(status == Z_ERRNO ? std::strerror(errno) : message);
  return contents;
}

Result<Font> LoadFont(const std::string& path) {
  Result<std::vector<std::uint8_t>> contents = ReadGzipFile(path);
  if (!contents.value) return Fail(path + ": " + contents.error);
  Result<Font> font = Parse(*contents.value);
  if (!font.value) font.error = path + ": " + font.error;
  return font;
}

}  // namespace psf
