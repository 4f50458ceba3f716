// Terminal detection: the environment's hints, the reply parser and the bounded query.
#include "platform/terminal/Detection.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform::terminal {

namespace {

constexpr char kEsc = '\x1b';

// An unset variable and an empty one both read as "", so a TMUX that is set but empty counts as
// not being inside tmux.
std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The TERM prefix also catches sessions where TMUX itself is missing, such as an ssh login made
// from within tmux, which passes on TERM but not TMUX.
bool InTmux(const Environment& environment) {
  return environment.tmux || StartsWith(environment.term, "tmux") ||
         StartsWith(environment.term, "screen");
}

// The numbers of a parameter list "a;b;c", non-digits other than ';' skipped.
std::vector<int> Numbers(std::string_view params) {
  // Starts with one open number that digits extend and each ';' closes: "6;16;8" gives 6, 16, 8
  // and "62;;4" gives 62, 0, 4.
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
  // Without a single digit the list is empty rather than one zero, so the callers' size checks
  // reject it.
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
      return "truecolor";
    case ColourDepth::Colours256:
      return "256 colours";
    case ColourDepth::Colours16:
      break;
  }
  return "16 colours";
}

std::optional<ImageMode> ImageModeNamed(std::string_view name) {
  // Comparing with NameOf keeps the accepted words equal to the printed ones. Iterm2 is not in the
  // list, so "iterm2" gives nothing.
  for (ImageMode mode : {ImageMode::Kitty, ImageMode::Sixel, ImageMode::Symbols})
    if (name == NameOf(mode)) return mode;
  return std::nullopt;
}

Environment ReadEnvironment() {
  // The values are matched by position and must stay in the order of Environment's fields.
  return {Variable("TERM"), Variable("COLORTERM"), Variable("TERM_PROGRAM"),
          !Variable("TMUX").empty()};
}

std::string QueryBytes(const Environment& environment) {
  std::string query;
  // The id 31 must agree with the "Gi=31;" that ParseReplies looks for.
  if (!InTmux(environment) && environment.term != "dumb" && environment.term != "linux")
    query += "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
  // The DA1 request has to stay last: ParseReplies stops at its reply and takes all later bytes
  // for typed keys.
  query += "\x1b[16t\x1b[6n\x1b[c";
  return query;
}

Replies ParseReplies(std::string_view bytes, std::string* typedAfter) {
  Replies replies;
  std::size_t at = 0;
  while (at < bytes.size() && !replies.answered) {
    if (bytes[at] != kEsc || at + 1 >= bytes.size()) {
      ++at;  // a key typed before the replies came: the wait for the sentinel drops it
      continue;
    }
    const char kind = bytes[at + 1];
    if (kind == '_' || kind == 'P' || kind == ']') {
      // A string reply, up to ST (ESC \) or BEL.
      std::size_t end = at + 2;
      while (end < bytes.size() && bytes[end] != '\a' &&
             !(bytes[end] == kEsc && end + 1 < bytes.size() && bytes[end + 1] == '\\'))
        ++end;
      const std::string_view body = bytes.substr(at + 2, end - at - 2);
      // The prefix is six characters long, so "Gi=31;OK" has its status at offset 6; an error text
      // there leaves kitty false.
      if (kind == '_' && StartsWith(body, "Gi=31;") && body.substr(6, 2) == "OK")
        replies.kitty = true;
      // ST takes two bytes and BEL one. An unterminated string puts the position past the end,
      // which ends the loop and is why the size is checked before the last substr.
      at = end + (end < bytes.size() && bytes[end] == kEsc ? 2 : 1);
      continue;
    }
    if (kind != '[') {
      at += 2;
      continue;
    }
    std::size_t end = at + 2;
    while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) >= 0x20 &&
           static_cast<unsigned char>(bytes[end]) < 0x40)
      ++end;
    // The sequence's final byte has not come yet; the position stays on its Esc.
    if (end == bytes.size()) break;
    const std::string_view params = bytes.substr(at + 2, end - at - 2);
    const std::vector<int> numbers = Numbers(params);
    switch (bytes[end]) {
      case 'c':
        // The "?" marks a device attributes reply. Its first number is the terminal's class, not
        // an attribute, so the search starts at the second: "?62;4;22" has sixel.
        if (StartsWith(params, "?")) {
          replies.answered = true;
          for (std::size_t i = 1; i < numbers.size(); ++i)
            if (numbers[i] == 4) replies.sixel = true;
        }
        break;
      case 'R':
        if (numbers.size() == 2) {
          replies.cursorRow = numbers[0];
          replies.cursorColumn = numbers[1];
        }
        break;
      case 't':
        // The size report leads with 6 and gives height before width: "6;16;8" is a cell 8 wide
        // and 16 high.
        if (numbers.size() == 3 && numbers[0] == 6) {
          replies.cellHeight = numbers[1];
          replies.cellWidth = numbers[2];
        }
        break;
      default:
        break;
    }
    at = end + 1;
  }
  if (typedAfter != nullptr && at < bytes.size()) typedAfter->append(bytes.substr(at));
  return replies;
}

