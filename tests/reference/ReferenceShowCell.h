// The cell picture done literally step by step, as a yardstick for the real one: a byte per
// read, a pixel per plot, every row and every pair, the half-width rounded in floating
// point for every row. Slow on purpose; keep the cells given to it small.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Console.h"
#include "platform/Files.h"

namespace cellfile::reference {

void ShowCell(std::string_view name, std::int32_t offset, std::int32_t size,
              platform::Console& console, platform::FileTable& files, const std::string& fileName);

}  // namespace cellfile::reference
