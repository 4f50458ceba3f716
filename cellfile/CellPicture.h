// Showing one cell of a cell file: its picture, or a notice when its header fails the check.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "codec/CellCodec.h"
#include "platform/Console.h"
#include "platform/Files.h"

namespace cellfile {

// Reads the cell whose header starts at 0-based `offset` of the cell file `fileName`, always
// as file number 1. A check word of 0 switches to the graphics mode, blanks the screen and draws
// the cell's rows from the top-left corner; any other check word prints two lines at the top
// ("check failed:" and the number, then `name`) over whatever the screen shows. Every file
// is closed afterwards. `size` is not consulted: a cell reads on past it, and past the end
// of the file as zeros. A half-width of 32,765..32,767 with rows to draw fails with
// "Overflow" once the screen is blank.
void ShowCell(std::string_view name, std::int32_t offset, std::int32_t size,
              platform::Console& console, platform::FileTable& files, const std::string& fileName);
// As above; `headerRead` hears the header and its status once the header is read and before
// anything is drawn (a read that fails before then leaves it unheard).
using HeaderRead = std::function<void(const cellcodec::CellHeader&, cellcodec::CellStatus)>;
void ShowCell(std::string_view name, std::int32_t offset, std::int32_t size,
              platform::Console& console, platform::FileTable& files, const std::string& fileName,
              const HeaderRead& headerRead);

}  // namespace cellfile
