// Helpers for the cell file suites.
#include "tests/cellfile/CellTesting.h"

#include <algorithm>
#include <sstream>

namespace cellfile_testing {

::testing::AssertionResult SameScreen(const platform::Screen& actual,
                                      const platform::Screen& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::ostringstream why;
  if (actual.Mode() != expected.Mode() || actual.Width() != expected.Width() ||
      actual.Height() != expected.Height()) {
    why << "modes differ: " << actual.Width() << "x" << actual.Height() << " against " << expected.Width()
        << "x" << expected.Height();
    return ::testing::AssertionFailure() << why.str();
  }
  for (int y = 0; y < actual.Height(); ++y) {
    for (int x = 0; x < actual.Width(); ++x) {
      if (actual.Pixel(x, y) == expected.Pixel(x, y)) continue;
      why << "first differing pixel at x=" << x << " y=" << y << ": " << int{actual.Pixel(x, y)}
          << " against " << int{expected.Pixel(x, y)};
      // The neighbourhood of the difference, one character per colour.
      const int left = std::max(0, x - 8);
      const int top = std::max(0, y - 2);
      why << "\nactual from x=" << left << " y=" << top << ":\n";
      for (int row = top; row < std::min(actual.Height(), top + 5); ++row) {
        for (int column = left; column < std::min(actual.Width(), left + 32); ++column)
          why << static_cast<char>('0' + actual.Pixel(column, row));
        why << '\n';
      }
      why << "expected:\n";
      for (int row = top; row < std::min(expected.Height(), top + 5); ++row) {
        for (int column = left; column < std::min(expected.Width(), left + 32); ++column)
          why << static_cast<char>('0' + expected.Pixel(column, row));
        why << '\n';
      }
      return ::testing::AssertionFailure() << why.str();
    }
  }
  for (int row = 1; row <= actual.Rows(); ++row) {
    if (actual.RowText(row) != expected.RowText(row)) {
      why << "text row " << row << " differs:\n\"" << actual.RowText(row) << "\"\nagainst\n\""
          << expected.RowText(row) << "\"";
      return ::testing::AssertionFailure() << why.str();
    }
  }
  why << "cursors differ: row " << actual.cursorRow << " column " << actual.cursorColumn
      << " against row " << expected.cursorRow << " column " << expected.cursorColumn;
  return ::testing::AssertionFailure() << why.str();
}

int LitPixels(const platform::Screen& screen) {
  return static_cast<int>(std::count_if(screen.Pixels().begin(), screen.Pixels().end(),
                                        [](std::uint8_t pixel) { return pixel != 0; }));
}

std::string CellName(const std::string& digits) {
  std::string name = digits;
  name.resize(12, ' ');
  return name;
}

std::array<char, cellfile::kNameWidth> EntryName(const std::string& digits) {
  std::array<char, cellfile::kNameWidth> name;
  const std::string text = CellName(digits);
  std::copy_n(text.begin(), name.size(), name.begin());
  return name;
}

}  // namespace cellfile_testing
