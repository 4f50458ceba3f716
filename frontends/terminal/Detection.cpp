// Terminal detection: the environment's hints, the reply parser and the bounded query.
#include "frontends/terminal/Detection.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "frontends/terminal/Multiplexer.h"
#include "frontends/terminal/Terminfo.h"

namespace terminal {

namespace {

// Works out how pictures, colours and the status line can be shown on this terminal.
// ReadEnvironment gathers the variables; QueryTerminal sends QueryBytes and runs ParseReplies over
// what has come back until the DA1 reply arrives or time runs out. Decide weighs both, with a mode
// the user may have forced, into a TerminalInfo that carries its reasons, and Describe puts that
// into words. No state is kept between calls.
constexpr char kEsc = '\x1b';

// An unset variable and an empty one look the same to callers, which test for empty.
std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// TERM is looked at as well because TMUX may be missing where TERM still tells, as in an ssh
// session opened from inside tmux. The "screen" prefix takes in GNU screen too.
bool InTmux(const Environment& environment) {
  return environment.tmux || StartsWith(environment.term, "tmux") ||
         StartsWith(environment.term, "screen");
}

// Whether asking about images can do no harm: tmux would show the kitty probe, and the
// Linux console has no images to tell of.
bool MayShowImages(const Environment& environment) {
  return !InTmux(environment) && environment.term != "dumb" && environment.term != "linux";
}

// Why this terminal cannot be used, when it cannot put the cursor where a picture goes.
std::string CursorRefusal(const Environment& environment) {
  std::string what;
  if (environment.term.empty())
    what = "TERM is not set";
  else if (environment.term == "dumb" || !environment.cursorAddressing)
    what = "TERM=" + environment.term + " cannot move the cursor";
  else
    return {};
  return what +
         ": the terminal frontend needs standard input and standard output on a terminal that "
         "can (--headless runs without one)";
}

// The numbers of a parameter list "a;b;c", non-digits other than ';' skipped.
std::vector<int> Numbers(std::string_view params) {
  // Starting with one 0 makes an empty field count as 0: "?62;4" gives {62, 4} and ";5" gives {0,
  // 5}.
  std::vector<int> numbers{0};
  bool any = false;
  for (char c : params) {
    if (c == ';') {
      numbers.push_back(0);
    } else if (c >= '0' && c <= '9') {
      numbers.back() = numbers.back() * 10 + (c - '0');
      any = true;
    }
  }
  // Without a digit the list is empty rather than {0}, so callers check its size before indexing.
  if (!any) numbers.clear();
  return numbers;
}

}  // namespace

const char* NameOf(ImageMode mode) {
  switch (mode) {
    case ImageMode::Sixel:
      return "sixel";
    case ImageMode::Kitty:
      return "kitty";
    case ImageMode::Iterm2:
      return "iterm2";
    case ImageMode::Symbols:
      break;
  }
  return "symbols";
}

const char* NameOf(ColourDepth depth) {
  switch (depth) {
    case ColourDepth::TrueColour:
      return "24-bit true colour";
    case ColourDepth::Colours256:
      return "256 colours";
    case ColourDepth::Colours16:
      break;
  }
  return "16 colours";
}

const char* NameOf(SymbolSet symbols) {
  return symbols == SymbolSet::ConsoleFont ? "the console font's full block and box drawing lines"
                                           : "Unicode blocks and box drawing lines";
}

std::string NotATerminal(const std::string& what) {
  return what +
         (what.find(" and ") != std::string::npos ? " are not terminals" : " is not a terminal") +
         ": the terminal frontend needs standard input and standard output on one (--headless "
         "runs without one)";
}

// "iterm2" is not among the names tried, so it gives nullopt although NameOf has a word for that
// mode.
std::optional<ImageMode> ImageModeNamed(std::string_view name) {
  for (ImageMode mode : {ImageMode::Kitty, ImageMode::Sixel, ImageMode::Symbols})
    if (name == NameOf(mode)) return mode;
  return std::nullopt;
}

Environment ReadEnvironment() {
  Environment environment{Variable("TERM"), Variable("COLORTERM"), Variable("TERM_PROGRAM"),
                          !Variable("TMUX").empty()};
  environment.cursorAddressing = !TerminfoLacksCursorAddressing(environment.term);
  // TmuxPassesTitles is asked only when TMUX is set; STY is the variable GNU screen sets for its
  // sessions.
  environment.titleHidden = !Variable("STY").empty() || (environment.tmux && !TmuxPassesTitles());
  return environment;
}

std::string QueryBytes(const Environment& environment) {
  std::string query;
  // a=q asks without drawing anything, and the id 31 comes back in the answer, where ParseReplies
  // looks for it.
  if (MayShowImages(environment)) query += "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
  // Asks for the size of a character cell in pixels, then for the cursor's position.
  query += "\x1b[16t\x1b[6n";
  // The three-parameter form (read the current size limit); the two-parameter form gets no
  // answer from xterm.
  if (MayShowImages(environment)) query += "\x1b[?2;1;0S";
  // DA1 must stay last: terminals answer in order and nearly all know this request, so its reply
  // marks the end of the others. ParseReplies stops there, and anything asked after it would be
  // read as typed keys.
  query += "\x1b[c";
  return query;
}

// Parses from the first byte on every call and keeps nothing, so a caller can pass a growing
// buffer again until `answered` is set. Bytes that belong to no expected reply are collected as
// keys.
Replies ParseReplies(std::string_view bytes, std::string* typed) {
  Replies replies;
  std::string keys;
  std::size_t at = 0;
  while (at < bytes.size() && !replies.answered) {
    const char kind = at + 1 < bytes.size() ? bytes[at + 1] : '\0';
    if (bytes[at] != kEsc ||
        (kind != '[' && !(kind == '_' && at + 2 < bytes.size() && bytes[at + 2] == 'G'))) {
      // A key typed while the replies were on their way (a lone Esc among them).
      keys += bytes[at++];
      continue;
    }
    if (kind == '_') {
      // The kitty graphics reply, up to ST (ESC \) or BEL.
      std::size_t end = at + 2;
      // An Esc ends the reply only with its backslash after it, so a buffer cut between the two
      // counts as unfinished.
      while (end < bytes.size() && bytes[end] != '\a' &&
             !(bytes[end] == kEsc && end + 1 < bytes.size() && bytes[end + 1] == '\\'))
        ++end;
      if (end == bytes.size()) break;
      const std::string_view body = bytes.substr(at + 2, end - at - 2);
      // The text after "Gi=31;" is OK or an error; an error reply is consumed too, but leaves
      // kitty false.
      if (StartsWith(body, "Gi=31;") && body.substr(6, 2) == "OK") replies.kitty = true;
      // Skips the two bytes of ST or the single BEL.
      at = end + (bytes[end] == kEsc ? 2 : 1);
      continue;
    }
    std::size_t end = at + 2;
    // Bytes 0x20 to 0x3F are a control sequence's parameters and intermediates; the first byte
    // outside that range is the final one, which tells the replies apart.
    while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) >= 0x20 &&
           static_cast<unsigned char>(bytes[end]) < 0x40)
      ++end;
    if (end == bytes.size()) break;
    const std::string_view params = bytes.substr(at + 2, end - at - 2);
    const std::vector<int> numbers = Numbers(params);
    const bool privateReply = StartsWith(params, "?");
    bool reply = true;
    switch (bytes[end]) {
      case 'c':
        reply = privateReply;
        if (reply) {
          replies.answered = true;
          // The first number is the terminal's class, not a feature, so the search for 4 (sixel)
          // starts at the second: "?62;4;22" offers sixel.
          for (std::size_t i = 1; i < numbers.size(); ++i)
            if (numbers[i] == 4) replies.sixel = true;
        }
        break;
      case 'R':
        // The first report is the cursor's; Shift+F3 has the same form, row 1.
        reply = numbers.size() == 2 && !privateReply && replies.cursorRow == 0;
        if (reply) {
          // Rows count from 1, so once this is set a later "1;2R" fails the test above and is kept
          // as a key.
          replies.cursorRow = numbers[0];
          replies.cursorColumn = numbers[1];
        }
        break;
      case 't':
        // The answer is 6;height;width, height first: "6;20;10t" means cells 10 wide and 20 high.
        reply = numbers.size() == 3 && numbers[0] == 6;
        if (reply) {
          replies.cellHeight = numbers[1];
          replies.cellWidth = numbers[2];
        }
        break;
      case 'S':
        // CSI ? 2 ; status ; width ; height S, status 0 when the figures are given.
        reply = privateReply && !numbers.empty() && numbers[0] == 2;
        // A reply with another status is still consumed, so it does not turn up among the keys,
        // but it sets no limit.
        if (reply && numbers.size() == 4 && numbers[1] == 0) {
          replies.graphicsWidth = numbers[2];
          replies.graphicsHeight = numbers[3];
        }
        break;
      default:
        reply = false;
        break;
    }
    // Sequences that are not replies, such as an arrow key's Esc [ A, go back to the keys whole.
    if (!reply) keys.append(bytes.substr(at, end + 1 - at));
    at = end + 1;
  }
  // Replaces the text instead of adding to it, since each call covers the whole buffer; adding
  // would double the keys on QueryTerminal's next round. The tail is what follows DA1 or a
  // sequence not yet complete.
  if (typed != nullptr) *typed = keys + std::string(bytes.substr(at));
  return replies;
}

