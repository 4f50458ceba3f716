// The window's key table: SDL keys to the key texts of a PC's enhanced keyboard BIOS.
#include "frontends/window/KeyMap.h"

#include <SDL_keyboard.h>

#include <algorithm>
#include <iterator>

namespace window {

namespace {

using pc::Key;

// How the window reads a key's row of the PC's table.
enum class Reading : std::uint8_t {
  Whole,      // every column
  Printable,  // Ctrl and Alt only: the plain and shifted texts come as typed text, whatever
              // the layout
  Keypad,     // plain and Ctrl; NumLock swaps the plain and shifted columns, and the shifted
              // one (a digit) comes as typed text
};

struct KeyRow {
  SDL_Keycode sdlKey;
  Key key;
  Reading reading;
};

// Keys absent from the table (Pause, Ctrl+Break, Cancel) are dropped.
// clang-format off
constexpr KeyRow kKeyTable[] = {
  {SDLK_ESCAPE,       Key::Esc,          Reading::Whole},
  {SDLK_RETURN,       Key::Enter,        Reading::Whole},
  {SDLK_KP_ENTER,     Key::KeypadEnter,  Reading::Whole},
  {SDLK_TAB,          Key::Tab,          Reading::Whole},
  {SDLK_BACKSPACE,    Key::Backspace,    Reading::Whole},
  {SDLK_SPACE,        Key::Space,        Reading::Printable},

  {SDLK_F1,           Key::F1,           Reading::Whole},
  {SDLK_F2,           Key::F2,           Reading::Whole},
  {SDLK_F3,           Key::F3,           Reading::Whole},
  {SDLK_F4,           Key::F4,           Reading::Whole},
  {SDLK_F5,           Key::F5,           Reading::Whole},
  {SDLK_F6,           Key::F6,           Reading::Whole},
  {SDLK_F7,           Key::F7,           Reading::Whole},
  {SDLK_F8,           Key::F8,           Reading::Whole},
  {SDLK_F9,           Key::F9,           Reading::Whole},
  {SDLK_F10,          Key::F10,          Reading::Whole},
  {SDLK_F11,          Key::F11,          Reading::Whole},
  {SDLK_F12,          Key::F12,          Reading::Whole},

  {SDLK_INSERT,       Key::Ins,          Reading::Whole},
  {SDLK_DELETE,       Key::Del,          Reading::Whole},
  {SDLK_HOME,         Key::Home,         Reading::Whole},
  {SDLK_END,          Key::End,          Reading::Whole},
  {SDLK_PAGEUP,       Key::PgUp,         Reading::Whole},
  {SDLK_PAGEDOWN,     Key::PgDn,         Reading::Whole},
  {SDLK_UP,           Key::Up,           Reading::Whole},
  {SDLK_DOWN,         Key::Down,         Reading::Whole},
  {SDLK_LEFT,         Key::Left,         Reading::Whole},
  {SDLK_RIGHT,        Key::Right,        Reading::Whole},

  // Alt with a keypad digit enters a character code on a PC; here it is dropped.
  {SDLK_KP_0,         Key::Ins,          Reading::Keypad},
  {SDLK_KP_PERIOD,    Key::Del,          Reading::Keypad},
  {SDLK_KP_7,         Key::Home,         Reading::Keypad},
  {SDLK_KP_1,         Key::End,          Reading::Keypad},
  {SDLK_KP_9,         Key::PgUp,         Reading::Keypad},
  {SDLK_KP_3,         Key::PgDn,         Reading::Keypad},
  {SDLK_KP_8,         Key::Up,           Reading::Keypad},
  {SDLK_KP_2,         Key::Down,         Reading::Keypad},
  {SDLK_KP_4,         Key::Left,         Reading::Keypad},
  {SDLK_KP_6,         Key::Right,        Reading::Keypad},

  {SDLK_LEFTBRACKET,  Key::LeftBracket,  Reading::Printable},
  {SDLK_BACKSLASH,    Key::Backslash,    Reading::Printable},
  {SDLK_RIGHTBRACKET, Key::RightBracket, Reading::Printable},
};
// clang-format on

// The row of `key`: the table's, or a letter's.
std::optional<KeyRow> RowFor(SDL_Keycode key) {
  if (key >= SDLK_a && key <= SDLK_z)
    return KeyRow{key, pc::LetterKey(static_cast<char>('a' + (key - SDLK_a))), Reading::Printable};
  const auto row = std::find_if(std::begin(kKeyTable), std::end(kKeyTable),
                                [key](const KeyRow& candidate) { return candidate.sdlKey == key; });
  if (row == std::end(kKeyTable)) return std::nullopt;
  return *row;
}

struct HotkeyRow {
  SDL_Keycode key;
  std::uint16_t modifiers;  // any of these held
  Hotkey hotkey;
};

constexpr HotkeyRow kHotkeyTable[] = {
    {SDLK_RETURN, KMOD_ALT, Hotkey::ToggleFullscreen},
    {SDLK_KP_ENTER, KMOD_ALT, Hotkey::ToggleFullscreen},
    {SDLK_F5, KMOD_CTRL, Hotkey::Screenshot},
};
// clang-format on

}  // namespace

std::optional<Hotkey> HotkeyFor(SDL_Keycode key, std::uint16_t modifiers) {
  for (const HotkeyRow& row : kHotkeyTable)
    if (row.key == key && (modifiers & row.modifiers) != 0) return row.hotkey;
  return std::nullopt;
}

std::optional<platform::KeyText> KeyTextFor(SDL_Keycode key, std::uint16_t modifiers) {
  const std::optional<KeyRow> row = RowFor(key);
  if (!row) return std::nullopt;
  using pc::Modifier;
  bool shift = (modifiers & KMOD_SHIFT) != 0;
  if (row->reading == Reading::Keypad && (modifiers & KMOD_NUM) != 0) shift = !shift;
  const Modifier modifier = (modifiers & KMOD_LALT)   ? Modifier::Alt
                            : (modifiers & KMOD_CTRL) ? Modifier::Ctrl
                            : shift                   ? Modifier::Shift
                                                      : Modifier::None;
  // The columns the window leaves out: text that comes typed, and Alt on the keypad.
  const bool left = (row->reading == Reading::Printable &&
                     (modifier == Modifier::None || modifier == Modifier::Shift)) ||
                    (row->reading == Reading::Keypad &&
                     (modifier == Modifier::Shift || modifier == Modifier::Alt));
  if (left) return std::nullopt;
  const pc::KeyCode code = pc::CodeOf(row->key, modifier);
  if (code == pc::kNoText) return std::nullopt;
  return platform::TextOf(code);
}

KeyPress KeyTranslator::KeyDown(SDL_Keycode key, std::uint16_t modifiers) {
  KeyPress press;
  press.hotkey = HotkeyFor(key, modifiers);
  if (!press.hotkey) press.key = KeyTextFor(key, modifiers);
  textWanted_ = !press.hotkey && !press.key && (modifiers & (KMOD_CTRL | KMOD_LALT)) == 0;
  return press;
}

std::vector<platform::KeyText> KeyTranslator::TextInput(std::string_view utf8) {
  std::vector<platform::KeyText> keys;
  if (!textWanted_) return keys;
  // Bytes of other characters are all 0x80 or above, so they drop out here whole.
  for (char c : utf8)
    if (c >= 0x20 && c < 0x7F) keys.emplace_back(1, c);
  return keys;
}

}  // namespace window
