// The cellview program: reads the command line, then runs a tool, or the viewer in the
// frontend it asks for.
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "app/Viewer.h"
#include "app/modder/Loop.h"
#include "app/modder/LoopFrontend.h"
#include "app/watch/Watch.h"
#include "platform/Console.h"
#include "platform/Files.h"
#include "platform/Frontend.h"
#include "process/Signals.h"
#include "process/TextOutput.h"
#include "programs/cellview/CommandLine.h"
#include "programs/cellview/Frontends.h"
#include "programs/cellview/WatchedDirectory.h"
#include "programs/cellview/WatchedPicture.h"
#include "programs/cli/ProgramInfo.h"
#include "tools/Commands.h"

int main(int argc, char** argv) {
  process::InstallQuitSignals();

  CLI::App cli("Shows the picture cells of FILE (cells.001 here); lists, exports or sheets them.",
               "cellview");
  cli::SetUpProgram(cli, "cd folder/with/cells.001 && cellview --headless --keys Right,Esc");
  cellview::CommandLine line;
  cellview::DefineCommandLine(cli, line);
  // --help and --version go out through standard output's write check like everything else.
  std::ostringstream helpText;
  if (const std::optional<int> status =
          cli::ParseCommandLine(cli, argc, argv, helpText, std::cerr)) {
    process::StandardOutput().Write(helpText.str());
    return process::EndOutput(*status);
  }

  if (line.terminalInfo) {
    process::StandardOutput().Write(cellview::DescribeTerminal(line));
    return process::EndOutput(0);
  }

  if (line.list)
    return process::EndOutput(cli::RunTool(
        "cellview", [&] { return celltools::ListCommand("cellview", line.cellFile, line.json); }));
  if (!line.exportDirectory.empty())
    return process::EndOutput(cli::RunTool("cellview", [&] {
      return celltools::ExportCommand("cellview", line.cellFile, line.exportDirectory, line.force,
                                      line.grid, line.skipEmpty);
    }));
  if (!line.sheet.empty())
    return process::EndOutput(cli::RunTool("cellview", [&] {
      return celltools::SheetCommand("cellview", line.cellFile, line.sheet, line.force);
    }));

  // The watch's problems after the start: the log asked for, else standard error, unless
  // that is the terminal the picture is drawn on, where the status line alone says them.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> log(nullptr, std::fclose);
  if (!line.logFile.empty()) {
    log.reset(std::fopen(line.logFile.c_str(), "ae"));
    if (!log) {
      cellview::Complain("cannot open " + line.logFile + ": " + std::strerror(errno));
      return 1;
    }
    std::setvbuf(log.get(), nullptr, _IOLBF, 0);
  }
  // The watch starts before the frontend opens: a directory that does not pack is one line.
  std::unique_ptr<app::watch::WatchedSource> watched;
  if (line.watch) {
    std::FILE* problems = log ? log.get() : stderr;
    process::Result<std::unique_ptr<app::watch::WatchedSource>> source =
        cellview::WatchesPicture(line)
            ? app::watch::WatchPacked(line.cellFile, cellview::PicturePacker(line), problems)
        : cellview::WatchesDirectory(line)
            ? app::watch::WatchPacked(line.cellFile, cellview::DirectoryPacker(line.cellFile),
                                      problems)
            : app::watch::WatchSource(line.cellFile);
    if (!source) {
      if (!source.error.empty()) cellview::Complain(source.error);
      return 1;
    }
    watched = std::move(*source);
  }
  modder::Loop loop(line.cellFile, line.window.squarePixels, line.noStatus);
  if (line.startCell) loop.StartAt(*line.startCell);
  bool inTerminal = false;
  std::unique_ptr<platform::Frontend> frontend = cellview::OpenFrontend(line, inTerminal, loop);
  if (!frontend) return cli::kUsageStatus;
  if (watched && !log && inTerminal && isatty(STDERR_FILENO)) watched->LogTo(nullptr);
  modder::LoopFrontend looped(*frontend, loop);
  try {
    if (watched)
      return process::EndOutput(app::watch::RunWatched(looped, loop, *watched, line.cellFile));
    platform::FileTable files;
    platform::Console console(looped, files);
    return process::EndOutput(app::RunViewer(console, files, line.cellFile));
  } catch (const std::exception& unexpected) {
    cellview::Complain(std::string("internal error: ") + unexpected.what());
    return 1;
  }
}
