// The tools as commands: each prints its output on standard output, its errors one line each
// on standard error after `program`'s name, and returns the exit status (0, or 1 when a
// cell or file could not be read or written).
#pragma once

#include <string>
#include <vector>

namespace celltools {

int ListCommand(const std::string& program, const std::string& file, bool json);
int ExportCommand(const std::string& program, const std::string& file, const std::string& directory,
                  bool replace);
int SheetCommand(const std::string& program, const std::string& file, const std::string& out);
// SOURCES: one export directory, or PNG images.
int PackCommand(const std::string& program, const std::string& out, bool replace,
                const std::vector<std::string>& sources);

}  // namespace celltools
