// Key texts as PollKey returns them, and the keyboard buffer that holds typed-ahead keys.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace platform {

// A key text: empty (no key), one character, or NUL followed by the scan-code character.
using KeyText = std::string;

inline KeyText ExtendedKey(char scanCode) {
  return KeyText{'\0', scanCode};
}

namespace key {
inline const KeyText Right = ExtendedKey('M');
inline const KeyText Left = ExtendedKey('K');
inline const KeyText Up = ExtendedKey('H');
inline const KeyText Down = ExtendedKey('P');
inline const KeyText Home = ExtendedKey('G');
inline const KeyText End = ExtendedKey('O');
inline const KeyText PgUp = ExtendedKey('I');
inline const KeyText PgDn = ExtendedKey('Q');
inline const KeyText Ins = ExtendedKey('R');
inline const KeyText Del = ExtendedKey('S');
inline const KeyText Esc = KeyText(1, '\x1b');
inline const KeyText Enter = KeyText(1, '\r');
inline const KeyText Tab = KeyText(1, '\t');
inline const KeyText Backspace = KeyText(1, '\b');
// F1..F10 are scan codes 59..68; F11 and F12 are 133 and 134.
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
