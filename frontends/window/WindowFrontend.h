// The SDL2 window frontend: the emulated screen in a resizable window.
#pragma once

#include <memory>
#include <string>

#include "platform/Frontend.h"
#include "process/Result.h"

namespace platform {

// Whether this build has the window frontend; false where its library is the stand-in that
// only says so (a build without SDL2).
extern const bool kWindowFrontendBuilt;

struct WindowOptions {
  std::string fileName;  // the cell file as named, for the title
  int scale = 3;         // initial window size as a multiple of the 320 x 200 screen's frame
  bool fullscreen = false;
  bool squarePixels = false;  // off: the screen is shown at 4:3 as a PC monitor shows it
};

// Opens the window, or says why no display can be opened.
process::Result<std::unique_ptr<Frontend>> OpenWindowFrontend(const WindowOptions& options);

}  // namespace platform
