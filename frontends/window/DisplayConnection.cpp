// Kept apart because SDL_syswm.h brings in Xlib, whose macros (KeyPress, None, ...) would
// clash with names elsewhere.
#include "frontends/window/DisplayConnection.h"

#include <SDL_syswm.h>

namespace window {

int DisplayConnection(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11)
    return ConnectionNumber(info.info.x11.display);
#else
  (void)window;
#endif
  return -1;
}

}  // namespace window
