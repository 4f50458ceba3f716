// The terminal frontend: text mode is the terminal itself, graphics mode a picture on the
// alternate screen; keys in raw mode; the status line in the terminal's title; the terminal
// given back on every way out.
#pragma once

#include <memory>
#include <string>

#include "app/modder/Loop.h"
#include "platform/Frontend.h"
#include "process/Result.h"

namespace terminal {

struct TerminalOptions {
  std::string forcedMode;        // --terminal-mode: "kitty", "sixel" or "symbols"; empty: detected
  std::string fileName;          // the cell file as named, for the title
  modder::Loop* loop = nullptr;  // the modder's loop it runs behind, which outlives it
};

// Opens the frontend on standard input and output, or says why it cannot (not a terminal,
// or a forced mode this terminal cannot have).
process::Result<std::unique_ptr<platform::Frontend>> OpenTerminalFrontend(
    const TerminalOptions& options);

// What --terminal-info prints: the detection and its reasons. The terminal is queried only
// when standard input and output both are one.
std::string DescribeTerminal(const TerminalOptions& options);

// What the module cellview-terminal.so gives the program that loads it: its entry
// `cellview_terminal_module`, of this type.
struct TerminalModule {
  process::Result<std::unique_ptr<platform::Frontend>> (*open)(const TerminalOptions& options);
  std::string (*describe)(const TerminalOptions& options);
};
inline constexpr const char* kTerminalModuleFile = "cellview-terminal.so";
inline constexpr const char* kTerminalModuleEntry = "cellview_terminal_module";
// Why there is no terminal frontend in a build without libchafa.
inline constexpr const char* kTerminalNotBuilt =
    "the terminal frontend is not available in this build";

}  // namespace terminal
