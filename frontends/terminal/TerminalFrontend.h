// The terminal frontend: text mode is the terminal itself, graphics mode a picture on the
// alternate screen; keys in raw mode; the status line in the terminal's title; the terminal
// given back on every way out.
#pragma once

#include <memory>
#include <string>

#include "platform/Frontend.h"
#include "process/Result.h"

namespace platform {

// Whether this build has the terminal frontend; false where its library is the stand-in
// that only says so (a build without libchafa).
extern const bool kTerminalFrontendBuilt;

struct TerminalOptions {
  std::string forcedMode;  // --terminal-mode: "kitty", "sixel" or "symbols"; empty: detected
  std::string fileName;    // the cell file as named, for the title
};

// Opens the frontend on standard input and output, or says why it cannot (not a terminal,
// or a forced mode this terminal cannot have).
process::Result<std::unique_ptr<Frontend>> OpenTerminalFrontend(const TerminalOptions& options);

// What --terminal-info prints: the detection and its reasons. The terminal is queried only
// when standard input and output both are one.
std::string DescribeTerminal(const TerminalOptions& options);

}  // namespace platform
