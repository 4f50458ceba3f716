// The viewer program: banner, presence check of the cell file, cell browser.
#pragma once

#include "platform/Console.h"
#include "platform/Files.h"

namespace app {

// Runs the whole program on `console` in the current directory and returns its exit status:
// 0 after Esc, 1 after a failure report or the missing-file message.
int RunViewer(platform::Console& console, platform::FileTable& files);

}  // namespace app
