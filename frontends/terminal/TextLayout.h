// Where the characters of the graphics screen go on a terminal whose picture may have fewer
// cells than the screen's 40 x 25 grid: each line of text kept whole and apart from the
// others, so that it reads at any terminal size.
#pragma once

#include <string>
#include <vector>

#include "frontends/terminal/Picture.h"
#include "platform/Screen.h"

namespace terminal {

// A run of the screen's characters (code page 437) from a terminal cell on, 1-based.
struct TextRun {
  int row = 1, column = 1;
  std::string text;
  bool operator==(const TextRun&) const = default;
};

// The runs that show the screen's characters over the picture at `place`, top to bottom:
// on the picture's rows, within the terminal's columns, never two on one cell. Each run
// sits where its grid place falls on the picture as far as it can: a picture narrower than
// the screen's 40 columns lends its text a band of 40 centred on it (over the black beside
// it), runs move clear of each other within it, and in a terminal narrower than 40 columns
// a line is wrapped at blanks. A line that finds its row taken moves down below the one
// before; at the bottom, earlier ones move up; in a picture of fewer rows than lines the
// last lines stay.
std::vector<TextRun> LayOutText(const platform::Screen& screen, const Placement& place);

}  // namespace terminal