// Takes each side by itself. A figure below the window's side stands as told; one that reaches it
// is raised to at least the default. With a window 800 wide, 600 stays 600, while 800 becomes the
// larger of 800 and the default width.
PixelSize SixelLimit(const Replies& replies, PixelSize window) {
  if (replies.graphicsWidth <= 0 || replies.graphicsHeight <= 0) return kDefaultSixelLimit;
  const auto limit = [](int told, int windowSide, int fallback) {
    return windowSide > 0 && told >= windowSide ? std::max(told, fallback) : told;
  };
  return {limit(replies.graphicsWidth, window.width, kDefaultSixelLimit.width),
          limit(replies.graphicsHeight, window.height, kDefaultSixelLimit.height)};
}

// The terminal must already be out of line mode, because the replies end in no newline and read
// would not deliver them otherwise.
Replies QueryTerminal(int inFd, int outFd, const Environment& environment,
                      std::chrono::milliseconds limit, std::string* typed) {
  const std::string query = QueryBytes(environment);
  for (std::size_t sent = 0; sent < query.size();) {
    const ssize_t n = write(outFd, query.data() + sent, query.size() - sent);
    if (n < 0 && errno == EINTR) continue;
    // A query that cannot be written gives empty replies and leaves `typed` untouched.
    if (n <= 0) return {};
    sent += static_cast<std::size_t>(n);
  }
  using Clock = std::chrono::steady_clock;
  // Fixed once, so keys that keep arriving cannot stretch the wait; the steady clock ignores
  // changes to the system time.
  const Clock::time_point deadline = Clock::now() + limit;
  std::string received;
  for (;;) {
    // Parsing comes before the time check, so bytes read just before the deadline still count, and
    // a reply split over two reads is joined in `received`.
    const Replies replies = ParseReplies(received, typed);
    if (replies.answered) return replies;
    // Rounded up: with 0.4 ms left, rounding down would give 0 and end the wait early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return replies;
    pollfd ready{inFd, POLLIN, 0};
    // A timeout or a signal leads back to the top, where the deadline decides.
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[512];
    const ssize_t n = read(inFd, buffer, sizeof buffer);
    if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
    // End of input: no more replies can come, so what was understood so far is returned.
    if (n == 0) return replies;
  }
}

