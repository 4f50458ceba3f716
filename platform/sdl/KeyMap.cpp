// The window's key table: SDL keys to the key texts of a PC's enhanced keyboard BIOS.
#include "platform/sdl/KeyMap.h"

#include <SDL_keyboard.h>

#include <algorithm>
#include <iterator>

namespace platform {

namespace {

// A table cell: no key, one character, or NUL and a scan code.
using Code = std::uint16_t;
// Neither tag bit is set, so TextOf turns this cell into no key text.
constexpr Code kNone = 0;
// Bit 0x100 marks a character, so that even code 0 would differ from kNone: Char(27) is 0x11B. The
// code must fit in the low byte, or it would run into the tag bits.
constexpr Code Char(int code) {
  return static_cast<Code>(0x100 | code);
}
// Bit 0x200 marks a scan code, which keeps Scan(0x0E) = 0x20E apart from Char(14) = 0x10E. The
// same one-byte limit holds.
constexpr Code Scan(int code) {
  return static_cast<Code>(0x200 | code);
}

// One key's answers under each modifier. KeyTextFor takes the first row whose key matches, so a
// second row for the same key would never be reached.
struct KeyRow {
  SDL_Keycode key;
  bool keypad;  // NumLock swaps the plain and shifted columns
  // One column is chosen for each press, and kNone there ends the lookup: no other column is tried
  // in its place.
  Code plain, shift, ctrl, alt;
};

// Printable keys are absent or have only Ctrl and Alt cells: their plain text comes as typed
// text, whatever the layout. Keys absent from the table (Pause, Ctrl+Break, Cancel) are dropped.
// clang-format off
constexpr KeyRow kKeyTable[] = {
  // key              keypad  plain       shift       ctrl        alt
  {SDLK_ESCAPE,       false,  Char(27),   Char(27),   Char(27),   Scan(0x01)},
  {SDLK_RETURN,       false,  Char(13),   Char(13),   Char(10),   Scan(0x1C)},
  {SDLK_KP_ENTER,     false,  Char(13),   Char(13),   Char(10),   Scan(0xA6)},
  {SDLK_TAB,          false,  Char(9),    Scan(0x0F), Scan(0x94), Scan(0xA5)},
  {SDLK_BACKSPACE,    false,  Char(8),    Char(8),    Char(127),  Scan(0x0E)},
  {SDLK_SPACE,        false,  kNone,      kNone,      Char(32),   Char(32)},

  {SDLK_F1,           false,  Scan(0x3B), Scan(0x54), Scan(0x5E), Scan(0x68)},
  {SDLK_F2,           false,  Scan(0x3C), Scan(0x55), Scan(0x5F), Scan(0x69)},
  {SDLK_F3,           false,  Scan(0x3D), Scan(0x56), Scan(0x60), Scan(0x6A)},
  {SDLK_F4,           false,  Scan(0x3E), Scan(0x57), Scan(0x61), Scan(0x6B)},
  {SDLK_F5,           false,  Scan(0x3F), Scan(0x58), Scan(0x62), Scan(0x6C)},
  {SDLK_F6,           false,  Scan(0x40), Scan(0x59), Scan(0x63), Scan(0x6D)},
  {SDLK_F7,           false,  Scan(0x41), Scan(0x5A), Scan(0x64), Scan(0x6E)},
  {SDLK_F8,           false,  Scan(0x42), Scan(0x5B), Scan(0x65), Scan(0x6F)},
  {SDLK_F9,           false,  Scan(0x43), Scan(0x5C), Scan(0x66), Scan(0x70)},
  {SDLK_F10,          false,  Scan(0x44), Scan(0x5D), Scan(0x67), Scan(0x71)},
  {SDLK_F11,          false,  Scan(0x85), Scan(0x87), Scan(0x89), Scan(0x8B)},
  {SDLK_F12,          false,  Scan(0x86), Scan(0x88), Scan(0x8A), Scan(0x8C)},

  {SDLK_INSERT,       false,  Scan(0x52), Scan(0x52), Scan(0x92), Scan(0xA2)},
  {SDLK_DELETE,       false,  Scan(0x53), Scan(0x53), Scan(0x93), Scan(0xA3)},
  {SDLK_HOME,         false,  Scan(0x47), Scan(0x47), Scan(0x77), Scan(0x97)},
  {SDLK_END,          false,  Scan(0x4F), Scan(0x4F), Scan(0x75), Scan(0x9F)},
  {SDLK_PAGEUP,       false,  Scan(0x49), Scan(0x49), Scan(0x84), Scan(0x99)},
  {SDLK_PAGEDOWN,     false,  Scan(0x51), Scan(0x51), Scan(0x76), Scan(0xA1)},
  {SDLK_UP,           false,  Scan(0x48), Scan(0x48), Scan(0x8D), Scan(0x98)},
  {SDLK_DOWN,         false,  Scan(0x50), Scan(0x50), Scan(0x91), Scan(0xA0)},
  {SDLK_LEFT,         false,  Scan(0x4B), Scan(0x4B), Scan(0x73), Scan(0x9B)},
  {SDLK_RIGHT,        false,  Scan(0x4D), Scan(0x4D), Scan(0x74), Scan(0x9D)},

  // Alt with a keypad digit enters a character code on a PC; here it is dropped.
  {SDLK_KP_0,         true,   Scan(0x52), kNone,      Scan(0x92), kNone},
  {SDLK_KP_PERIOD,    true,   Scan(0x53), kNone,      Scan(0x93), kNone},
  {SDLK_KP_7,         true,   Scan(0x47), kNone,      Scan(0x77), kNone},
  {SDLK_KP_1,         true,   Scan(0x4F), kNone,      Scan(0x75), kNone},
  {SDLK_KP_9,         true,   Scan(0x49), kNone,      Scan(0x84), kNone},
  {SDLK_KP_3,         true,   Scan(0x51), kNone,      Scan(0x76), kNone},
  {SDLK_KP_8,         true,   Scan(0x48), kNone,      Scan(0x8D), kNone},
  {SDLK_KP_2,         true,   Scan(0x50), kNone,      Scan(0x91), kNone},
  {SDLK_KP_4,         true,   Scan(0x4B), kNone,      Scan(0x73), kNone},
  {SDLK_KP_6,         true,   Scan(0x4D), kNone,      Scan(0x74), kNone},

  {SDLK_a,            false,  kNone,      kNone,      Char(1),    Scan(0x1E)},
  {SDLK_b,            false,  kNone,      kNone,      Char(2),    Scan(0x30)},
  {SDLK_c,            false,  kNone,      kNone,      Char(3),    Scan(0x2E)},
  {SDLK_d,            false,  kNone,      kNone,      Char(4),    Scan(0x20)},
  {SDLK_e,            false,  kNone,      kNone,      Char(5),    Scan(0x12)},
  {SDLK_f,            false,  kNone,      kNone,      Char(6),    Scan(0x21)},
  {SDLK_g,            false,  kNone,      kNone,      Char(7),    Scan(0x22)},
  {SDLK_h,            false,  kNone,      kNone,      Char(8),    Scan(0x23)},
  {SDLK_i,            false,  kNone,      kNone,      Char(9),    Scan(0x17)},
  {SDLK_j,            false,  kNone,      kNone,      Char(10),   Scan(0x24)},
  {SDLK_k,            false,  kNone,      kNone,      Char(11),   Scan(0x25)},
  {SDLK_l,            false,  kNone,      kNone,      Char(12),   Scan(0x26)},
  {SDLK_m,            false,  kNone,      kNone,      Char(13),   Scan(0x32)},
  {SDLK_n,            false,  kNone,      kNone,      Char(14),   Scan(0x31)},
  {SDLK_o,            false,  kNone,      kNone,      Char(15),   Scan(0x18)},
  {SDLK_p,            false,  kNone,      kNone,      Char(16),   Scan(0x19)},
  {SDLK_q,            false,  kNone,      kNone,      Char(17),   Scan(0x10)},
  {SDLK_r,            false,  kNone,      kNone,      Char(18),   Scan(0x13)},
  {SDLK_s,            false,  kNone,      kNone,      Char(19),   Scan(0x1F)},
  {SDLK_t,            false,  kNone,      kNone,      Char(20),   Scan(0x14)},
  {SDLK_u,            false,  kNone,      kNone,      Char(21),   Scan(0x16)},
  {SDLK_v,            false,  kNone,      kNone,      Char(22),   Scan(0x2F)},
  {SDLK_w,            false,  kNone,      kNone,      Char(23),   Scan(0x11)},
  {SDLK_x,            false,  kNone,      kNone,      Char(24),   Scan(0x2D)},
  {SDLK_y,            false,  kNone,      kNone,      Char(25),   Scan(0x15)},
  {SDLK_z,            false,  kNone,      kNone,      Char(26),   Scan(0x2C)},
  {SDLK_LEFTBRACKET,  false,  kNone,      kNone,      Char(27),   kNone},
  {SDLK_BACKSLASH,    false,  kNone,      kNone,      Char(28),   kNone},
  {SDLK_RIGHTBRACKET, false,  kNone,      kNone,      Char(29),   kNone},
};

// A key with its modifier group. Further modifiers do not spoil the match, so Ctrl+Shift+F5 is
// still a screenshot.
struct HotkeyRow {
  SDL_Keycode key;
  // KMOD_ALT covers both Alt keys, so right Alt with Enter is a hotkey too, although KeyTextFor
  // heeds only the left one.
  std::uint16_t modifiers;  // any of these held
  Hotkey hotkey;
};

// KeyDown asks this table first, so these rows hide cells of kKeyTable: Ctrl+F5 never reaches its
// Scan(0x62), nor left Alt+Enter its Scan(0x1C).
constexpr HotkeyRow kHotkeyTable[] = {
  {SDLK_RETURN,   KMOD_ALT,   Hotkey::ToggleFullscreen},
  {SDLK_KP_ENTER, KMOD_ALT,   Hotkey::ToggleFullscreen},
  {SDLK_F5,       KMOD_CTRL,  Hotkey::Screenshot},
};
// clang-format on

std::optional<KeyText> TextOf(Code code) {
  // The tag is dropped and the low byte kept: F1's 0x23B becomes ExtendedKey of 0x3B. Codes above
  // 0x7F, such as F11's 0x85, keep their bits in the cast even where char is signed.
  if (code & 0x200) return ExtendedKey(static_cast<char>(code & 0xFF));
  if (code & 0x100) return KeyText(1, static_cast<char>(code & 0xFF));
  return std::nullopt;
}

}  // namespace

// Looks only at the key and modifiers, not at whether the press is a repeat; the caller has to
// hold back repeats itself.
std::optional<Hotkey> HotkeyFor(SDL_Keycode key, std::uint16_t modifiers) {
  for (const HotkeyRow& row : kHotkeyTable)
    if (row.key == key && (modifiers & row.modifiers) != 0) return row.hotkey;
  return std::nullopt;
}

std::optional<KeyText> KeyTextFor(SDL_Keycode key, std::uint16_t modifiers) {
  const auto row = std::find_if(std::begin(kKeyTable), std::end(kKeyTable),
                                [key](const KeyRow& candidate) { return candidate.key == key; });
  // An unlisted key, such as a digit of the main row, has no text of its own here; KeyDown may
  // then let its typed text through.
  if (row == std::end(kKeyTable)) return std::nullopt;
  bool shift = (modifiers & KMOD_SHIFT) != 0;
  // NumLock and Shift cancel out. Keypad 7 with NumLock alone lands in the shift column, which is
  // kNone, so the digit arrives as typed text; with Shift as well it lands in plain and gives
  // Home, Scan(0x47).
  if (row->keypad && (modifiers & KMOD_NUM) != 0) shift = !shift;
  // Tested before Ctrl, so Ctrl+left Alt+A gives Scan(0x1E) and not Char(1). Both tests come
  // before the Shift choice, so NumLock has no effect on these columns.
  if (modifiers & KMOD_LALT) return TextOf(row->alt);
  if (modifiers & KMOD_CTRL) return TextOf(row->ctrl);
  return TextOf(shift ? row->shift : row->plain);
}

// Call this for each key press before handing over the text event that follows it, since it
// decides whether TextInput will deliver that text.
KeyPress KeyTranslator::KeyDown(SDL_Keycode key, std::uint16_t modifiers) {
  KeyPress press;
  press.hotkey = HotkeyFor(key, modifiers);
  // Looked up only when there is no hotkey, so a press never carries both and the program does not
  // see keys meant for the window.
  if (!press.hotkey) press.key = KeyTextFor(key, modifiers);
  // Set afresh by each press. A plain A gives nothing above, so its text is wanted; Enter has
  // already given Char(13), so its text is not. Ctrl+1 is in no table, but the modifier test still
  // keeps its text out. Right Alt is not tested, so characters typed with AltGr get through.
  textWanted_ = !press.hotkey && !press.key && (modifiers & (KMOD_CTRL | KMOD_LALT)) == 0;
  return press;
}

// Reads the flag without clearing it, so several text events after one press are all treated
// alike. Before the first press the flag is true and text is accepted.
std::vector<KeyText> KeyTranslator::TextInput(std::string_view utf8) {
  std::vector<KeyText> keys;
  if (!textWanted_) return keys;
  // Bytes of other characters are all 0x80 or above, so they drop out here whole.
  for (char c : utf8)
    if (c >= 0x20 && c < 0x7F) keys.emplace_back(1, c);
  // Can be empty even when text was wanted: "é" gives no key, and "aé" gives only "a".
  return keys;
}

}  // namespace platform
