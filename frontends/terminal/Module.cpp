// The terminal module's one entry, which the program looks up by name once it has loaded
// the module.
#include "frontends/terminal/TerminalFrontend.h"

extern "C" __attribute__((visibility("default")))
const platform::TerminalModule cellview_terminal_module{&platform::OpenTerminalFrontend,
                                                        &platform::DescribeTerminal};
