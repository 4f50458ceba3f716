// The emulated screen written as a PNG image, in the colours a PC monitor shows.
#pragma once

#include <filesystem>

#include "platform/Screen.h"
#include "process/Result.h"

namespace screenpng {

// Writes `screen` at its own size (640 x 400 in text mode, 320 x 200 in graphics mode) as an
// 2-bit palette PNG, replacing `path`; the reason in the system's words when it fails.
process::Result<process::Done> WritePng(const platform::Screen& screen,
                                        const std::filesystem::path& path);

}  // namespace screenpng
