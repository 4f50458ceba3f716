// The cellview program: reads the command line, picks a frontend and runs the viewer.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/Viewer.h"
#include "cli/ProgramInfo.h"
#include "platform/Console.h"
#include "platform/Files.h"
#include "platform/Frontend.h"
#include "platform/Signals.h"
#include "platform/TextOutput.h"
#include "platform/headless/HeadlessFrontend.h"
#include "platform/sdl/WindowFrontend.h"
#ifdef CELLVIEW_HAVE_TERMINAL
#include <unistd.h>

#include "platform/terminal/TerminalFrontend.h"
#endif
#include "tools/cells/Commands.h"

namespace {

// The exit status when no frontend could be opened. OpenFrontend has printed the reason by then,
// so main adds no message; an unexpected exception ends with 1 instead.
constexpr int kUsageError = 2;

// CLI11 keeps references to these fields and writes them during the parse, so the object must stay
// in place until the parse is done. An empty string stands for an option that was not given, which
// is how main and OpenFrontend choose what to run.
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
  platform::WindowOptions window;
};

// CLI11 takes an empty result as success and any other text as the error to show. The parsed keys
// are dropped here; OpenFrontend parses the list again when it needs them.
std::string CheckKeyList(std::string& list) {
  std::string error;
  return platform::ParseKeyList(list, error) ? std::string() : error;
}

// The tools' modes: each only reads the cell file, and none opens a frontend.
void DefineToolFlags(CLI::App& cli, CommandLine& line, std::vector<CLI::Option*>& modes) {
  cli.add_option("FILE", line.cellFile, "The cell file (default: cells.001 here)")->type_name("");
  CLI::Option* list = cli.add_flag("--list", line.list, "Print the table, one row per cell");
  cli.add_flag("--json", line.json, "With --list: one JSON document")->needs(list);
  CLI::Option* exportTo =
      cli.add_option("--export", line.exportDirectory,
                     "Write every cell to DIR: PNG images, raw cells and cells.json")
          ->type_name("DIR");
  cli.add_flag("--force", line.force, "With --export: replace files of DIR")->needs(exportTo);
  CLI::Option* sheet = cli.add_option("--sheet", line.sheet, "Write all cells on one contact sheet")
                           ->type_name("OUT.png");
  modes = {list, exportTo, sheet};
  // Every ordered pair of the three modes is visited, six exclusions in all, so --list with
  // --sheet is a usage error. The inequality test matters because CLI11 refuses an option that
  // excludes itself.
  for (CLI::Option* mode : modes)
    for (CLI::Option* other : modes)
      if (mode != other) mode->excludes(other);
}

void DefineFlags(CLI::App& cli, CommandLine& line) {
  CLI::Option* headless =
      cli.add_flag("--headless", line.headless, "Run without a display: keys from --keys");
  CLI::Option* terminal = cli.add_flag("--terminal", line.terminal, "Run in this terminal");
  headless->excludes(terminal);
  // Giving a mode is enough to choose the terminal; --terminal need not be added.
  cli.add_option("--terminal-mode", line.terminalMode, "Terminal: force how pictures are drawn")
      ->type_name("kitty|sixel|symbols")
      ->check(CLI::IsMember({"kitty", "sixel", "symbols"}))
      ->excludes(headless);
  cli.add_flag("--terminal-info", line.terminalInfo,
               "Print what the terminal was found to offer, and why, then exit");

  // The list is checked during the parse, so a bad key is a usage error and never reaches
  // OpenFrontend.
  cli.add_option("--keys", line.keyList,
                 "Keys fed one per poll, comma-separated (Right,Home,Esc,F1,Ctrl+C,M,none,...)")
      ->type_name("LIST")
      ->check(CLI::Validator(CheckKeyList, ""))
      ->needs(headless);
  cli.add_option("--dump", line.dumpPng, "Write the final screen as a PNG image")
      ->type_name("FILE.png")
      ->needs(headless);
  cli.add_option("--dump-text", line.dumpText, "Write the final screen's characters as text")
      ->type_name("FILE")
      ->needs(headless);

  // The options are created while the braced list is built; the loop then bars each of them from
  // both other frontends. The scale's range includes both ends: 16 passes and 17 is refused.
  for (CLI::Option* windowOption :
       {cli.add_option("--scale", line.window.scale, "Initial window size as a multiple")
            ->type_name("N")
            ->capture_default_str()
            ->check(CLI::Range(1, 16)),
        cli.add_flag("--fullscreen", line.window.fullscreen, "Start in fullscreen"),
        cli.add_flag("--square-pixels", line.window.squarePixels,
                     "Show pixels square instead of at the monitor's 4:3")})
    windowOption->excludes(headless)->excludes(terminal);
}

void Complain(const std::string& message) {
  std::fprintf(stderr, "cellview: %s\n", message.c_str());
}

#ifdef CELLVIEW_HAVE_TERMINAL
// Shared by --terminal-info and the real terminal frontend, so the description is made with the
// same forced mode that a run would use.
platform::TerminalOptions TerminalOptionsOf(const CommandLine& line) {
  platform::TerminalOptions options;
  options.forcedMode = platform::terminal::ImageModeNamed(line.terminalMode);
  return options;
}
#endif

