// The terminal module's one entry, which the program looks up by name once it has loaded
// the module.
#include "frontends/terminal/TerminalFrontend.h"

extern "C" __attribute__((visibility("default")))
const terminal::TerminalModule cellview_terminal_module{&terminal::OpenTerminalFrontend,
                                                        &terminal::DescribeTerminal};
