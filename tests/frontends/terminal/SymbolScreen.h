// What a terminal shows after the symbol renderer's rows, read back cell by cell, for tests
// and the symbol quality bench.
#pragma once

#include <string>
#include <vector>

#include "frontends/terminal/Picture.h"
#include "platform/Screen.h"

namespace testing_support {

// A terminal cell as shown: its character and colours.
struct TerminalCell {
  char32_t symbol = U' ';
  platform::Rgb foreground{229, 229, 229}, background{0, 0, 0};
  bool operator==(const TerminalCell&) const = default;
};

// What a terminal shows over the placement after `rows` (from SymbolRows, each written from
// its row's first cell): place.columns x place.rows cells, row-major. It reads what the
// renderer writes: cursor positions, colours (16, 256 and direct) and UTF-8 characters.
std::vector<TerminalCell> ShowSymbolRows(const std::vector<std::string>& rows,
                                         const terminal::Placement& place);

}  // namespace testing_support
