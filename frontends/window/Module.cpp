// The window module's one entry, which the program looks up by name once it has loaded the
// module.
#include "frontends/window/WindowFrontend.h"

extern "C" __attribute__((visibility("default")))
const window::WindowModule cellview_window_module{&window::OpenWindowFrontend};
