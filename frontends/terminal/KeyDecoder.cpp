// The decoder: switches over xterm's cursor, editing and function key sequences with their
// modifier parameter, mapped onto the PC BIOS's plain, Shift, Ctrl and Alt scan codes.
#include "frontends/terminal/KeyDecoder.h"

#include <cstdint>
#include <optional>

namespace terminal {

namespace {

constexpr char kEsc = '\x1b';

using pc::Key;

// The keys xterm's sequences name.
constexpr Key Up = Key::Up, Down = Key::Down, Right = Key::Right, Left = Key::Left,
              Home = Key::Home, End = Key::End, PgUp = Key::PgUp, PgDn = Key::PgDn, Ins = Key::Ins,
              Del = Key::Del;

// F1 and the function keys after it, counted from 0.
constexpr Key Function(int index) {
  return pc::FunctionKey(index + 1);
}

// xterm's modifier parameter is 1 + (Shift 1, Alt 2, Ctrl 4); a PC key takes one of them,
// Alt before Ctrl before Shift.
platform::KeyText WithModifier(Key key, int modifier) {
  const int bits = modifier > 1 ? modifier - 1 : 0;
  return platform::TextOf(key, (bits & 2)   ? pc::Modifier::Alt
                               : (bits & 4) ? pc::Modifier::Ctrl
                               : (bits & 1) ? pc::Modifier::Shift
                                            : pc::Modifier::None);
}

// The key of a CSI sequence: its numeric parameters and final byte.
std::optional<platform::KeyText> CsiKey(std::string_view params, char final) {
  // Replies (CPR with "?" or DA's "?" and ">") and private sequences carry no key.
  if (!params.empty() && (params[0] < '0' || params[0] > '9') && params[0] != ';')
    return std::nullopt;
  int numbers[2] = {0, 0};
  int count = 0;
  for (char c : params) {
    if (c == ';') {
      if (++count > 1) return std::nullopt;
    } else if (c >= '0' && c <= '9') {
      numbers[count] = numbers[count] * 10 + (c - '0');
    } else {
      return std::nullopt;
    }
  }
  const int first = numbers[0];
  const int modifier = numbers[1];
  switch (final) {
    case 'A':
      return WithModifier(Up, modifier);
    case 'B':
      return WithModifier(Down, modifier);
    case 'C':
      return WithModifier(Right, modifier);
    case 'D':
      return WithModifier(Left, modifier);
    case 'H':
      return WithModifier(Home, modifier);
    case 'F':
      return WithModifier(End, modifier);
    case 'P':
    case 'Q':
    case 'S':
      return WithModifier(Function(final - 'P'), modifier);
    // CSI r ; c R is also the cursor report; only the F3 form (first parameter 1) is a key.
    case 'R':
      if (count == 0 || first == 1) return WithModifier(Function(2), modifier);
      return std::nullopt;
    case 'Z':
      return platform::TextOf(Key::Tab, pc::Modifier::Shift);
    case '~':
      break;
    default:
      return std::nullopt;
  }
  switch (first) {
    case 1:
    case 7:
      return WithModifier(Home, modifier);
    case 4:
    case 8:
      return WithModifier(End, modifier);
    case 2:
      return WithModifier(Ins, modifier);
    case 3:
      return WithModifier(Del, modifier);
    case 5:
      return WithModifier(PgUp, modifier);
    case 6:
      return WithModifier(PgDn, modifier);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return WithModifier(Function(first - 11), modifier);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return WithModifier(Function(5 + first - 17), modifier);
    case 23:
    case 24:
      return WithModifier(Function(10 + first - 23), modifier);
    default:
      return std::nullopt;
  }
}

std::optional<platform::KeyText> Ss3Key(char final) {
  switch (final) {
    case 'A':
      return WithModifier(Up, 1);
    case 'B':
      return WithModifier(Down, 1);
    case 'C':
      return WithModifier(Right, 1);
    case 'D':
      return WithModifier(Left, 1);
    case 'H':
      return WithModifier(Home, 1);
    case 'F':
      return WithModifier(End, 1);
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return WithModifier(Function(final - 'P'), 1);
    case 'M':
      return platform::key::Enter;  // keypad Enter in application mode
    default:
      return std::nullopt;
  }
}

std::optional<platform::KeyText> PlainKey(unsigned char byte) {
  if (byte == 0x7F) return platform::key::Backspace;       // the Backspace key of a terminal
  if (byte == 0x00) return platform::ExtendedKey('\x03');  // Ctrl+@ (Ctrl+2), as the PC gives it
  return platform::KeyText(1, static_cast<char>(byte));
}

std::optional<platform::KeyText> AltKey(unsigned char byte) {
  if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z'))
    return platform::TextOf(pc::LetterKey(static_cast<char>(byte)), pc::Modifier::Alt);
  if (byte == '\r') return platform::TextOf(Key::Enter, pc::Modifier::Alt);
  return std::nullopt;
}

// Decodes one key from the front of `in`: the bytes it takes (0 when more are needed to
// tell) and the key, if those bytes make one.
std::size_t DecodeOne(std::string_view in, std::optional<platform::KeyText>& key) {
  key.reset();
  const auto lead = static_cast<unsigned char>(in[0]);
  if (lead >= 0x80) {
    // Text beyond ASCII has no PC key code here; the whole UTF-8 character is dropped.
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return in.size() < length ? 0 : length;
  }
  if (lead != kEsc) {
    key = PlainKey(lead);
    return 1;
  }
  if (in.size() < 2) return 0;
  if (in[1] == '[') {
    // The linux console's F1..F5: ESC [ [ A..E.
    if (in.size() >= 3 && in[2] == '[') {
      if (in.size() < 4) return 0;
      if (in[3] >= 'A' && in[3] <= 'E') key = WithModifier(Function(in[3] - 'A'), 1);
      return 4;
    }
    std::size_t end = 2;
    while (end < in.size() && static_cast<unsigned char>(in[end]) >= 0x20 &&
           static_cast<unsigned char>(in[end]) < 0x40)
      ++end;
    if (end == in.size()) return 0;
    const char final = in[end];
    if (final >= 0x40 && final <= 0x7E) key = CsiKey(in.substr(2, end - 2), final);
    return end + 1;
  }
  if (in[1] == 'O') {
    if (in.size() < 3) return 0;
    key = Ss3Key(in[2]);
    return 3;
  }
  if (in[1] == kEsc) {
    key = platform::key::Esc;
    return 1;
  }
  key = AltKey(static_cast<unsigned char>(in[1]));
  return 2;
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes, std::vector<platform::KeyText>& keys) {
  held_.append(bytes);
  std::size_t at = 0;
  while (at < held_.size()) {
    std::optional<platform::KeyText> key;
    const std::size_t taken = DecodeOne(std::string_view(held_).substr(at), key);
    if (taken == 0) break;
    if (key) keys.push_back(std::move(*key));
    at += taken;
  }
  held_.erase(0, at);
}

void KeyDecoder::Expire(std::vector<platform::KeyText>& keys) {
  while (!held_.empty()) {
    // An Esc is the Esc key; an unfinished UTF-8 character is dropped. What followed is
    // then taken on its own.
    if (held_.front() == kEsc) keys.push_back(platform::key::Esc);
    const std::string rest = held_.substr(1);
    held_.clear();
    Feed(rest, keys);
  }
}

}  // namespace terminal
