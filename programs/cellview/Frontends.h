// The frontend the command line asks for, among those this build has.
#pragma once

#include <memory>
#include <string>

#include "app/modder/Loop.h"
#include "platform/Frontend.h"
#include "programs/cellview/CommandLine.h"

namespace cellview {

// The frontend `line` asks for, or nothing after a message on standard error. Without
// --headless or --terminal it is a window, or else a terminal on standard output, when
// `inTerminal` is set. It runs behind `loop`, which outlives it.
std::unique_ptr<platform::Frontend> OpenFrontend(const CommandLine& line, bool& inTerminal,
                                                 modder::Loop& loop);

// What --terminal-info prints.
std::string DescribeTerminal(const CommandLine& line);

}  // namespace cellview
