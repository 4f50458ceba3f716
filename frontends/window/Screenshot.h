// Screenshots of the emulated screen, saved under names that never replace a file.
#pragma once

#include <filesystem>

#include "platform/Screen.h"
#include "process/Result.h"

namespace window {

// Writes `screen` unscaled as a PNG into `directory` under the first free name of
// cellview-0001.png .. cellview-9999.png and returns that name. A file that appears under
// the chosen name meanwhile is left alone: the name is claimed by link(), which never
// replaces. The reason when nothing could be saved.
process::Result<std::filesystem::path> SaveScreenshot(const platform::Screen& screen,
                                                      const std::filesystem::path& directory);

}  // namespace window
