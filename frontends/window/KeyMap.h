// SDL key events turned into the key texts a PC keyboard gives, and the window's hotkeys.
#pragma once

#include <SDL_keycode.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/Keys.h"

namespace window {

enum class Hotkey {
  ToggleFullscreen,  // Alt+Enter
  Screenshot,        // Ctrl+F5
};

// The hotkey a key press stands for, if any; hotkeys take precedence over key texts.
std::optional<Hotkey> HotkeyFor(SDL_Keycode key, std::uint16_t modifiers);

// The key text a key press gives as a PC's BIOS would, or nothing for keys whose text comes
// as typed text (printable characters) and for keys a PC drops (Ctrl+Break, Pause).
// Modifiers rank Alt, then Ctrl, then Shift; only the left Alt counts, the right one being
// AltGr on many layouts. NumLock turns the keypad's cursor keys into digits, typed as text.
std::optional<platform::KeyText> KeyTextFor(SDL_Keycode key, std::uint16_t modifiers);

// What one key press means to the window.
struct KeyPress {
  std::optional<platform::KeyText> key;
  std::optional<Hotkey> hotkey;
};

// Follows the window's key events in order. The text a key types arrives as its own event
// right after the key press; it is delivered only when the press itself gave nothing and no
// Ctrl or left Alt was held, so that no key is delivered twice.
class KeyTranslator {
 public:
  // A key pressed, or repeated while held.
  KeyPress KeyDown(SDL_Keycode key, std::uint16_t modifiers);
  // UTF-8 text typed by the last key press: one key text per printable ASCII character.
  std::vector<platform::KeyText> TextInput(std::string_view utf8);

 private:
  bool textWanted_ = true;
};

}  // namespace window
