// Every cell out of a cell file: images as PNG, the rest as raw bytes, and the manifest.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/CellPng.h"
#include "tools/CellSource.h"
#include "tools/Manifest.h"

namespace celltools {

struct ExportResult {
  int images = 0;
  int raw = 0;
  std::vector<std::string> errors;  // one line each; nothing written is left behind then
  std::string summary;              // one line, on success
};

// Called after each cell with the number done and the total.
using Progress = std::function<void(int done, int total)>;

// Writes DIR/cell-NNNN.png for each cell with an image, DIR/cell-NNNN.bin (its slice) for
// each other cell, and DIR/cells.json last, built under a hidden name beside DIR. A missing
// DIR appears whole when done; an existing one is replaced whole in one step, what else it
// holds carried over (or, where it cannot be exchanged, each file is replaced whole).
// Without `replace` an existing file of those names is an error before anything is
// written, and with it one that is no ordinary file; a file that appears while the run
// goes on is never replaced. On a failure or a stop signal, what this run created is
// removed. The images are encoded on
// `workers` threads (0: as many as are worth it), the files written in table order. The
// cells of a sprite sheet (`file` packed from it) carry the sheet's record into the manifest.
ExportResult ExportCells(const CellFile& file, const std::string& directory, bool replace,
                         const Progress& progress = {}, int workers = 0,
                         const std::optional<ManifestSheet>& sheet = std::nullopt);

// The bytes of a cell kept raw: its slice, and at least its header as the viewer reads it, so
// that a slice cut short by the next cell still carries its words; for a picture too large
// for an image, at least the rows the viewer shows, as far as the file holds them.
Bytes RawCellBytes(const CellFile& file, const CellInfo& cell);

}  // namespace celltools
