// cellpack OUT [--force] SOURCE...: a cell file from an export directory or from PNG images.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/ProgramInfo.h"
#include "platform/TextOutput.h"
#include "tools/cells/Commands.h"

// Parses the command line into three locals, hands them to PackCommand, and passes either the
// parser's or the command's status through EndOutput to get the exit code.
int main(int argc, char** argv) {
  CLI::App cli(
      "Builds a cell file OUT from one export directory (its cells.json and the files it names) "
      "or from PNG images, one cell each.",
      "cellpack");
  cli::SetUpProgram(cli, "cellpack new.001 exported/");
  std::string out;
  bool replace = false;
  std::vector<std::string> sources;
  cli.add_option("OUT", out, "The cell file to write")->required();
  cli.add_flag("--force", replace, "Replace OUT when it exists");
  cli.add_option("SOURCE", sources, "One export directory, or PNG images")->required();
  // Runs once parsing has filled sources. With two or more, a single directory among them rejects
  // the whole list, as in "new.001 a.png exported/"; a path that does not exist passes here.
  cli.callback([&sources] {
    if (sources.size() > 1)
      for (const std::string& source : sources)
        if (std::filesystem::is_directory(source))
          throw CLI::ValidationError("SOURCE",
                                     "give one export directory, or PNG images, not both");
  });
  std::ostringstream helpText;
  // Tests whether a status is present, not its value: a status of 0 also ends the program here,
  // before anything is packed.
  if (const std::optional<int> status =
          cli::ParseCommandLine(cli, argc, argv, helpText, std::cerr)) {
    platform::StandardOutput().Write(helpText.str());
    return platform::EndOutput(*status, platform::StandardOutput(), stderr, "cellpack");
  }
  return platform::EndOutput(celltools::PackCommand("cellpack", out, replace, sources),
                             platform::StandardOutput(), stderr, "cellpack");
}
