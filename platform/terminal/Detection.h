// What the terminal can show: its environment first, then one query answered before a DA1
// sentinel (a primary device attributes reply, which every VT100-like terminal sends last).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::terminal {

enum class ImageMode { Symbols, Sixel, Kitty, Iterm2 };
enum class ColourDepth { Colours16, Colours256, TrueColour };

const char* NameOf(ImageMode mode);
const char* NameOf(ColourDepth depth);
// "kitty", "sixel" or "symbols" as a --terminal-mode value; nothing for any other text.
std::optional<ImageMode> ImageModeNamed(std::string_view name);

struct Environment {
  std::string term;         // TERM
  std::string colorTerm;    // COLORTERM
  std::string termProgram;  // TERM_PROGRAM
  bool tmux = false;        // TMUX is set
};
// The process's own environment.
Environment ReadEnvironment();

// What the terminal said in answer to QueryBytes().
struct Replies {
  bool answered = false;  // the DA1 sentinel came
  bool sixel = false;     // DA1 lists attribute 4
  bool kitty = false;     // the kitty graphics query was answered OK
  int cursorRow = 0;      // from the cursor position report; 0 when none came
  int cursorColumn = 0;
  int cellWidth = 0;  // from CSI 16 t, pixels; 0 when none came
  int cellHeight = 0;
};

// The query written once: a kitty graphics probe (left out inside tmux, which would show
// it), the cell size, the cursor position and the DA1 sentinel last.
std::string QueryBytes(const Environment& environment);

// Reads the replies in `bytes` up to and including the DA1 sentinel. Bytes after the
// sentinel are keys typed meanwhile and go to `typedAfter`; replies are never keys.
Replies ParseReplies(std::string_view bytes, std::string* typedAfter = nullptr);

// Writes the query to `outFd` and reads `inFd` (a terminal in raw mode) until the sentinel
// comes or `limit` passes. Whatever came after the sentinel goes to `typedAfter`.
Replies QueryTerminal(int inFd, int outFd, const Environment& environment,
                      std::chrono::milliseconds limit, std::string* typedAfter = nullptr);

inline constexpr std::chrono::milliseconds kQueryLimit{250};

struct TerminalInfo {
  ImageMode mode = ImageMode::Symbols;
  ColourDepth depth = ColourDepth::Colours16;
  bool tmux = false;
  Replies replies;
  std::vector<std::string> reasons;  // why, one line each, for --terminal-info
  std::string refusal;  // set when a forced mode cannot be had: the one line saying why
};

// Decides from the environment, the replies (absent: no query was made) and a forced mode.
TerminalInfo Decide(const Environment& environment, const std::optional<Replies>& replies,
                    std::optional<ImageMode> forced);

// The report of --terminal-info, one line per fact.
std::string Describe(const TerminalInfo& info);

}  // namespace platform::terminal
