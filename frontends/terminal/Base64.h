// Bytes as base64, for image protocols that carry binary data in text.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace terminal {

std::string Base64(std::span<const std::uint8_t> bytes);

}  // namespace terminal
