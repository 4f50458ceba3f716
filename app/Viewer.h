// The viewer program: banner, presence check of the cell file, cell browser.
#pragma once

#include <string>

#include "platform/Console.h"
#include "platform/Files.h"

namespace app {

// The viewer's one data file, taken from the current directory when no other is named.
inline const std::string kCellFileName = "cells.001";

// Runs the whole program on `console` for the cell file `fileName` (a path, named as given in
// every message) and returns its exit status: 0 after Esc, 1 after a failure report or the
// missing-file message.
int RunViewer(platform::Console& console, platform::FileTable& files,
              const std::string& fileName = kCellFileName);

}  // namespace app
