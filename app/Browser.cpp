// The cell browser and its key table.
#include "app/Browser.h"

#include "app/Startup.h"

#include <array>
#include <cstdint>

#include "cellfile/CellIndex.h"
#include "cellfile/CellPicture.h"
#include "platform/Keys.h"

namespace app {

namespace {

struct Bounds {
  std::int16_t lower;
  std::int16_t upper;
};

// One row of the key table: the key text it answers, whether it applies from the cell on
// show, and the cell it moves to.
struct KeyBinding {
  const platform::KeyText& key;
  bool (*applies)(std::int16_t current, Bounds bounds);
  std::int16_t (*target)(std::int16_t current, Bounds bounds);
};

const std::array<KeyBinding, 4> kNavigation{{
    {platform::key::Right, [](std::int16_t c, Bounds b) { return b.upper > c; },
     [](std::int16_t c, Bounds) { return static_cast<std::int16_t>(c + 1); }},
    {platform::key::Left, [](std::int16_t c, Bounds b) { return b.lower < c; },
     [](std::int16_t c, Bounds) { return static_cast<std::int16_t>(c - 1); }},
    {platform::key::Home, [](std::int16_t c, Bounds b) { return b.lower != c; },
     [](std::int16_t, Bounds b) { return b.lower; }},
    {platform::key::End, [](std::int16_t c, Bounds b) { return b.upper != c; },
     [](std::int16_t, Bounds b) { return b.upper; }},
}};

Bounds BoundsOf(const cellfile::CellIndex& index) {
  return {0, static_cast<std::int16_t>(static_cast<int>(index.size()) - 1)};
}

void Show(const cellfile::CellEntry& entry, platform::Console& console, platform::FileTable& files,
          const std::string& fileName) {
  cellfile::ShowCell(entry.NameText(), entry.offset, entry.size, console, files, fileName);
}

}  // namespace

void RunBrowser(platform::Console& console, platform::FileTable& files,
                const std::string& fileName) {
  cellfile::CellIndex cellIndex(1);
  cellfile::BuildCellIndex(cellIndex, files, fileName);
  std::int16_t currentCell = BoundsOf(cellIndex).lower;
  Show(cellIndex[static_cast<std::size_t>(currentCell)], console, files, fileName);

  for (;;) {
    const platform::KeyText key = console.PollKey();
    if (key == platform::key::Esc) console.EndProgram();
    for (const KeyBinding& binding : kNavigation) {
      if (key != binding.key) continue;
      const Bounds bounds = BoundsOf(cellIndex);
      if (binding.applies(currentCell, bounds)) {
        currentCell = binding.target(currentCell, bounds);
        Show(cellIndex[static_cast<std::size_t>(currentCell)], console, files, fileName);
      }
      break;
    }
  }
}

}  // namespace app
