// The glyphs the emulated screen draws with, embedded at build time from the VGA console fonts.
#pragma once

#include <cstdint>
#include <span>

namespace font {

// The glyph for character code `code` (code page 437), `height` rows of 8 pixels, most
// significant bit leftmost. `height` is 8 (graphics mode) or 16 (text mode).
std::span<const std::uint8_t> Glyph(std::uint8_t code, int height);

}  // namespace font
