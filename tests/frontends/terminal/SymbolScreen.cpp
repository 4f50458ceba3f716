// A terminal's reading of the symbol renderer's rows: cursor positions, SGR colours and UTF-8.
#include "tests/frontends/terminal/SymbolScreen.h"

#include <algorithm>

namespace testing_support {

using platform::Rgb;
using terminal::Placement;

namespace {

// The colour an SGR sequence's parameters starting at `at` set, as xterm shows it; moves
// `at` past them.
Rgb SgrColour(const std::vector<int>& parameters, std::size_t& at, int base) {
  static constexpr Rgb kSixteen[16] = {
      {0, 0, 0},     {205, 0, 0},     {0, 205, 0},     {205, 205, 0},  {0, 0, 238}, {205, 0, 205},
      {0, 205, 205}, {229, 229, 229}, {127, 127, 127}, {255, 0, 0},    {0, 255, 0}, {255, 255, 0},
      {92, 92, 255}, {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
  const int code = parameters[at];
  // A parameter missing from a cut-off sequence reads as 0, so the lookups past `at` stay within
  // the vector.
  const auto byte = [&](std::size_t i) {
    return static_cast<std::uint8_t>(i < parameters.size() ? parameters[i] : 0);
  };
  if (code == base + 8 && at + 1 < parameters.size() && parameters[at + 1] == 2) {
    const Rgb colour{byte(at + 2), byte(at + 3), byte(at + 4)};
    // Leaves `at` on the last parameter used, here the blue one; the caller's loop increment then
    // steps to the next code.
    at += 4;
    return colour;
  }
  if (code == base + 8 && at + 1 < parameters.size() && parameters[at + 1] == 5) {
    const int index = byte(at + 2);
    at += 2;
    if (index < 16) return kSixteen[index];
    if (index >= 232) {
      // The 24 greys run from 8 at index 232 to 238 at index 255.
      const auto grey = static_cast<std::uint8_t>(8 + 10 * (index - 232));
      return {grey, grey, grey};
    }
    // Indexes 16 to 231 are a 6 x 6 x 6 cube, red slowest: 123 is 107 into it, digits 2, 5, 5, so
    // {135, 255, 255}.
    const auto level = [](int n) { return static_cast<std::uint8_t>(n == 0 ? 0 : 55 + 40 * n); };
    return {level((index - 16) / 36), level((index - 16) / 6 % 6), level((index - 16) % 6)};
  }
  // With base 30, code 31 picks entry 1 and the bright code 95 picks entry 13.
  return kSixteen[code >= base + 60 ? code - base - 60 + 8 : code - base];
}

}  // namespace

std::vector<TerminalCell> ShowSymbolRows(const std::vector<std::string>& rows,
                                         const Placement& place) {
  std::vector<TerminalCell> cells(static_cast<std::size_t>(place.columns) * place.rows);
  // Declared outside the row loop, so colours set in one row carry into the next until changed or
  // reset.
  TerminalCell pen;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    int row = place.top + static_cast<int>(i), column = place.left;
    const std::string& text = rows[i];
    for (std::size_t at = 0; at < text.size();) {
      if (text[at] == '\x1b' && at + 1 < text.size() && text[at + 1] == '[') {
        const std::size_t end = text.find_first_of("Hm", at + 2);
        if (end == std::string::npos) break;
        std::vector<int> parameters;
        // `from <= end` lets an empty parameter count as 0: a bare `ESC[m` yields one 0, a reset,
        // and `parameters[0]` below always exists.
        for (std::size_t from = at + 2; from <= end;) {
          const std::size_t stop = std::min(text.find(';', from), end);
          parameters.push_back(stop > from ? std::stoi(text.substr(from, stop - from)) : 0);
          from = stop + 1;
        }
        if (text[end] == 'H') {
          row = parameters[0];
          column = parameters.size() > 1 ? parameters[1] : 1;
        } else {
          // `p` is passed by reference to SgrColour, so the 2 or 5 and the numbers after a 38 or
          // 48 are not read as codes of their own.
          for (std::size_t p = 0; p < parameters.size(); ++p) {
            const int code = parameters[p];
            if (code == 0)
              pen = TerminalCell{};
            else if (code == 39)
              pen.foreground = TerminalCell{}.foreground;
            else if (code == 49)
              pen.background = TerminalCell{}.background;
            else if ((code >= 30 && code <= 38) || (code >= 90 && code <= 97))
              pen.foreground = SgrColour(parameters, p, 30);
            else if ((code >= 40 && code <= 48) || (code >= 100 && code <= 107))
              pen.background = SgrColour(parameters, p, 40);
          }
        }
        at = end + 1;
        continue;
      }
      // One UTF-8 character.
      const auto lead = static_cast<unsigned char>(text[at]);
      const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      // Keeps the lead byte's payload bits: E2 96 88 starts as 2, then becomes 0x96 and 0x2588.
      char32_t symbol = length == 1 ? lead : lead & (0x7F >> length);
      for (int k = 1; k < length && at + k < text.size(); ++k)
        symbol = symbol << 6 | (static_cast<unsigned char>(text[at + k]) & 0x3F);
      at += static_cast<std::size_t>(length);
      // Cursor positions and the placement share the screen's coordinates; the difference is the
      // zero-based cell.
      const int x = column - place.left, y = row - place.top;
      if (x >= 0 && y >= 0 && x < place.columns && y < place.rows) {
        TerminalCell& cell = cells[static_cast<std::size_t>(y) * place.columns + x];
        cell = pen;
        cell.symbol = symbol;
      }
      // Advances also for a character outside the placement, so those after it keep their columns.
      ++column;
    }
  }
  return cells;
}

}  // namespace testing_support
