// What the terminal can show: its environment first, then one query answered before a DA1
// sentinel (a primary device attributes reply, which every VT100-like terminal sends last).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace terminal {

enum class ImageMode { Symbols, Sixel, Kitty, Iterm2 };
enum class ColourDepth { Colours16, Colours256, TrueColour };
// The characters a picture of symbols may use: what the terminal's font is known to hold.
enum class SymbolSet {
  Unicode,      // Unicode's block elements, as the fonts of terminal emulators have them
  ConsoleFont,  // the Linux console: full block, two shades, box drawing; no half blocks
};

const char* NameOf(ImageMode mode);
const char* NameOf(ColourDepth depth);
const char* NameOf(SymbolSet symbols);
// "kitty", "sixel" or "symbols" as a --terminal-mode value; nothing for any other text.
std::optional<ImageMode> ImageModeNamed(std::string_view name);

struct Environment {
  std::string term;         // TERM
  std::string colorTerm;    // COLORTERM
  std::string termProgram;  // TERM_PROGRAM
  bool tmux = false;        // TMUX is set
  // TERM's terminfo entry can put the cursor anywhere (it has cup); also true when TERM has
  // no entry here, since a terminal unknown to this machine is not known to lack it.
  bool cursorAddressing = true;
  // A multiplexer keeps the title from the terminal: tmux with set-titles off, GNU screen
  // (STY set).
  bool titleHidden = false;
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
  int graphicsWidth = 0;  // the largest sixel picture, from XTSMGRAPHICS; 0 when not told
  int graphicsHeight = 0;
};

// The query written once: a kitty graphics probe (left out inside tmux, which would show
// it), the cell size, the cursor position, the sixel size limit (XTSMGRAPHICS) and the DA1
// sentinel last.
std::string QueryBytes(const Environment& environment);

// Reads the replies in `bytes` up to and including the DA1 sentinel. Every other byte,
// before the sentinel or after it, is a key typed meanwhile and goes to `typed`, in order;
// replies are never keys.
Replies ParseReplies(std::string_view bytes, std::string* typed = nullptr);

// Writes the query to `outFd` and reads `inFd` (a terminal in raw mode) until the sentinel
// comes or `limit` passes. Keys typed meanwhile go to `typed`, whether an answer came or not.
Replies QueryTerminal(int inFd, int outFd, const Environment& environment,
                      std::chrono::milliseconds limit, std::string* typed = nullptr);

struct PixelSize {
  int width = 0, height = 0;
  bool operator==(const PixelSize&) const = default;
};
// xterm's default maxGraphicSize: a sixel picture within it shows wherever sixel does.
inline constexpr PixelSize kDefaultSixelLimit{1000, 1000};
// The largest sixel picture to send, given the replies and the window's size in pixels at
// the time of the query (0 x 0 when unknown). xterm bounds its answer by the window as it
// is, which says nothing of a larger window later: a figure as large as the window counts
// as at least the default limit.
PixelSize SixelLimit(const Replies& replies, PixelSize window);

inline constexpr std::chrono::milliseconds kQueryLimit{250};

struct TerminalInfo {
  ImageMode mode = ImageMode::Symbols;
  ColourDepth depth = ColourDepth::Colours16;
  SymbolSet symbols = SymbolSet::Unicode;
  bool tmux = false;
  bool title = true;  // the terminal has a title for the status line
  // The status line is also drawn on the terminal's last row, over a picture: the title is not
  // shown (the Linux console has none; a multiplexer keeps it).
  bool statusRow = false;
  Replies replies;
  std::vector<std::string> reasons;  // why, one line each, for --terminal-info
  // Set when the terminal frontend cannot run (a terminal that cannot move the cursor, a
  // forced mode that cannot be had): the one line saying why.
  std::string refusal;
};

// The line that refuses to run when standard input or output is not a terminal; `what`
// names the stream(s) that are not, "standard output" say.
std::string NotATerminal(const std::string& what);

// Decides from the environment, the replies (absent: no query was made) and a forced mode.
TerminalInfo Decide(const Environment& environment, const std::optional<Replies>& replies,
                    std::optional<ImageMode> forced);

// The report of --terminal-info, one line per fact, `facts` (more of them, measured by the
// caller) after the decision's own, then the reasons.
std::string Describe(const TerminalInfo& info, const std::vector<std::string>& facts = {});

}  // namespace terminal
