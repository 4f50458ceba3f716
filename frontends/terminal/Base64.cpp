// Base64 as RFC 4648 gives it, with padding.
#include "frontends/terminal/Base64.h"

namespace terminal {

// Reads three bytes at a time as one 24-bit number, first byte highest, and writes it as four
// 6-bit digits; a last group of one or two bytes is filled with zero bits and ends in "==" or "=".
std::string Base64(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string base64;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    const unsigned word =
        bytes[i] << 16 | (left > 1 ? bytes[i + 1] << 8 : 0) | (left > 2 ? bytes[i + 2] : 0);
    base64 += kDigits[word >> 18 & 63];
    base64 += kDigits[word >> 12 & 63];
    base64 += left > 1 ? kDigits[word >> 6 & 63] : '=';
    base64 += left > 2 ? kDigits[word & 63] : '=';
  }
  return base64;
}

}  // namespace terminal