// `replies` is empty when nothing was asked, which differs from replies without `answered`, when
// the terminal stayed silent; the reasons tell the two apart.
TerminalInfo Decide(const Environment& environment, const std::optional<Replies>& replies,
                    std::optional<ImageMode> forced) {
  TerminalInfo info;
  info.tmux = InTmux(environment);
  if (replies) info.replies = *replies;
  // Refers to the copy in `info`, which holds defaults when nothing was asked, so the tests below
  // need no check of `replies`.
  const Replies& said = info.replies;
  auto because = [&](std::string line) { info.reasons.push_back(std::move(line)); };

  because("TERM=" + environment.term + " COLORTERM=" + environment.colorTerm +
          " TERM_PROGRAM=" + environment.termProgram + (environment.tmux ? " TMUX set" : ""));
  // Set before the rest because the wording for a missing query and the tmux refusal below both
  // depend on whether it is empty.
  info.refusal = CursorRefusal(environment);
  if (environment.term == "linux") {
    info.symbols = SymbolSet::ConsoleFont;
    because("TERM=linux: the console's fonts have no half blocks");
    info.title = false;
    info.statusRow = true;
    because("TERM=linux: the console has no title: the status line is on the last row");
  } else if (environment.titleHidden) {
    info.statusRow = true;
    because(environment.tmux
                ? "inside tmux with set-titles off: the title does not reach the terminal, so the "
                  "status line is on the last row too"
                : "inside GNU screen (STY set): the title does not reach the terminal, so the "
                  "status line is on the last row too");
  }
  if (!replies)
    because(info.refusal.empty() ? "no query: no terminal to ask"
                                 : "no query: this terminal would show it as text");
  else if (!said.answered)
    because("the terminal did not answer the query within 250 ms");
  else
    because(
        std::string("the terminal answered: ") + (said.sixel ? "sixel in DA1" : "no sixel in DA1") +
        (said.kitty ? ", kitty graphics OK" : "") +
        (said.cellWidth > 0 ? ", cell " + std::to_string(said.cellWidth) + "x" +
                                  std::to_string(said.cellHeight) + " pixels"
                            : "") +
        (said.graphicsWidth > 0 ? ", sixel pictures up to " + std::to_string(said.graphicsWidth) +
                                      "x" + std::to_string(said.graphicsHeight) + " pixels"
                                : ""));

  // Tested before the 256-colour name, so TERM=xterm-256color with COLORTERM=truecolor gets true
  // colour.
  if (environment.colorTerm == "truecolor" || environment.colorTerm == "24bit" ||
      environment.term == "xterm-kitty" || environment.termProgram == "iTerm.app" ||
      environment.termProgram == "WezTerm") {
    info.depth = ColourDepth::TrueColour;
  } else if (environment.term.find("256color") != std::string::npos) {
    info.depth = ColourDepth::Colours256;
  }
  // Comes before the forced mode, so forcing images inside tmux leads to a refusal instead of
  // being obeyed. A refusal already set is kept.
  if (info.tmux) {
    because("inside tmux: images cannot pass through it, so symbols");
    if (forced && *forced != ImageMode::Symbols && info.refusal.empty())
      info.refusal = std::string("--terminal-mode=") + NameOf(*forced) +
                     " cannot work inside tmux: it does not pass images through; use symbols";
    return info;
  }
  // A forced mode is taken without regard to the replies, even when the terminal did not offer it.
  if (forced) {
    info.mode = *forced;
    because(std::string("mode forced: ") + NameOf(*forced));
    return info;
  }
  // The order is the preference: a terminal that offers both kitty graphics and sixel gets kitty.
  // TERM=xterm-kitty is enough even without an answer.
  if (said.kitty || environment.term == "xterm-kitty") {
    info.mode = ImageMode::Kitty;
    because(said.kitty ? "kitty graphics answered the query" : "TERM names kitty");
  } else if (said.sixel) {
    info.mode = ImageMode::Sixel;
    because("sixel offered in the DA1 reply");
  } else if (environment.termProgram == "iTerm.app" || environment.termProgram == "WezTerm") {
    // Reached only when neither protocol above was offered, so a WezTerm that reports sixel is
    // given sixel.
    info.mode = ImageMode::Iterm2;
    because("TERM_PROGRAM offers iTerm2 images");
  } else {
    because("no image protocol offered: symbols");
  }
  return info;
}

// The caller's `facts` are printed as they are, one a line, between the choices and the reasons,
// which keep the order in which Decide gave them.
std::string Describe(const TerminalInfo& info, const std::vector<std::string>& facts) {
  std::string text =
      std::string("pictures drawn as: ") +
      (info.mode == ImageMode::Symbols ? "text symbols"
                                       : std::string(NameOf(info.mode)) + " images") +
      "\n";
  text +=
      std::string("terminal colours: ") + NameOf(info.depth) +
      (info.mode == ImageMode::Symbols ? "" : " (for text; the images hold the picture's own)") +
      "\n";
  if (info.mode == ImageMode::Symbols)
    text += std::string("symbols used: ") + NameOf(info.symbols) + "\n";
  text += std::string("status line: ") +
          (info.title && info.statusRow ? "in the terminal's title and on its last row"
           : info.title                 ? "in the terminal's title"
           : info.statusRow             ? "on the terminal's last row"
                                        : "none") +
          "\n";
  for (const std::string& fact : facts) text += fact + "\n";
  if (!info.refusal.empty()) text += "refused: " + info.refusal + "\n";
  text += "why:\n";
  for (const std::string& reason : info.reasons) text += "  " + reason + "\n";
  return text;
}

}  // namespace terminal
