// cellpack OUT [--force] SOURCE...: a cell file from an export directory or from PNG images.
#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "tools/cells/Commands.h"

int main(int argc, char** argv) {
  constexpr int kUsageError = 2;
  CLI::App cli(
      "Builds a cell file OUT from one export directory (its cells.json and the files it names) "
      "or from PNG images, one cell each.",
      "cellpack");
  cli.failure_message([](const CLI::App* app, const CLI::Error& error) {
    return "cellpack: " + CLI::FailureMessage::simple(app, error);
  });
  std::string out;
  bool replace = false;
  std::vector<std::string> sources;
  cli.add_option("OUT", out, "The cell file to write")->required();
  cli.add_flag("--force", replace, "Replace OUT when it exists");
  cli.add_option("SOURCE", sources, "One export directory, or PNG images")->required();
  cli.set_version_flag("--version", CELLVIEW_VERSION);
  try {
    cli.parse(argc, argv);
    if (sources.size() > 1)
      for (const std::string& source : sources)
        if (std::filesystem::is_directory(source))
          throw CLI::ValidationError("SOURCE",
                                     "give one export directory, or PNG images, not both");
  } catch (const CLI::ParseError& error) {
    return cli.exit(error) == 0 ? 0 : kUsageError;
  }
  return celltools::PackCommand("cellpack", out, replace, sources);
}
