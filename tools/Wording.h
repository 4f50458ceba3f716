// The tools' words for numbers: counts that agree with their noun, thousands grouped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace celltools {

// 16777215 -> "16,777,215".
std::string Thousands(std::int64_t value);

// The count with its noun, singular for one: "1 cell", "3,276 cells", "0 images".
std::string Counted(std::int64_t count, std::string_view noun);

}  // namespace celltools
