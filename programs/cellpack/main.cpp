// cellpack OUT [--force] SOURCE...: a cell file from an export directory, from PNG images, or
// from one sprite sheet cut into tiles (--grid WxH).
#include <CLI/CLI.hpp>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "process/TextOutput.h"
#include "programs/cli/ProgramInfo.h"
#include "tools/Commands.h"

namespace {

// "16x24": a tile of 16 x 24 pixels; a usage error for anything else, or for a width the
// cells cannot have, naming the nearest that fit.
celltools::Grid ParseGrid(const std::string& text) {
  celltools::Grid grid;
  const auto cross = text.find('x');
  // Takes a side only when the digits fill the whole text: from_chars stops at the first other
  // character, so for "16x24x2" the second side "24x2" ends early and is refused. A number too big
  // for an int comes back as a problem, and an empty side ("x24") is refused as well.
  const auto number = [](std::string_view digits, int& value) {
    const auto [end, problem] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return problem == std::errc() && end == digits.data() + digits.size() && !digits.empty() &&
           digits[0] != '-' && value > 0 && value <= celltools::kMaxSide;
  };
  const std::string_view view = text;
  // A missing 'x' has to be tested first, since npos + 1 wraps to 0 and the whole text would pass
  // for the height.
  if (cross == std::string::npos || !number(view.substr(0, cross), grid.width) ||
      !number(view.substr(cross + 1), grid.height))
    throw CLI::ValidationError("--grid " + text,
                               "give the tile size as WxH, e.g. 16x16, each side 1 to 8192");
  // Only the width is bound to multiples of 8: 16x5 passes, 12x16 does not. Below 8 a single width
  // is near enough to name, as 0 is no width, hence the two wordings.
  if (grid.width % 8 != 0)
    throw CLI::ValidationError("--grid " + text,
                               "the width " + std::to_string(grid.width) +
                                   " is not a multiple of 8; the nearest " +
                                   (grid.width < 8 ? "that fits is " : "that fit are ") +
                                   celltools::NearestMultiples(grid.width, 8));
  return grid;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App cli(
      "Builds a cell file OUT from one export directory (its cells.json and the files it names) "
      "or from PNG images, one cell each, or from one PNG sheet cut into tiles by --grid.",
      "cellpack");
  cli::SetUpProgram(cli, "cellpack new.001 exported/");
  std::string out;
  bool replace = false;
  std::vector<std::string> sources;
  cli.add_option("OUT", out, "The cell file to write")->required();
  cli.add_flag("--force", replace, "Replace OUT when it exists");
  cli.add_option("SOURCE", sources, "One export directory, or PNG images, or one sheet with --grid")
      ->required();
  std::string gridText;
  bool skipEmpty = false;
  auto* gridOption =
      cli.add_option("--grid", gridText,
                     "Cut one PNG SOURCE into WxH cells, in reading order (W: a multiple of 8)")
          ->type_name("WxH");
  cli.add_flag("--skip-empty", skipEmpty, "With --grid, leave out the tiles of colour 0 only")
      ->needs(gridOption);
  std::optional<celltools::Grid> grid;
  // Run by the parse once the options are read, so that what it throws is a usage error and no
  // packing has begun. It also fills `grid`, which stays empty without --grid and so tells
  // PackCommand whether to cut.
  cli.callback([&sources, &gridText, &grid] {
    if (!gridText.empty()) {
      grid = ParseGrid(gridText);
      if (sources.size() != 1 || std::filesystem::is_directory(sources[0]))
        throw CLI::ValidationError("--grid", "give one PNG sheet to cut");
      return;
    }
    // A single source may be a directory or an image, so it passes unchecked here; among several,
    // one directory is enough to refuse them all.
    if (sources.size() > 1)
      for (const std::string& source : sources)
        if (std::filesystem::is_directory(source))
          throw CLI::ValidationError(
              "SOURCE", source +
                            " is a directory; give one export directory, or PNG images, "
                            "not both");
  });
  // The help is gathered in a string first and then written through StandardOutput, so that a
  // failed write of it reaches EndOutput and changes the exit status; usage errors go straight to
  // standard error.
  std::ostringstream helpText;
  if (const std::optional<int> status =
          cli::ParseCommandLine(cli, argc, argv, helpText, std::cerr)) {
    process::StandardOutput().Write(helpText.str());
    return process::EndOutput(*status, process::StandardOutput(), stderr, "cellpack");
  }
  const int status = cli::RunTool("cellpack", [&] {
    return celltools::PackCommand("cellpack", out, replace, sources, grid, skipEmpty);
  });
  // Output is buffered, so a full disk may show only at the flush in here; the tool's status is
  // final only after it, and a write error turns even a 0 into 1.
  return process::EndOutput(status, process::StandardOutput(), stderr, "cellpack");
}
