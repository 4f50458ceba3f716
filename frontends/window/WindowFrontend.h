// The SDL2 window frontend: the emulated screen in a resizable window.
#pragma once

#include <memory>
#include <string>

#include "platform/Frontend.h"
#include "process/Result.h"

namespace window {

struct WindowOptions {
  std::string fileName;  // the cell file as named, for the title
  int scale = 3;         // initial window size as a multiple of the 320 x 200 screen's frame
  bool fullscreen = false;
  bool squarePixels = false;  // off: the screen is shown at 4:3 as a PC monitor shows it
};

// Opens the window, or says why no display can be opened.
process::Result<std::unique_ptr<platform::Frontend>> OpenWindowFrontend(
    const WindowOptions& options);

// What the module cellview-window.so gives the program that loads it: its entry
// `cellview_window_module`, of this type.
struct WindowModule {
  process::Result<std::unique_ptr<platform::Frontend>> (*open)(const WindowOptions& options);
};
inline constexpr const char* kWindowModuleFile = "cellview-window.so";
inline constexpr const char* kWindowModuleEntry = "cellview_window_module";
// Why there is no window in a build without SDL2.
inline constexpr const char* kWindowNotBuilt =
    "the window frontend is not available in this build; use --headless";

}  // namespace window
