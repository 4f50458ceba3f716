// How many terminal cells a character takes.
#pragma once

namespace terminal {

// The terminal cells a character takes: two for the wide characters of East Asian scripts
// (Unicode's East Asian Width W and F, in the blocks where they gather), else one.
constexpr int CellsOf(char32_t point) {
  const auto in = [point](char32_t first, char32_t last) {
    return point >= first && point <= last;
  };
  return in(0x1100, 0x115F) || in(0x2E80, 0x303E) || in(0x3041, 0x33FF) || in(0x3400, 0x4DBF) ||
                 in(0x4E00, 0x9FFF) || in(0xA000, 0xA4CF) || in(0xAC00, 0xD7A3) ||
                 in(0xF900, 0xFAFF) || in(0xFE30, 0xFE4F) || in(0xFF00, 0xFF60) ||
                 in(0xFFE0, 0xFFE6) || in(0x1F300, 0x1F64F) || in(0x1F900, 0x1F9FF) ||
                 in(0x20000, 0x3FFFD)
             ? 2
             : 1;
}

}  // namespace terminal
