// The cellview program: reads the command line, picks a frontend and runs the viewer.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/Viewer.h"
#include "platform/Console.h"
#include "platform/Files.h"
#include "platform/Frontend.h"
#include "platform/Signals.h"
#include "platform/headless/HeadlessFrontend.h"
#include "platform/sdl/WindowFrontend.h"
#include "tools/cells/Commands.h"

namespace {

constexpr int kUsageError = 2;

// The viewer's data file when none is named; a dump must never be written over it.
constexpr const char* kCellFile = "cells.001";

struct CommandLine {
  std::string cellFile = kCellFile;
  bool list = false;
  bool json = false;
  std::string exportDirectory;
  bool force = false;
  std::string sheet;
  bool headless = false;
  bool terminal = false;
  std::string keyList;
  std::string dumpPng;
  std::string dumpText;
  platform::WindowOptions window;
};

std::string CheckKeyList(std::string& list) {
  std::string error;
  return platform::ParseKeyList(list, error) ? std::string() : error;
}

// The tools' modes: each only reads the cell file, and none opens a frontend.
void DefineToolFlags(CLI::App& cli, CommandLine& line, std::vector<CLI::Option*>& modes) {
  cli.add_option("FILE", line.cellFile, "The cell file (default: cells.001 here)")
      ->type_name("FILE");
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
  for (CLI::Option* mode : modes)
    for (CLI::Option* other : modes)
      if (mode != other) mode->excludes(other);
}

void DefineFlags(CLI::App& cli, CommandLine& line) {
  CLI::Option* headless =
      cli.add_flag("--headless", line.headless, "Run without a display: keys from --keys");
  CLI::Option* terminal = cli.add_flag("--terminal", line.terminal, "Run in this terminal");
  headless->excludes(terminal);

  cli.add_option("--keys", line.keyList,
                 "Keys fed one per poll, comma-separated (Right,Left,Home,End,Esc,F1,Ctrl+C,"
                 "M,none,...)")
      ->type_name("LIST")
      ->check(CLI::Validator(CheckKeyList, ""))
      ->needs(headless);
  cli.add_option("--dump", line.dumpPng, "Write the final screen as a PNG image")
      ->type_name("FILE.png")
      ->needs(headless);
  cli.add_option("--dump-text", line.dumpText, "Write the final screen's characters as text")
      ->type_name("FILE")
      ->needs(headless);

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

// The frontend the command line asks for, or nothing after a message on standard error.
std::unique_ptr<platform::Frontend> OpenFrontend(const CommandLine& line) {
  if (line.headless) {
    platform::HeadlessOptions options;
    std::string error;
    if (!line.keyList.empty()) options.keys = *platform::ParseKeyList(line.keyList, error);
    options.dumpPng = line.dumpPng;
    options.dumpText = line.dumpText;
    return std::make_unique<platform::HeadlessFrontend>(std::move(options));
  }
  if (line.terminal) {
    Complain("the terminal frontend is not available in this build; use --headless");
    return nullptr;
  }
#ifdef CELLVIEW_HAVE_SDL
  std::string error;
  std::unique_ptr<platform::Frontend> window = platform::OpenWindowFrontend(line.window, error);
  if (!window)
    Complain("cannot open a window (" + error + "); set DISPLAY, or run with --headless");
  return window;
#else
  Complain("the window frontend is not available in this build; use --headless");
  return nullptr;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  platform::InstallQuitSignals();

  CLI::App cli(
      "Shows the picture cells of FILE (cells.001 in the current directory when none is named); "
      "lists, exports or puts them on one sheet.",
      "cellview");
  cli.failure_message([](const CLI::App* app, const CLI::Error& error) {
    return "cellview: " + CLI::FailureMessage::simple(app, error);
  });
  CommandLine line;
  DefineFlags(cli, line);
  std::vector<CLI::Option*> modes;
  DefineToolFlags(cli, line, modes);
  try {
    cli.parse(argc, argv);
    for (const std::string* dump : {&line.dumpPng, &line.dumpText})
      if (!dump->empty() && platform::NamesSameFile(*dump, line.cellFile))
        throw CLI::ValidationError(*dump, "would write over the cell file " + line.cellFile);
    const bool toolMode = line.list || !line.exportDirectory.empty() || !line.sheet.empty();
    if (toolMode && (line.headless || line.terminal || cli.count("--scale") > 0 ||
                     line.window.fullscreen || line.window.squarePixels))
      throw CLI::ValidationError("--list, --export and --sheet", "take no frontend options");
  } catch (const CLI::ParseError& error) {
    // --help is the one "error" that succeeds.
    return cli.exit(error) == 0 ? 0 : kUsageError;
  }

  if (line.list) return celltools::ListCommand("cellview", line.cellFile, line.json);
  if (!line.exportDirectory.empty())
    return celltools::ExportCommand("cellview", line.cellFile, line.exportDirectory, line.force);
  if (!line.sheet.empty()) return celltools::SheetCommand("cellview", line.cellFile, line.sheet);

  std::unique_ptr<platform::Frontend> frontend = OpenFrontend(line);
  if (!frontend) return kUsageError;
  try {
    platform::FileTable files;
    platform::Console console(*frontend, files);
    return app::RunViewer(console, files, line.cellFile);
  } catch (const std::exception& unexpected) {
    Complain(std::string("internal error: ") + unexpected.what());
    return 1;
  }
}
