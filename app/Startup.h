// The presence check of the cell file.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Console.h"
#include "platform/Files.h"

namespace app {

// -1 when `fileName` exists with a length other than 0, else 0. An empty file is deleted.
std::int16_t FileExists(const std::string& fileName, platform::FileTable& files);

// Returns only when the file exists; otherwise says so, waits for a key and ends the program.
void RequireFile(const std::string& fileName, platform::Console& console,
                 platform::FileTable& files);

}  // namespace app
