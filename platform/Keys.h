// Key texts as PollKey returns them, and the keyboard buffer that holds typed-ahead keys.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "pc/Keyboard.h"

namespace platform {

// A key text: empty (no key), one character, or NUL followed by the scan-code character.
using KeyText = std::string;

inline KeyText ExtendedKey(char scanCode) {
  return KeyText{'\0', scanCode};
}

// The key text of a code of the PC's keyboard table; empty for kNoText.
inline KeyText TextOf(pc::KeyCode code) {
  if (pc::IsScan(code)) return ExtendedKey(pc::CodeByte(code));
  if (pc::IsChar(code)) return KeyText(1, pc::CodeByte(code));
  return {};
}

inline KeyText TextOf(pc::Key key, pc::Modifier modifier = pc::Modifier::None) {
  return TextOf(pc::CodeOf(key, modifier));
}

namespace key {
inline const KeyText Right = TextOf(pc::Key::Right);
inline const KeyText Left = TextOf(pc::Key::Left);
inline const KeyText Up = TextOf(pc::Key::Up);
inline const KeyText Down = TextOf(pc::Key::Down);
inline const KeyText Home = TextOf(pc::Key::Home);
inline const KeyText End = TextOf(pc::Key::End);
inline const KeyText PgUp = TextOf(pc::Key::PgUp);
inline const KeyText PgDn = TextOf(pc::Key::PgDn);
inline const KeyText Ins = TextOf(pc::Key::Ins);
inline const KeyText Del = TextOf(pc::Key::Del);
inline const KeyText Esc = TextOf(pc::Key::Esc);
inline const KeyText Enter = TextOf(pc::Key::Enter);
inline const KeyText Tab = TextOf(pc::Key::Tab);
inline const KeyText Backspace = TextOf(pc::Key::Backspace);
// F1..F12; empty for any other number.
KeyText Function(int number);
}  // namespace key

// The PC's type-ahead buffer: 15 keys; a key typed into a full buffer is dropped.
class KeyBuffer {
 public:
  static constexpr std::size_t kCapacity = 15;

  // Returns false when the buffer was full and the key was dropped.
  bool Push(const KeyText& key);
  // The oldest key, or the empty text when none waits.
  KeyText Pop();
  bool Empty() const { return count_ == 0; }
  std::size_t Size() const { return count_; }
  void Clear() { head_ = count_ = 0; }

 private:
  std::array<KeyText, kCapacity> slots_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

}  // namespace platform
