// The status line's wording.
#include "platform/CellListener.h"

#include "process/ShownName.h"

namespace platform {

namespace {

// Between the file's name and what is said of it, and between the items said.
constexpr std::string_view kAfterName = " \u2014 ";
constexpr std::string_view kBetween = " \u00b7 ";

}  // namespace

std::string StatusLine(const ShownCell& cell) {
  std::string line = process::ShownName(cell.fileName, process::Controls::Replaced);
  line += kAfterName;
  // The index is printed as it is, from 0, so "cell 3 (8 cells)" is the fourth of eight. Only a
  // count of exactly 1 takes the singular.
  line += "cell " + std::to_string(cell.index) + " (" + std::to_string(cell.count) +
          (cell.count == 1 ? " cell)" : " cells)");
  line += kBetween;
  line += std::to_string(cell.width) + "x" + std::to_string(cell.height);
  line += kBetween;
  line += "offset " + std::to_string(cell.offset);
  line += kBetween;
  // Added without replacement, unlike the name, so the caller must supply plain words.
  line += cell.status;
  return line;
}

std::string StatusLine(std::string_view fileName) {
  return process::ShownName(fileName, process::Controls::Replaced);
}

std::string ProblemLine(std::string_view fileName, std::string_view problem) {
  std::string line = process::ShownName(fileName, process::Controls::Replaced);
  line += kAfterName;
  // The problem may quote a path of its own, so it gets the same replacement of control characters
  // as the name.
  line += process::ShownName(problem, process::Controls::Replaced);
  return line;
}

std::string GoToPromptLine(std::string_view fileName, std::string_view digits) {
  std::string line = process::ShownName(fileName, process::Controls::Replaced);
  line += kAfterName;
  line += "go to cell: ";
  // Appended as typed; with no digits yet the line ends in the blank after the colon.
  line += digits;
  return line;
}

}  // namespace platform
