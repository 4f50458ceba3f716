// The window's key table and hotkeys, fed synthetic SDL key events; no display needed.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "frontends/window/KeyMap.h"
#include "platform/Keys.h"
#include "tests/support/TestSupport.h"

namespace {

using platform::ExtendedKey;
using platform::KeyText;
using window::Hotkey;
namespace key = platform::key;

// Renders a key text for comparison and for failure messages. An absent text gives nothing without
// quotes and an empty one gives a bare pair of quotes, so the two can't be mistaken for each
// other. NUL followed by 59 comes out as "\x00;", since 59 is the semicolon.
std::string Describe(const std::optional<KeyText>& text) {
  if (!text) return "nothing";
  std::string out;
  // The bytes are taken as unsigned because extended codes go past 127. Where char is signed, 133
  // would reach the %02X below as a negative int and print as FFFFFF85 instead of 85.
  for (unsigned char c : *text) {
    // An escape takes four characters and the terminating NUL, so it fits in eight.
    char code[8];
    std::snprintf(code, sizeof code, "\\x%02X", c);
    // Space to tilde stand for themselves; control codes, DEL (0x7F) and bytes from 0x80 up become
    // escapes.
    out += (c >= 0x20 && c < 0x7F) ? std::string(1, static_cast<char>(c)) : std::string(code);
  }
  return "\"" + out + "\"";
}

// One row of the key table: a single key press looked up by itself, with no earlier events to
// influence the result.
struct KeyCase {
  const char* name;
  SDL_Keycode key;
  // SDL modifier bits, with the lock states among them. Num Lock and Shift cancel out on the
  // keypad: 6 with both is Right again, while 4 with Shift alone gives no key text, as a digit is
  // then due.
  std::uint16_t modifiers;
  // No value means that the press yields no key text of its own. For letters, digits and space the
  // character comes with the text event instead, as the sequences further down show.
  std::optional<KeyText> expected;
};

// GoogleTest finds this through the argument's namespace and prints the row by name; without it a
// failure would show the struct as raw bytes.
std::ostream& operator<<(std::ostream& out, const KeyCase& c) {
  return out << c.name;
}

class KeyTextForTest : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyTextForTest, GivesThePcKeyText) {
  const KeyCase& c = GetParam();
  // Both sides go through Describe, so a mismatch shows readable codes, and a missing text differs
  // from every quoted one.
  EXPECT_EQ(Describe(window::KeyTextFor(c.key, c.modifiers)), Describe(c.expected));
}

constexpr std::uint16_t kNone = KMOD_NONE;
// Shift must make no difference to a control code: Ctrl+Shift+Z is expected to be 26, the place of
// Z in the alphabet.
constexpr std::uint16_t kCtrlShift = KMOD_LCTRL | KMOD_LSHIFT;
// With both held Alt wins: A is expected as scan code 0x1E, not as control code 1.
constexpr std::uint16_t kCtrlAlt = KMOD_LCTRL | KMOD_LALT;

