// What every program of the project shows on its command line: the version, a short help
// and usage errors that point to --help.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "programs/cli/Version.h"

namespace cli {

inline constexpr std::string_view kVersion = CELLVIEW_VERSION;

// The exit status of a command-line usage error.
inline constexpr int kUsageStatus = 2;

// Gives `app` (named after its program) `--version`, which prints "NAME VERSION", a help
// of one line per option ending in `example`, and usage errors of the form
// "NAME: what went wrong" followed by "Run 'NAME --help' for usage.".
void SetUpProgram(CLI::App& app, const std::string& example);

// Parses the command line into `app`. Returns the status to end the program with when it
// must stop here: 0 after --help or --version (written to `out`), kUsageStatus after a usage
// error (written to `err`); nothing when the program goes on.
std::optional<int> ParseCommandLine(CLI::App& app, int argc, const char* const* argv,
                                    std::ostream& out, std::ostream& err);

// Runs a tool's `command` and gives its status. Memory running out, or another exception
// that escapes it, ends in one line on standard error ("NAME: Cannot allocate memory", a
// system_error's own words, or an internal error) and status 1; what the command had built
// it removed as the exception passed.
int RunTool(std::string_view program, const std::function<int()>& command);

}  // namespace cli
