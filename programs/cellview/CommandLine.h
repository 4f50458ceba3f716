// The cellview program's command line: its flags and their checks together.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

#include "app/Viewer.h"
#include "frontends/window/WindowFrontend.h"
#include "tools/SheetImport.h"

namespace cellview {

struct CommandLine {
  std::string cellFile = app::kCellFileName;  // a dump must never be written over it
  bool list = false;
  bool json = false;
  std::string exportDirectory;
  bool force = false;
  std::string sheet;
  bool headless = false;
  bool terminal = false;
  bool terminalInfo = false;
  std::string terminalMode;
  std::string keyList;
  std::string dumpPng;
  std::string dumpText;
  bool watch = false;
  std::string logFile;                  // where the watch's problems go besides the status line
  std::optional<celltools::Grid> grid;  // --watch of a sheet cut into tiles
  bool skipEmpty = false;
  std::optional<int> startCell;
  window::WindowOptions window;
};

// Gives `cli` every flag, read into `line`, and the checks of the flags together, which the
// parse runs so that they are usage errors too.
void DefineCommandLine(CLI::App& cli, CommandLine& line);

// Writes "cellview: MESSAGE" to standard error.
void Complain(const std::string& message);

}  // namespace cellview
