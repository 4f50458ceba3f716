// The cellview program's flags: the viewer's, the frontends' and the tools' modes.
#include "programs/cellview/CommandLine.h"

#include <cstdio>
#include <limits>
#include <vector>

#include "frontends/headless/KeyList.h"
#include "process/FileSystem.h"

namespace cellview {

namespace {

// As CLI11 wants of a validator, an empty string accepts the value and any other text is the
// complaint. The parsed keys are dropped here: OpenFrontend parses the list again and takes the
// result without testing it, so it relies on this check having passed.
std::string CheckKeyList(std::string& list) {
  const process::Result<std::vector<platform::KeyText>> keys = headless::ParseKeyList(list);
  return keys ? std::string() : keys.error;
}

// An empty name names nothing to write; taken as given it would start the viewer instead.
std::string CheckNotEmpty(std::string& name) {
  return name.empty() ? "an empty name names no file" : std::string();
}

// A cell number is written in digits (a minus sign is left to the range check to refuse).
std::string CheckCellNumber(std::string& text) {
  // "-5" passes, to be refused by the range check with its own message, while "-" alone, an empty
  // text, "1e3" and "0x10" are refused here.
  const std::size_t digits = text.starts_with('-') ? 1 : 0;
  if (text.size() > digits && text.find_first_not_of("0123456789", digits) == std::string::npos)
    return std::string();
  return text + " is not a cell number";
}

// The tools' modes: each only reads the cell file, and none opens a frontend.
void DefineToolFlags(CLI::App& cli, CommandLine& line, std::vector<CLI::Option*>& modes) {
  cli.add_option("FILE", line.cellFile, "The cell file (default: cells.001 here)")->type_name("");
  CLI::Option* list = cli.add_flag("--list", line.list, "Print the table, one row per cell");
  // --json only changes the form of the list, so giving it without --list is a usage error.
  cli.add_flag("--json", line.json, "With --list: one JSON document")->needs(list);
  CLI::Option* exportTo =
      cli.add_option("--export", line.exportDirectory,
                     "Write every cell to DIR: PNG images, raw cells and cells.json")
          ->type_name("DIR")
          ->check(CLI::Validator(CheckNotEmpty, ""));
  CLI::Option* sheet = cli.add_option("--sheet", line.sheet, "Write all cells on one contact sheet")
                           ->type_name("OUT.png")
                           ->check(CLI::Validator(CheckNotEmpty, ""));
  cli.add_flag("--force", line.force, "With --export or --sheet: replace files of DIR, or OUT.png");
  modes = {list, exportTo, sheet};
  // At most one mode can be given, whichever comes first on the line. The test skips the pair of a
  // mode with itself, which CLI11 does not accept.
  for (CLI::Option* mode : modes)
    for (CLI::Option* other : modes)
      if (mode != other) mode->excludes(other);
}

void DefineFlags(CLI::App& cli, CommandLine& line) {
  CLI::Option* headless =
      cli.add_flag("--headless", line.headless, "Run without a display: keys from --keys");
  CLI::Option* terminal = cli.add_flag("--terminal", line.terminal, "Run in this terminal");
  headless->excludes(terminal);
  // This alone is enough to choose the terminal: OpenFrontend goes there for a mode even without
  // --terminal. That is why it excludes --headless itself instead of needing --terminal.
  cli.add_option("--terminal-mode", line.terminalMode, "Terminal: force how pictures are drawn")
      ->type_name("kitty|sixel|symbols")
      ->check(CLI::IsMember({"kitty", "sixel", "symbols"}))
      ->excludes(headless);
  cli.add_flag("--terminal-info", line.terminalInfo,
               "Print what the terminal was found to offer, and why, then exit");

  cli.add_option("--keys", line.keyList,
                 "Keys fed one per poll, comma-separated (Right,Home,Esc,F1,Ctrl+C,M,none,...)")
      ->type_name("LIST")
      ->check(CLI::Validator(CheckKeyList, ""))
      ->needs(headless);
  CLI::Option* watch = cli.add_flag(
      "--watch", line.watch, "Start again at the cell shown when FILE or export DIR changes");
  cli.add_option("--log", line.logFile,
                 "With --watch: append its problems to FILE (else to standard error)")
      ->type_name("FILE")
      ->check(CLI::Validator(CheckNotEmpty, ""))
      ->needs(watch);
  // The text is turned into a grid during the parse, so that a bad size is a usage error and the
  // callback of DefineCommandLine finds line.grid already set. Without the flag it stays empty,
  // which the picture packer takes as one picture to pack whole.
  CLI::Option* grid =
      cli.add_option_function<std::string>(
             "--grid",
             [&line](const std::string& text) {
               const process::Result<celltools::Grid> cut = celltools::ParseGrid(text);
               if (!cut) throw CLI::ValidationError("--grid " + text, cut.error);
               line.grid = *cut;
             },
             "With --watch or --export: FILE is a PNG sheet of WxH tiles, as by cellpack")
          ->type_name("WxH");
  cli.add_flag("--skip-empty", line.skipEmpty, "With --grid, leave out the tiles of colour 0 only")
      ->needs(grid);
  cli.add_option("--dump", line.dumpPng, "Write the final screen as a PNG image")
      ->type_name("FILE.png")
      ->needs(headless);
  cli.add_option("--dump-text", line.dumpText, "Write the final screen's characters as text")
      ->type_name("FILE")
      ->needs(headless);

  // The checks run in the order they are added: first the digits, then the range, which refuses
  // negative numbers and those too big for an int before the value is converted.
  cli.add_option("--cell", line.startCell,
                 "Go to cell N (0-based, as --list numbers them) at start, by keys")
      ->type_name("N")
      ->check(CLI::Validator(CheckCellNumber, ""))
      ->check(CLI::Range(0, std::numeric_limits<int>::max()));

  // These settings reach only the window frontend, so each is refused beside the two flags that
  // choose another one.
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

}  // namespace

void DefineCommandLine(CLI::App& cli, CommandLine& line) {
  DefineFlags(cli, line);
  std::vector<CLI::Option*> modes;
  DefineToolFlags(cli, line, modes);
  // Checks of the flags together, run by the parse so that they are usage errors too.
  cli.callback([&cli, &line] {
    // The dumps are compared with cellFile after the parse, when it holds either the FILE given or
    // the default, so a dump onto the default cell file is refused even when FILE was left out.
    for (const std::string* dump : {&line.dumpPng, &line.dumpText})
      if (!dump->empty() && process::NamesSameFile(*dump, line.cellFile))
        throw CLI::ValidationError(*dump, "would write over the cell file " + line.cellFile);
    // Either of two flags will do here, and for --grid below; CLI11's needs() would demand both,
    // so these rules are checked by hand. With --grid, --sheet is not enough: it is refused unless
    // --watch or --export is there.
    if (line.force && line.exportDirectory.empty() && line.sheet.empty())
      throw CLI::ValidationError("--force", "goes with --export or --sheet");
    if (line.grid && !line.watch && line.exportDirectory.empty())
      throw CLI::ValidationError("--grid", "goes with --watch or --export");
    const bool toolMode = line.list || !line.exportDirectory.empty() || !line.sheet.empty();
    // --scale is counted rather than looked at because its field holds a default, which cannot
    // tell whether the flag was given. startCell is tested for presence, not value, so --list with
    // --cell 0 is refused too.
    if (toolMode && (line.watch || line.headless || line.terminal || cli.count("--scale") > 0 ||
                     line.startCell || line.window.fullscreen || line.window.squarePixels))
      throw CLI::ValidationError("--list, --export and --sheet",
                                 "take no frontend options and no --cell");
  });
}

// The message goes in as an argument, never as the format, so a '%' in a file name is printed as
// it stands. It goes to standard error and so stays out of the output that StandardOutput keeps
// track of.
void Complain(const std::string& message) {
  std::fprintf(stderr, "cellview: %s\n", message.c_str());
}

}  // namespace cellview