Replies QueryTerminal(int inFd, int outFd, const Environment& environment,
                      std::chrono::milliseconds limit, std::string* typedAfter) {
  const std::string query = QueryBytes(environment);
  // A write may take only part of the query, so the rest is sent again from where it stopped. A
  // failed write returns unanswered replies without waiting.
  for (std::size_t sent = 0; sent < query.size();) {
    const ssize_t n = write(outFd, query.data() + sent, query.size() - sent);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {};
    sent += static_cast<std::size_t>(n);
  }
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + limit;
  std::string received;
  for (;;) {
    // Everything received is parsed again from the start on each round, so a reply split between
    // reads needs no saved parser state.
    const Replies replies = ParseReplies(received, typedAfter);
    if (replies.answered) return replies;
    // An unanswered parse may have appended an unfinished sequence, which the next round will read
    // again as part of a reply; it must not remain as typed keys.
    if (typedAfter != nullptr) typedAfter->clear();
    // Rounded up, so that a last 0.4 ms waits as 1 ms instead of ending the wait early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    // Without the sentinel, the replies that did arrive are still returned, with answered false.
    if (left.count() <= 0) return ParseReplies(received);
    pollfd ready{inFd, POLLIN, 0};
    // A timeout or an interrupting signal goes back to the deadline check, which alone ends the
    // wait.
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[512];
    const ssize_t n = read(inFd, buffer, sizeof buffer);
    if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
    if (n == 0) return ParseReplies(received);
  }
}

TerminalInfo Decide(const Environment& environment, const std::optional<Replies>& replies,
                    std::optional<ImageMode> forced) {
  TerminalInfo info;
  info.tmux = InTmux(environment);
  if (replies) info.replies = *replies;
  const Replies& said = info.replies;
  auto because = [&](std::string line) { info.reasons.push_back(std::move(line)); };

  because("TERM=" + environment.term + " COLORTERM=" + environment.colorTerm +
          " TERM_PROGRAM=" + environment.termProgram + (environment.tmux ? " TMUX set" : ""));
  // The 250 in the text is written out by hand and has to follow kQueryLimit if that changes.
  if (!replies)
    because("no query: no terminal to ask");
  else if (!said.answered)
    because("the terminal did not answer the query within 250 ms");
  else
    because(std::string("the terminal answered: ") +
            (said.sixel ? "sixel in DA1" : "no sixel in DA1") +
            (said.kitty ? ", kitty graphics OK" : "") +
            (said.cellWidth > 0 ? ", cell " + std::to_string(said.cellWidth) + "x" +
                                      std::to_string(said.cellHeight) + " pixels"
                                : ""));

  // Depth is settled before the tmux and forced-mode returns, so it holds for those too. COLORTERM
  // outranks TERM: "xterm-256color" with "truecolor" gives TrueColour.
  if (environment.colorTerm == "truecolor" || environment.colorTerm == "24bit" ||
      environment.term == "xterm-kitty" || environment.termProgram == "iTerm.app" ||
      environment.termProgram == "WezTerm") {
    info.depth = ColourDepth::TrueColour;
  } else if (environment.term.find("256color") != std::string::npos) {
    info.depth = ColourDepth::Colours256;
  }
  because(std::string("colours: ") + NameOf(info.depth));

  // Comes before the forced mode, so that tmux overrides it: the mode stays Symbols, and forcing
  // an image mode only fills in the refusal.
  if (info.tmux) {
    because("inside tmux: images cannot pass through it, so symbols");
    if (forced && *forced != ImageMode::Symbols)
      info.refusal = std::string("--terminal-mode=") + NameOf(*forced) +
                     " cannot work inside tmux: it does not pass images through; use symbols";
    return info;
  }
  // A forced mode is taken without looking at the replies, even when the terminal did not offer
  // it.
  if (forced) {
    info.mode = *forced;
    because(std::string("mode forced: ") + NameOf(*forced));
    return info;
  }
  // The order is the preference: a terminal that answers for both kitty and sixel gets kitty, and
  // TERM_PROGRAM counts only when neither was found.
  if (said.kitty || environment.term == "xterm-kitty") {
    info.mode = ImageMode::Kitty;
    because(said.kitty ? "kitty graphics answered the query" : "TERM names kitty");
  } else if (said.sixel) {
    info.mode = ImageMode::Sixel;
    because("sixel offered in the DA1 reply");
  } else if (environment.termProgram == "iTerm.app" || environment.termProgram == "WezTerm") {
    info.mode = ImageMode::Iterm2;
    because("TERM_PROGRAM offers iTerm2 images");
  } else {
    because("no image protocol offered: symbols");
  }
  return info;
}

std::string Describe(const TerminalInfo& info) {
  std::string text = std::string("mode: ") + NameOf(info.mode) + ", " + NameOf(info.depth) + "\n";
  for (const std::string& reason : info.reasons) text += "  " + reason + "\n";
  if (!info.refusal.empty()) text += "  " + info.refusal + "\n";
  return text;
}

}  // namespace platform::terminal
