// The window frontend's stand-in in a build without SDL2: the program links it all the same,
// and asking it for a window says why there is none.
#include <memory>
#include <string>

#include "frontends/window/WindowFrontend.h"

namespace platform {

const bool kWindowFrontendBuilt = false;

process::Result<std::unique_ptr<Frontend>> OpenWindowFrontend(const WindowOptions&) {
  return process::Error{"the window frontend is not available in this build; use --headless"};
}

}  // namespace platform
