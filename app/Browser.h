// The cell browser: shows one cell at a time and steps through them with the cursor keys.
#pragma once

#include <string>

#include "platform/Console.h"
#include "platform/Files.h"

namespace app {

// Indexes the cell file `fileName`, shows cell 0 and handles keys until Esc; never returns.
[[noreturn]] void RunBrowser(platform::Console& console, platform::FileTable& files,
                             const std::string& fileName);

}  // namespace app
