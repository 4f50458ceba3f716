// Code page 437 text as UTF-8, through the one table of the PC's characters.
#include "platform/Cp437.h"

#include "pc/Cp437.h"

namespace platform {
void AppendUtf8(std::string_view text, std::string& out) {
  for (char c : text) {
    const auto code = static_cast<unsigned char>(c);
    // Code 0 is no character: the PC shows it blank.
    const char32_t point = code == 0 ? U' ' : pc::kCp437[code];
    if (point < 0x80) {
      out += static_cast<char>(point);
    } else if (point < 0x800) {
      out += static_cast<char>(0xC0 | (point >> 6));
      out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (point >> 12));
      out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (point & 0x3F));
    }
  }
}

}  // namespace platform
