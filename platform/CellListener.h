// What the viewer tells its frontend about the cell it shows, and the one status line that
// window, terminal and page show for it. Told, never asked: nothing a listener does reaches
// the program, whose state changes only by keys.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

struct ShownCell {
  std::string fileName;  // the cell file as the user named it
  int index = 0;         // 0-based, as --list and the export's names number the cells
  int count = 0;         // cells in the file's table
  int width = 0;         // 2W x rows, as the header asks (and --list gives it)
  int height = 0;
  std::int32_t offset = 0;  // of the cell's header
  std::int32_t size = 0;    // to the next cell's offset, or the file's end
  std::string status;       // in --list's words: shown, check failed, overflow, past end
  bool drawn = true;        // false where a check-failure notice is printed instead
  bool operator==(const ShownCell&) const = default;
};

class CellListener {
 public:
  virtual ~CellListener() = default;
  // A cell is about to be shown: its header is read, nothing of it drawn yet.
  virtual void CellShown(const ShownCell& cell) = 0;
  // Something outside the program went wrong that the status line shows in place of the
  // cell's, whatever cells are shown meanwhile, until an empty line takes it back (a watched
  // export directory that no longer packs, while the last picture stays).
  virtual void ProblemShown(std::string_view /*line*/) {}
};

// Each line is valid UTF-8 with no control character, whatever bytes the file's name holds
// (ShownName.h), so that a title or a terminal shows it and does not obey it.
// "cells.001 — cell 3 (8 cells) · 32x16 · offset 16260 · shown".
std::string StatusLine(const ShownCell& cell);
// Before any cell is shown: the file's name alone.
std::string StatusLine(std::string_view fileName);
// The go-to prompt with the digits typed so far: "cells.001 — go to cell: 12".
std::string GoToPromptLine(std::string_view fileName, std::string_view digits);
// A problem told to ProblemShown: "ex — ex/cell-0001.png: not a PNG image".
std::string ProblemLine(std::string_view fileName, std::string_view problem);

}  // namespace platform
