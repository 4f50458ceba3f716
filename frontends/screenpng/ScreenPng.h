// The emulated screen written as a PNG image, in the colours a PC monitor shows.
#pragma once

#include <filesystem>

#include "platform/Screen.h"

namespace platform {

// Writes `screen` at its own size (640 x 400 in text mode, 320 x 200 in graphics mode) as an
// 2-bit palette PNG, replacing `path`. Throws std::runtime_error with the reason on failure
// (std::system_error where the system gave one).
void WritePng(const Screen& screen, const std::filesystem::path& path);

}  // namespace platform
