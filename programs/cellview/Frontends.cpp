// The frontends are chosen by what was linked: one left out of the build is a stand-in whose
// factory says so.
#include "programs/cellview/Frontends.h"

#include <unistd.h>

#include <utility>

#include "frontends/headless/HeadlessFrontend.h"
#include "frontends/headless/KeyList.h"
#include "frontends/terminal/TerminalFrontend.h"
#include "frontends/window/WindowFrontend.h"

namespace cellview {

namespace {

platform::TerminalOptions TerminalOptionsOf(const CommandLine& line) {
  platform::TerminalOptions options;
  options.forcedMode = line.terminalMode;
  options.fileName = line.cellFile;
  return options;
}

std::unique_ptr<platform::Frontend> OpenTerminal(const CommandLine& line) {
  process::Result<std::unique_ptr<platform::Frontend>> terminal =
      platform::OpenTerminalFrontend(TerminalOptionsOf(line));
  if (!terminal) {
    Complain(terminal.error);
    return nullptr;
  }
  return std::move(*terminal);
}

}  // namespace

std::unique_ptr<platform::Frontend> OpenFrontend(const CommandLine& line, bool& inTerminal) {
  inTerminal = false;
  if (line.headless) {
    platform::HeadlessOptions options;
    // The command line has checked the list already.
    if (!line.keyList.empty()) options.keys = *platform::ParseKeyList(line.keyList);
    options.dumpPng = line.dumpPng;
    options.dumpText = line.dumpText;
    options.waitAtEnd = line.watch;
    return std::make_unique<platform::HeadlessFrontend>(std::move(options));
  }
  if (line.terminal || !line.terminalMode.empty()) {
    inTerminal = true;
    return OpenTerminal(line);
  }
  platform::WindowOptions windowOptions = line.window;
  windowOptions.fileName = line.cellFile;
  process::Result<std::unique_ptr<platform::Frontend>> window =
      platform::OpenWindowFrontend(windowOptions);
  if (window) return std::move(*window);
  // With no display, a terminal on standard output is the next best screen.
  if (platform::kTerminalFrontendBuilt && isatty(STDOUT_FILENO)) {
    inTerminal = true;
    return OpenTerminal(line);
  }
  if (platform::kWindowFrontendBuilt)
    Complain("cannot open a window (" + window.error + "); set DISPLAY, or run with --headless");
  else
    Complain(window.error);
  return nullptr;
}

std::string DescribeTerminal(const CommandLine& line) {
  return platform::DescribeTerminal(TerminalOptionsOf(line));
}

}  // namespace cellview
