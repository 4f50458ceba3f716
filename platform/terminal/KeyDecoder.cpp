// The decoder's tables: xterm's cursor, editing and function key sequences with their
// modifier parameter, mapped onto the PC BIOS's plain, Shift, Ctrl and Alt scan codes.
#include "platform/terminal/KeyDecoder.h"

#include <cstdint>
#include <optional>

namespace platform::terminal {

namespace {

constexpr char kEsc = '\x1b';

// One key with a scan code for each modifier, as the PC's enhanced keyboard gives them.
struct ScanRow {
  std::uint8_t plain, shift, ctrl, alt;
};

enum Named { Up, Down, Right, Left, Home, End, PgUp, PgDn, Ins, Del, F1 };

// clang-format off
constexpr ScanRow kScanTable[] = {
  // plain shift ctrl  alt
  {0x48, 0x48, 0x8D, 0x98},  // Up
  {0x50, 0x50, 0x91, 0xA0},  // Down
  {0x4D, 0x4D, 0x74, 0x9D},  // Right
  {0x4B, 0x4B, 0x73, 0x9B},  // Left
  {0x47, 0x47, 0x77, 0x97},  // Home
  {0x4F, 0x4F, 0x75, 0x9F},  // End
  {0x49, 0x49, 0x84, 0x99},  // PgUp
  {0x51, 0x51, 0x76, 0xA1},  // PgDn
  {0x52, 0x52, 0x92, 0xA2},  // Ins
  {0x53, 0x53, 0x93, 0xA3},  // Del
  {0x3B, 0x54, 0x5E, 0x68},  // F1
  {0x3C, 0x55, 0x5F, 0x69},
  {0x3D, 0x56, 0x60, 0x6A},
  {0x3E, 0x57, 0x61, 0x6B},
  {0x3F, 0x58, 0x62, 0x6C},
  {0x40, 0x59, 0x63, 0x6D},
  {0x41, 0x5A, 0x64, 0x6E},
  {0x42, 0x5B, 0x65, 0x6F},
  {0x43, 0x5C, 0x66, 0x70},
  {0x44, 0x5D, 0x67, 0x71},  // F10
  {0x85, 0x87, 0x89, 0x8B},  // F11
  {0x86, 0x88, 0x8A, 0x8C},  // F12
};
// clang-format on

// Alt with a letter gives the letter key's scan code, a..z.
constexpr std::uint8_t kAltLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                          0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                          0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// xterm's modifier parameter is 1 + (Shift 1, Alt 2, Ctrl 4); a PC key takes one of them,
// Alt before Ctrl before Shift.
KeyText WithModifier(int named, int modifier) {
  const ScanRow& row = kScanTable[named];
  const int bits = modifier > 1 ? modifier - 1 : 0;
  const std::uint8_t code = (bits & 2)   ? row.alt
                            : (bits & 4) ? row.ctrl
                            : (bits & 1) ? row.shift
                                         : row.plain;
  return ExtendedKey(static_cast<char>(code));
}

// The key of a CSI sequence: its numeric parameters and final byte.
std::optional<KeyText> CsiKey(std::string_view params, char final) {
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
      return WithModifier(F1 + (final - 'P'), modifier);
    // CSI r ; c R is also the cursor report; only the F3 form (first parameter 1) is a key.
    case 'R':
      if (count == 0 || first == 1) return WithModifier(F1 + 2, modifier);
      return std::nullopt;
    case 'Z':
      return ExtendedKey('\x0f');  // Shift+Tab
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
      return WithModifier(F1 + first - 11, modifier);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return WithModifier(F1 + 5 + first - 17, modifier);
    case 23:
    case 24:
      return WithModifier(F1 + 10 + first - 23, modifier);
    default:
      return std::nullopt;
  }
}

std::optional<KeyText> Ss3Key(char final) {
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
      return WithModifier(F1 + (final - 'P'), 1);
    case 'M':
      return key::Enter;  // keypad Enter in application mode
    default:
      return std::nullopt;
  }
}

std::optional<KeyText> PlainKey(unsigned char byte) {
  if (byte == 0x7F) return key::Backspace;       // the Backspace key of a terminal
  if (byte == 0x00) return ExtendedKey('\x03');  // Ctrl+@ (Ctrl+2), as the PC gives it
  return KeyText(1, static_cast<char>(byte));
}

std::optional<KeyText> AltKey(unsigned char byte) {
  if (byte >= 'a' && byte <= 'z') return ExtendedKey(static_cast<char>(kAltLetters[byte - 'a']));
  if (byte >= 'A' && byte <= 'Z') return ExtendedKey(static_cast<char>(kAltLetters[byte - 'A']));
  if (byte == '\r') return ExtendedKey('\x1c');
  return std::nullopt;
}

// Decodes one key from the front of `in`: the bytes it takes (0 when more are needed to
// tell) and the key, if those bytes make one.
std::size_t DecodeOne(std::string_view in, std::optional<KeyText>& key) {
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
      if (in[3] >= 'A' && in[3] <= 'E') key = WithModifier(F1 + (in[3] - 'A'), 1);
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
    key = key::Esc;
    return 1;
  }
  key = AltKey(static_cast<unsigned char>(in[1]));
  return 2;
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes, std::vector<KeyText>& keys) {
  held_.append(bytes);
  std::size_t at = 0;
  while (at < held_.size()) {
    std::optional<KeyText> key;
    const std::size_t taken = DecodeOne(std::string_view(held_).substr(at), key);
    if (taken == 0) break;
    if (key) keys.push_back(std::move(*key));
    at += taken;
  }
  held_.erase(0, at);
}

void KeyDecoder::Expire(std::vector<KeyText>& keys) {
  while (!held_.empty()) {
    // An Esc is the Esc key; an unfinished UTF-8 character is dropped. What followed is
    // then taken on its own.
    if (held_.front() == kEsc) keys.push_back(key::Esc);
    const std::string rest = held_.substr(1);
    held_.clear();
    Feed(rest, keys);
  }
}

}  // namespace platform::terminal
