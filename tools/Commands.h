// The tools as commands: each prints its output on standard output, its errors one line each
// on standard error after `program`'s name, and returns the exit status (0, or 1 when a
// cell or file could not be read or written).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/SheetImport.h"

namespace celltools {

int ListCommand(const std::string& program, const std::string& file, bool json);
// With `grid`, FILE is a PNG sheet: its cells are those cellpack makes of it, and the
// manifest says which tile became which cell.
int ExportCommand(const std::string& program, const std::string& file, const std::string& directory,
                  bool replace, const std::optional<Grid>& grid = std::nullopt,
                  bool skipEmpty = false);
int SheetCommand(const std::string& program, const std::string& file, const std::string& out,
                 bool replace);
// SOURCES: one export directory, or PNG images; with `grid`, one PNG sheet cut into tiles.
int PackCommand(const std::string& program, const std::string& out, bool replace,
                const std::vector<std::string>& sources,
                const std::optional<Grid>& grid = std::nullopt, bool skipEmpty = false,
                bool verbose = false);

}  // namespace celltools
