// The terminal frontend: text mode is the terminal itself, graphics mode a picture on the
// alternate screen; keys in raw mode; the terminal given back on every way out.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/Frontend.h"
#include "platform/terminal/Detection.h"

namespace platform {

struct TerminalOptions {
  std::optional<terminal::ImageMode> forcedMode;  // --terminal-mode
};

// Opens the frontend on standard input and output, or returns nullptr with `error` set
// (not a terminal, or a forced mode this terminal cannot have).
std::unique_ptr<Frontend> OpenTerminalFrontend(const TerminalOptions& options, std::string& error);

// What --terminal-info prints: the detection and its reasons. The terminal is queried only
// when standard input and output both are one.
std::string DescribeTerminal(const TerminalOptions& options);

}  // namespace platform
