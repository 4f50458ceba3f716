// The cell browser and its key table.
#include "app/Browser.h"

#include <algorithm>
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

enum class Command { Leave, Next, Previous, First, Last };

// The browser's keys; every other key is ignored.
struct KeyBinding {
  const platform::KeyText& key;
  Command command;
};

const std::array<KeyBinding, 5> kKeyTable{{
    {platform::key::Esc, Command::Leave},
    {platform::key::Right, Command::Next},
    {platform::key::Left, Command::Previous},
    {platform::key::Home, Command::First},
    {platform::key::End, Command::Last},
}};

// The cell a command moves to from `current`, which is `current` itself where there is
// nowhere to go (Right on the last cell, Home on the first).
std::int16_t Target(Command command, std::int16_t current, Bounds bounds) {
  switch (command) {
    case Command::Next:
      return bounds.upper > current ? static_cast<std::int16_t>(current + 1) : current;
    case Command::Previous:
      return bounds.lower < current ? static_cast<std::int16_t>(current - 1) : current;
    case Command::First:
      return bounds.lower;
    case Command::Last:
      return bounds.upper;
    case Command::Leave:
      break;
  }
  return current;
}

Bounds BoundsOf(const cellfile::CellIndex& index) {
  return {0, static_cast<std::int16_t>(static_cast<int>(index.size()) - 1)};
}

// Shows cell `index`, telling the frontend which cell it is once its header is read.
void Show(const cellfile::CellIndex& cellIndex, std::int16_t index, platform::Console& console,
          platform::FileTable& files, const std::string& fileName) {
  const cellfile::CellEntry& entry = cellIndex[static_cast<std::size_t>(index)];
  cellfile::ShowCell(
      entry.NameText(), entry.offset, entry.size, console, files, fileName,
      [&](const cellcodec::CellHeader& header, cellcodec::CellStatus status) {
        const cellcodec::Extent asked = cellcodec::AskedExtent(header);
        console.TellCellShown({.fileName = fileName,
                               .index = index,
                               .count = static_cast<int>(cellIndex.size()),
                               .width = asked.width,
                               .height = asked.height,
                               .offset = entry.offset,
                               .size = entry.size,
                               .status = std::string(cellcodec::StatusWord(status)),
                               .drawn = status != cellcodec::CellStatus::CheckFailed});
      });
}

}  // namespace

void RunBrowser(platform::Console& console, platform::FileTable& files,
                const std::string& fileName) {
  cellfile::CellIndex cellIndex(1);
  cellfile::BuildCellIndex(cellIndex, files, fileName);
  std::int16_t currentCell = BoundsOf(cellIndex).lower;
  Show(cellIndex, currentCell, console, files, fileName);

  for (;;) {
    const platform::KeyText key = console.PollKey();
    const auto binding = std::find_if(kKeyTable.begin(), kKeyTable.end(),
                                      [&key](const KeyBinding& row) { return row.key == key; });
    if (binding == kKeyTable.end()) continue;
    if (binding->command == Command::Leave) console.EndProgram();
    // A cell is shown again only when the key moves away from it.
    const std::int16_t target = Target(binding->command, currentCell, BoundsOf(cellIndex));
    if (target == currentCell) continue;
    currentCell = target;
    Show(cellIndex, currentCell, console, files, fileName);
  }
}

}  // namespace app