// The frontend the command line asks for, or nothing after a message on standard error.
std::unique_ptr<platform::Frontend> OpenFrontend(const CommandLine& line) {
  if (line.headless) {
    platform::HeadlessOptions options;
    std::string error;
    // The dereference relies on CheckKeyList having accepted this same string during the parse. An
    // empty list is skipped and leaves the default keys.
    if (!line.keyList.empty()) options.keys = *platform::ParseKeyList(line.keyList, error);
    options.dumpPng = line.dumpPng;
    options.dumpText = line.dumpText;
    return std::make_unique<platform::HeadlessFrontend>(std::move(options));
  }
#ifdef CELLVIEW_HAVE_TERMINAL
  // With no display, a terminal on standard output is the next best screen.
  const bool terminalChosen = line.terminal || !line.terminalMode.empty();
  // Used both for an explicit choice and as the fallback from a window. It prints its own message
  // on failure, so callers can return its null result as it is.
  const auto openTerminal = [&line]() -> std::unique_ptr<platform::Frontend> {
    std::string error;
    std::unique_ptr<platform::Frontend> terminal =
        platform::OpenTerminalFrontend(TerminalOptionsOf(line), error);
    if (!terminal) Complain(error);
    return terminal;
  };
  // An explicit choice is final: if the terminal fails to open, no window is tried.
  if (terminalChosen) return openTerminal();
#else
  if (line.terminal) {
    Complain("the terminal frontend is not available in this build; use --headless");
    return nullptr;
  }
#endif
#ifdef CELLVIEW_HAVE_SDL
  std::string error;
  std::unique_ptr<platform::Frontend> window = platform::OpenWindowFrontend(line.window, error);
#ifdef CELLVIEW_HAVE_TERMINAL
  // The window's error is dropped here, because the terminal may still open; if that fails too,
  // only the terminal's message appears.
  if (!window && isatty(STDOUT_FILENO)) return openTerminal();
#endif
  if (!window)
    Complain("cannot open a window (" + error + "); set DISPLAY, or run with --headless");
  return window;
#else
#ifdef CELLVIEW_HAVE_TERMINAL
  if (isatty(STDOUT_FILENO)) return openTerminal();
#endif
  Complain("the window frontend is not available in this build; use --headless");
  return nullptr;
#endif
}

}  // namespace

// Parses the flags, then takes the first path that applies: terminal description, one of the tool
// commands, or the viewer on a frontend. Only the last opens a frontend, and each path's result
// becomes the exit status.
int main(int argc, char** argv) {
  platform::InstallQuitSignals();

  CLI::App cli("Shows the picture cells of FILE (cells.001 here); lists, exports or sheets them.",
               "cellview");
  cli::SetUpProgram(cli, "cd folder/with/cells.001 && cellview --headless --keys Right,Esc");
  CommandLine line;
  DefineFlags(cli, line);
  std::vector<CLI::Option*> modes;
  DefineToolFlags(cli, line, modes);
  // Checks of the flags together, run by the parse so that they are usage errors too.
  cli.callback([&cli, &line] {
    // This waits until the whole line is parsed because FILE may come after --dump, and both names
    // are needed for the comparison.
    for (const std::string* dump : {&line.dumpPng, &line.dumpText})
      if (!dump->empty() && platform::NamesSameFile(*dump, line.cellFile))
        throw CLI::ValidationError(*dump, "would write over the cell file " + line.cellFile);
    const bool toolMode = line.list || !line.exportDirectory.empty() || !line.sheet.empty();
    // The scale has a default, so its value cannot show whether it was given; the count can, and
    // refuses even a --scale equal to the default.
    if (toolMode && (line.headless || line.terminal || cli.count("--scale") > 0 ||
                     line.window.fullscreen || line.window.squarePixels))
      throw CLI::ValidationError("--list, --export and --sheet", "take no frontend options");
  });
  // --help and --version go out through standard output's write check like everything else.
  std::ostringstream helpText;
  // A status means the run stops here, as after --help or a usage error; without one, the code
  // below can rely on checked flags.
  if (const std::optional<int> status =
          cli::ParseCommandLine(cli, argc, argv, helpText, std::cerr)) {
    platform::StandardOutput().Write(helpText.str());
    return platform::EndOutput(*status);
  }

#ifdef CELLVIEW_HAVE_TERMINAL
  // Tested before the tool modes, so --terminal-info together with --list prints only the
  // terminal's description.
  if (line.terminalInfo) {
    const std::string info = platform::DescribeTerminal(TerminalOptionsOf(line));
    std::fwrite(info.data(), 1, info.size(), stdout);
    return 0;
  }
#endif

  // The order of these three tests does not matter, since the parse lets at most one mode through.
  if (line.list)
    return platform::EndOutput(celltools::ListCommand("cellview", line.cellFile, line.json));
  if (!line.exportDirectory.empty())
    return platform::EndOutput(
        celltools::ExportCommand("cellview", line.cellFile, line.exportDirectory, line.force));
  if (!line.sheet.empty())
    return platform::EndOutput(celltools::SheetCommand("cellview", line.cellFile, line.sheet));

  std::unique_ptr<platform::Frontend> frontend = OpenFrontend(line);
  if (!frontend) return kUsageError;
  try {
    // The console keeps references to the frontend and the file table, so both are declared before
    // it and outlive it. The table's destructor closes files still open, also when an exception
    // unwinds this block.
    platform::FileTable files;
    platform::Console console(*frontend, files);
    // ProgramEnd does not derive from std::exception, so the handler below would not catch it;
    // RunViewer has to turn it into the status it returns.
    return platform::EndOutput(app::RunViewer(console, files, line.cellFile));
  } catch (const std::exception& unexpected) {
    Complain(std::string("internal error: ") + unexpected.what());
    return 1;
  }
}
