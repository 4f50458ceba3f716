// The control sequences the terminal frontend sends, as xterm-compatible terminals take them.
#pragma once

#include <string>

namespace terminal {

// The graphics screen is black around the picture, as the PC's monitor was.
inline constexpr char kEnterGraphics[] = "\x1b[?1049h\x1b[?25l\x1b[0;40m\x1b[2J\x1b[0m";
inline constexpr char kDeleteImages[] = "\x1b_Ga=d,q=2\x1b\\";
inline constexpr char kLeaveGraphics[] = "\x1b[0m\x1b[2J\x1b[?1049l\x1b[?25h";
inline constexpr char kResetText[] = "\x1b[0m\x1b[?25h";
// String Terminator: ends a sixel or kitty image that was cut short, so that what follows is
// read as it is meant; where no string is open terminals ignore it. It ends the title too.
inline constexpr char kEndString[] = "\x1b\\";
// The terminal's own title waits on its stack while the status line is shown.
inline constexpr char kPushTitle[] = "\x1b[22;2t";
inline constexpr char kPopTitle[] = "\x1b[23;2t";
inline constexpr char kSetTitle[] = "\x1b]2;";

// The cursor to `row`, `column` (1-based).
inline std::string Cup(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

}  // namespace terminal
