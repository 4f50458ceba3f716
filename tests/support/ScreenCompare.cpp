// Screen comparison for the tests.
#include "tests/support/ScreenCompare.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>

#include "frontends/screenpng/ScreenPng.h"

namespace testing_support {

namespace fs = std::filesystem;

// Every call within one test returns the same path for the same `what`. Outside a running test
// there is no test info, so the name falls back to "test".
fs::path FailureOutputPath(std::string_view what) {
  const char* outputs = std::getenv("TEST_UNDECLARED_OUTPUTS_DIR");
  // A variable set to the empty string counts as unset.
  const fs::path dir = outputs && *outputs ? fs::path(outputs) : fs::path(CELLVIEW_TEST_OUTPUTS);
  fs::create_directories(dir);
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "test";
  // Parameterized tests have slashes in their names, which would read as subdirectories that were
  // never made: Files/ReadFault becomes Files_ReadFault.
  std::replace(name.begin(), name.end(), '/', '_');
  return dir / (name + "-" + std::string(what));
}

namespace {

// The neighbourhood of (x, y), one character per palette index.
void Neighbourhood(std::ostream& why, const platform::Screen& screen, int x, int y) {
  // The window is 32 columns by 5 rows, clipped to the screen: for x=100 y=50 it spans columns 92
  // to 123 and rows 48 to 52, and for x=3 it starts at column 0.
  const int left = std::max(0, x - 8);
  const int top = std::max(0, y - 2);
  why << "from x=" << left << " y=" << top << ":\n";
  for (int row = top; row < std::min(screen.Height(), top + 5); ++row) {
    for (int column = left; column < std::min(screen.Width(), left + 32); ++column)
      why << static_cast<char>('0' + screen.Pixel(column, row));
    why << '\n';
  }
}

// Expects screens already known to differ. The modes go first because the loops below take their
// bounds from `actual` and index both screens with them.
std::string Difference(const platform::Screen& actual, const platform::Screen& expected) {
  std::ostringstream why;
  if (actual.Mode() != expected.Mode()) {
    why << "modes differ: " << actual.Width() << "x" << actual.Height() << " against "
        << expected.Width() << "x" << expected.Height();
    return why.str();
  }
  for (int y = 0; y < actual.Height(); ++y) {
    for (int x = 0; x < actual.Width(); ++x) {
      if (actual.Pixel(x, y) == expected.Pixel(x, y)) continue;
      why << "first differing pixel at x=" << x << " y=" << y << ": " << int{actual.Pixel(x, y)}
          << " against " << int{expected.Pixel(x, y)} << "\nactual ";
      Neighbourhood(why, actual, x, y);
      why << "expected ";
      Neighbourhood(why, expected, x, y);
      return why.str();
    }
  }
  // Text rows count from 1, unlike the pixel rows above.
  for (int row = 1; row <= actual.Rows(); ++row) {
    if (actual.RowText(row) != expected.RowText(row)) {
      why << "text row " << row << " differs:\n\"" << actual.RowText(row) << "\"\nagainst\n\""
          << expected.RowText(row) << "\"";
      return why.str();
    }
  }
  // Reached by elimination, without comparing the cursors, so anything more that screen equality
  // covers needs its own check above.
  why << "cursors differ: row " << actual.cursorRow << " column " << actual.cursorColumn
      << " against row " << expected.cursorRow << " column " << expected.cursorColumn;
  return why.str();
}

}  // namespace

::testing::AssertionResult SameScreen(const platform::Screen& actual,
                                      const platform::Screen& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  ::testing::AssertionResult failure = ::testing::AssertionFailure()
                                       << Difference(actual, expected);
  // Pairs of pointers, so that neither screen is copied.
  for (const auto& [screen, what] :
       {std::pair{&actual, "actual.png"}, {&expected, "expected.png"}}) {
    const fs::path path = FailureOutputPath(what);
    // A PNG that cannot be written only adds its error to the message; the difference is still
    // reported.
    if (const auto written = screenpng::WritePng(*screen, path))
      failure << "\n" << what << " written to " << path.string();
    else
      failure << "\n" << what << " not written: " << written.error;
  }
  return failure;
}

}  // namespace testing_support
