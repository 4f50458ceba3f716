// Temporary blank glyphs until the embedded fonts are generated.
#include <array>

#include "platform/Font.h"

namespace platform {
std::span<const std::uint8_t> Glyph(std::uint8_t, int height) {
  static const std::array<std::uint8_t, 16> blank{};
  return std::span<const std::uint8_t>(blank.data(), static_cast<std::size_t>(height));
}
}  // namespace platform