// A PC key text: one character, or NUL and a scan code.
KeyText Char(int code) {
  // The count comes first, then the character: a text of exactly one byte, even for code 0.
  return KeyText(1, static_cast<char>(code));
}
KeyText Scan(int code) {
  // Codes above 127, such as 133 for F11, don't fit a signed char, but the cast keeps their bit
  // pattern and Describe reads it back unsigned.
  return ExtendedKey(static_cast<char>(code));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(KeyTable, KeyTextForTest, testing::Values(
  KeyCase{"Right",               SDLK_RIGHT,     kNone,                 key::Right},
  KeyCase{"Left",                SDLK_LEFT,      kNone,                 key::Left},
  KeyCase{"Up",                  SDLK_UP,        kNone,                 key::Up},
  KeyCase{"Down",                SDLK_DOWN,      kNone,                 key::Down},
  KeyCase{"Home",                SDLK_HOME,      kNone,                 key::Home},
  KeyCase{"End",                 SDLK_END,       kNone,                 key::End},
  KeyCase{"PgUp",                SDLK_PAGEUP,    kNone,                 key::PgUp},
  KeyCase{"PgDn",                SDLK_PAGEDOWN,  kNone,                 key::PgDn},
  KeyCase{"Ins",                 SDLK_INSERT,    kNone,                 key::Ins},
  KeyCase{"Del",                 SDLK_DELETE,    kNone,                 key::Del},
  KeyCase{"KeypadRight",         SDLK_KP_6,      kNone,                 key::Right},
  KeyCase{"KeypadLeft",          SDLK_KP_4,      kNone,                 key::Left},
  KeyCase{"KeypadUp",            SDLK_KP_8,      kNone,                 key::Up},
  KeyCase{"KeypadDown",          SDLK_KP_2,      kNone,                 key::Down},
  KeyCase{"KeypadHome",          SDLK_KP_7,      kNone,                 key::Home},
  KeyCase{"KeypadEnd",           SDLK_KP_1,      kNone,                 key::End},
  KeyCase{"KeypadPgUp",          SDLK_KP_9,      kNone,                 key::PgUp},
  KeyCase{"KeypadPgDn",          SDLK_KP_3,      kNone,                 key::PgDn},
  KeyCase{"KeypadIns",           SDLK_KP_0,      kNone,                 key::Ins},
  KeyCase{"KeypadDel",           SDLK_KP_PERIOD, kNone,                 key::Del},
  KeyCase{"KeypadDigitNumLock",  SDLK_KP_6,      KMOD_NUM,              std::nullopt},
  KeyCase{"KeypadShiftNumLock",  SDLK_KP_6,      KMOD_NUM | KMOD_SHIFT, key::Right},
  KeyCase{"KeypadShiftDigit",    SDLK_KP_4,      KMOD_LSHIFT,           std::nullopt},
  KeyCase{"KeypadFive",          SDLK_KP_5,      kNone,                 std::nullopt},
  KeyCase{"F1",                  SDLK_F1,        kNone,                 Scan(59)},
  KeyCase{"F5",                  SDLK_F5,        kNone,                 key::Function(5)},
  KeyCase{"F10",                 SDLK_F10,       kNone,                 Scan(68)},
  KeyCase{"F11",                 SDLK_F11,       kNone,                 Scan(133)},
  KeyCase{"F12",                 SDLK_F12,       kNone,                 Scan(134)},
  KeyCase{"ShiftF1",             SDLK_F1,        KMOD_LSHIFT,           Scan(84)},
  KeyCase{"Esc",                 SDLK_ESCAPE,    kNone,                 key::Esc},
  KeyCase{"Enter",               SDLK_RETURN,    kNone,                 key::Enter},
  KeyCase{"KeypadEnter",         SDLK_KP_ENTER,  kNone,                 key::Enter},
  KeyCase{"Tab",                 SDLK_TAB,       kNone,                 key::Tab},
  KeyCase{"Backspace",           SDLK_BACKSPACE, kNone,                 key::Backspace},
  KeyCase{"CtrlA",               SDLK_a,         KMOD_LCTRL,            Char(1)},
  KeyCase{"CtrlC",               SDLK_c,         KMOD_RCTRL,            Char(3)},
  KeyCase{"CtrlShiftZ",          SDLK_z,         kCtrlShift,            Char(26)},
  KeyCase{"CtrlM",               SDLK_m,         KMOD_LCTRL,            key::Enter},
  KeyCase{"CtrlBreak",           SDLK_PAUSE,     KMOD_LCTRL,            std::nullopt},
  KeyCase{"Pause",               SDLK_PAUSE,     kNone,                 std::nullopt},
  KeyCase{"Cancel",              SDLK_CANCEL,    kNone,                 std::nullopt},
  KeyCase{"CtrlRightIsNotRight", SDLK_RIGHT,     KMOD_LCTRL,            Scan(0x74)},
  KeyCase{"AltRightIsNotRight",  SDLK_RIGHT,     KMOD_LALT,             Scan(0x9D)},
  KeyCase{"ShiftRight",          SDLK_RIGHT,     KMOD_RSHIFT,           key::Right},
  KeyCase{"AltGrIsNoAlt",        SDLK_RIGHT,     KMOD_RALT,             key::Right},
  KeyCase{"AltBeforeCtrl",       SDLK_a,         kCtrlAlt,              Scan(0x1E)},
  KeyCase{"LetterIsTypedText",   SDLK_m,         kNone,                 std::nullopt},
  KeyCase{"CapitalIsTypedText",  SDLK_m,         KMOD_LSHIFT,           std::nullopt},
  KeyCase{"DigitIsTypedText",    SDLK_1,         kNone,                 std::nullopt},
  KeyCase{"SpaceIsTypedText",    SDLK_SPACE,     kNone,                 std::nullopt}),
  testing_support::CaseName());
// clang-format on

struct HotkeyCase {
  const char* name;
  SDL_Keycode key;
  std::uint16_t modifiers;
  // No value means an ordinary key: Enter with Ctrl and F5 with Shift are near misses that must
  // not trigger anything.
  std::optional<Hotkey> expected;
};

std::ostream& operator<<(std::ostream& out, const HotkeyCase& c) {
  return out << c.name;
}

class HotkeyForTest : public testing::TestWithParam<HotkeyCase> {};

TEST_P(HotkeyForTest, NamesTheHotkey) {
  const HotkeyCase& c = GetParam();
  // The optionals are compared whole, so a hotkey reported where none is due fails just as a wrong
  // one does.
  EXPECT_EQ(window::HotkeyFor(c.key, c.modifiers), c.expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Hotkeys, HotkeyForTest, testing::Values(
  HotkeyCase{"AltEnter",        SDLK_RETURN,   KMOD_LALT,   Hotkey::ToggleFullscreen},
  HotkeyCase{"RightAltEnter",   SDLK_RETURN,   KMOD_RALT,   Hotkey::ToggleFullscreen},
  HotkeyCase{"AltKeypadEnter",  SDLK_KP_ENTER, KMOD_LALT,   Hotkey::ToggleFullscreen},
  HotkeyCase{"CtrlF5",          SDLK_F5,       KMOD_RCTRL,  Hotkey::Screenshot},
  HotkeyCase{"Enter",           SDLK_RETURN,   KMOD_NONE,   std::nullopt},
  HotkeyCase{"CtrlEnter",       SDLK_RETURN,   KMOD_LCTRL,  std::nullopt},
  HotkeyCase{"F5",              SDLK_F5,       KMOD_NONE,   std::nullopt},
  HotkeyCase{"ShiftF5",         SDLK_F5,       KMOD_LSHIFT, std::nullopt}),
  testing_support::CaseName());
// clang-format on

// One window event: a key press or the text it typed.
struct Press {
  // The key as the layout names it, which need not match the character typed: one sequence presses
  // q, receives the text "a" and expects "a".
  SDL_Keycode key;
  std::uint16_t modifiers;
};
using Event = std::variant<Press, std::string>;

Event Down(SDL_Keycode key, std::uint16_t modifiers = KMOD_NONE) {
  return Press{key, modifiers};
}
// The text may hold several characters, or one of several bytes: "\xc3\xa9" is a single accented
// letter in UTF-8, and nothing of it is to be delivered.
Event Typed(const char* text) {
  return std::string(text);
}

struct SequenceCase {
  const char* name;
  // Order matters, since what becomes of a text can depend on the press before it: "1" after
  // Ctrl+1 is dropped, while "ok" with no press before it is delivered.
  std::vector<Event> events;
  std::vector<KeyText> delivered;  // what reaches the keyboard buffer, in order
  // Kept in a list of its own, so a case doesn't check how hotkeys and keys interleave.
  std::vector<Hotkey> hotkeys;
};

std::ostream& operator<<(std::ostream& out, const SequenceCase& c) {
  return out << c.name;
}

class KeyTranslatorTest : public testing::TestWithParam<SequenceCase> {};

TEST_P(KeyTranslatorTest, DeliversEachKeyOnce) {
  const SequenceCase& c = GetParam();
  // A new translator for each case, kept through all its events, so that a press can affect the
  // text after it but not the next case.
  window::KeyTranslator translator;
  std::vector<std::string> delivered;
  std::vector<Hotkey> hotkeys;
  for (const Event& event : c.events) {
    if (const Press* press = std::get_if<Press>(&event)) {
      const window::KeyPress result = translator.KeyDown(press->key, press->modifiers);
      // Key and hotkey are checked independently: if Alt+Enter gave a key text besides its hotkey,
      // the extra entry would fail the case.
      if (result.key) delivered.push_back(Describe(result.key));
      if (result.hotkey) hotkeys.push_back(*result.hotkey);
    } else {
      // One text event can deliver several key texts: "ok" is expected as "o" and then "k", two
      // entries.
      for (const KeyText& text : translator.TextInput(std::get<std::string>(event)))
        delivered.push_back(Describe(text));
    }
  }
  std::vector<std::string> expected;
  for (const KeyText& text : c.delivered) expected.push_back(Describe(text));
  // Comparing whole lists checks number and order too: Ctrl+C followed by the text "c" must leave
  // one entry, "\x03", and a second one for the letter would fail.
  EXPECT_EQ(delivered, expected);
  EXPECT_EQ(hotkeys, c.hotkeys);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Sequences, KeyTranslatorTest, testing::Values(
  SequenceCase{"LetterAsTyped",      {Down(SDLK_q), Typed("q")},                 {"q"}, {}},
  SequenceCase{"CapitalAsTyped",     {Down(SDLK_m, KMOD_LSHIFT), Typed("M")},    {"M"}, {}},
  SequenceCase{"OtherLayoutAsTyped", {Down(SDLK_q), Typed("a")},                 {"a"}, {}},
  SequenceCase{"AltGrText",          {Down(SDLK_q, KMOD_RALT), Typed("@")},      {"@"}, {}},
  SequenceCase{"KeypadDigit",        {Down(SDLK_KP_4, KMOD_NUM), Typed("4")},    {"4"}, {}},
  SequenceCase{"CtrlCOnce",          {Down(SDLK_c, KMOD_LCTRL), Typed("c")},     {Char(3)}, {}},
  SequenceCase{"CtrlDigitDropped",   {Down(SDLK_1, KMOD_LCTRL), Typed("1")},     {}, {}},
  SequenceCase{"AltLetterOnce",      {Down(SDLK_a, KMOD_LALT), Typed("a")},      {Scan(0x1E)}, {}},
  SequenceCase{"EnterOnce",          {Down(SDLK_RETURN), Typed("\r")},           {key::Enter}, {}},
  SequenceCase{"NonAsciiDropped",    {Down(SDLK_e), Typed("\xc3\xa9")},          {}, {}},
  SequenceCase{"CommittedText",      {Typed("ok")},                              {"o", "k"}, {}},
  SequenceCase{"RepeatedRight",      {Down(SDLK_RIGHT), Down(SDLK_RIGHT)},       {key::Right, key::Right}, {}},
  SequenceCase{"TextAfterCursorKey", {Down(SDLK_RIGHT), Down(SDLK_x), Typed("x")}, {key::Right, "x"}, {}},
  SequenceCase{"AltEnterIsNoKey",    {Down(SDLK_RETURN, KMOD_LALT), Typed("\r")}, {}, {Hotkey::ToggleFullscreen}},
  SequenceCase{"CtrlF5IsNoKey",      {Down(SDLK_F5, KMOD_LCTRL)},                {}, {Hotkey::Screenshot}}),
  testing_support::CaseName());
// clang-format on

}  // namespace
