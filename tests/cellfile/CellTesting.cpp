// Helpers for the cell file suites.
#include "tests/cellfile/CellTesting.h"

#include <algorithm>

namespace cellfile_testing {

int LitPixels(const platform::Screen& screen) {
  return static_cast<int>(std::count_if(screen.Pixels().begin(), screen.Pixels().end(),
                                        [](std::uint8_t pixel) { return pixel != 0; }));
}

std::string CellName(const std::string& digits) {
  std::string name = digits;
  // Pads on the right and also cuts: "7" becomes a 7 and eleven blanks, while text longer than 12
  // loses its tail.
  name.resize(12, ' ');
  return name;
}

std::array<char, cellfile::kNameWidth> EntryName(const std::string& digits) {
  std::array<char, cellfile::kNameWidth> name;
  const std::string text = CellName(digits);
  // Reads kNameWidth characters from a 12-character text, so kNameWidth must not exceed 12.
  std::copy_n(text.begin(), name.size(), name.begin());
  return name;
}

}  // namespace cellfile_testing
