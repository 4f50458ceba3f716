// The window's connection to its display server, for waiting on it without SDL's help.
#pragma once

#include <SDL_video.h>

namespace window {

// The file descriptor of the X connection that `window` lives on, or -1 under video drivers
// other than X11. It becomes readable whenever an event arrives.
int DisplayConnection(SDL_Window* window);

}  // namespace window
