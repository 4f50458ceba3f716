// The text of the graphics screen laid out on the terminal's cells.
#include "frontends/terminal/TextLayout.h"

#include <algorithm>

namespace terminal {

namespace {

// One grid row's runs on one terminal row, their columns absolute.
using Piece = std::vector<std::pair<int, std::string>>;

// The runs of a row's text: its characters apart from blanks, a single blank between words
// belonging to the run, so that the picture shows through wider gaps. Offsets are 0-based.
std::vector<std::pair<int, std::string>> Runs(const std::string& text) {
  std::vector<std::pair<int, std::string>> runs;
  for (std::size_t column = 0; column < text.size();) {
    if (text[column] == ' ') {
      ++column;
      continue;
    }
    std::size_t end = text.find(' ', column);
    while (end != std::string::npos && end + 1 < text.size() && text[end + 1] != ' ')
      end = text.find(' ', end + 1);
    if (end == std::string::npos) end = text.size();
    runs.emplace_back(static_cast<int>(column), text.substr(column, end - column));
    column = end;
  }
  return runs;
}

// `text` cut into pieces of at most `width` characters, at a blank where one is.
std::vector<std::string> Wrap(std::string text, int width) {
  std::vector<std::string> pieces;
  const auto limit = static_cast<std::size_t>(width);
  while (text.size() > limit) {
    std::size_t cut = text.rfind(' ', limit);
    std::size_t next = cut + 1;
    if (cut == std::string::npos || cut == 0) cut = next = limit;
    pieces.push_back(text.substr(0, cut));
    text.erase(0, next);
  }
  pieces.push_back(text);
  return pieces;
}

}  // namespace

std::vector<TextRun> LayOutText(const platform::Screen& screen, const Placement& place) {
  const int gridColumns = screen.Columns(), gridRows = screen.Rows();
  // The columns text may use: the picture's, or when it is narrower than the grid a band
  // as wide as the grid (or the terminal) centred on it, over the black around it.
  const bool roomy = place.columns >= gridColumns;
  const int band = roomy ? place.columns : std::min(gridColumns, place.terminalColumns);
  const int bandLeft = roomy ? place.left
                             : std::clamp(place.left + (place.columns - band) / 2, 1,
                                          std::max(1, place.terminalColumns - band + 1));

  std::vector<std::pair<int, Piece>> pieces;  // the row each would have, and its runs
  for (int gridRow = 1; gridRow <= gridRows; ++gridRow) {
    const std::string text = screen.RowText(gridRow);
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    const int wanted = place.top + (gridRow - 1) * place.rows / gridRows;
    if (band >= gridColumns) {
      // Each run where its grid place falls on the picture, moved right clear of the run
      // before it, then left where it would pass the band's right edge.
      Piece piece;
      int free = bandLeft;
      for (auto& [column, run] : Runs(text)) {
        const int at = std::max(place.left + column * place.columns / gridColumns, free);
        free = at + static_cast<int>(run.size()) + 1;
        piece.emplace_back(at, std::move(run));
      }
      int right = bandLeft + band - 1;
      for (auto it = piece.rbegin(); it != piece.rend(); ++it) {
        it->first = std::max(bandLeft,
                             std::min(it->first, right - static_cast<int>(it->second.size()) + 1));
        right = it->first - 2;
      }
      pieces.emplace_back(wanted, std::move(piece));
      continue;
    }
    const std::string line = text.substr(first, text.find_last_not_of(' ') + 1 - first);
    const std::vector<std::string> wrapped = Wrap(line, band);
    for (std::size_t i = 0; i < wrapped.size(); ++i) {
      const int indent =
          i == 0 ? std::min(static_cast<int>(first), band - static_cast<int>(wrapped[0].size()))
                 : 0;
      pieces.emplace_back(wanted, Piece{{bandLeft + indent, wrapped[i]}});
    }
  }

  // Each piece on a row of its own: down below the one before, then up from the bottom.
  const int bottom = place.top + place.rows - 1;
  int next = place.top;
  for (auto& [row, piece] : pieces) next = (row = std::max(row, next)) + 1;
  int above = bottom + 1;
  for (auto it = pieces.rbegin(); it != pieces.rend(); ++it)
    above = it->first = std::min(it->first, above - 1);

  std::vector<TextRun> runs;
  for (auto& [row, piece] : pieces) {
    if (row < place.top) continue;  // no room left for the earliest lines
    for (auto& [column, text] : piece) runs.push_back({row, column, std::move(text)});
  }
  return runs;
}

}  // namespace terminal
