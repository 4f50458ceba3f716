// The PC's enhanced keyboard as its BIOS reports it: for each key, the text it gives plain,
// with Shift, with Ctrl and with Alt. Written once for the key texts the program reads, the
// window's key map, the terminal's decoder and the page's key table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pc {

// A key's text as a code: kNoText, one character (Char), or NUL followed by a scan code
// (Scan).
using KeyCode = std::uint16_t;
// With neither flag bit set, this value fails both IsChar and IsScan. It stays distinct from
// Char(0), which is 0x100, so a real NUL character could still be told from no text at all.
inline constexpr KeyCode kNoText = 0;
// Bit 8 marks a character and the low byte holds it, so Char('a') is 0x161. The code must lie in
// 0..255: a larger or negative value would spill into the flag bits and could pass for a scan code
// as well.
constexpr KeyCode Char(int code) {
  return static_cast<KeyCode>(0x100 | code);
}
// Bit 9 marks a scan code, so Scan(0x3B) is 0x23B. The leading NUL is not stored, only implied by
// the flag: code that turns a KeyCode into text has to put it in front of the byte.
constexpr KeyCode Scan(int code) {
  return static_cast<KeyCode>(0x200 | code);
}
constexpr bool IsChar(KeyCode code) {
  return (code & 0x100) != 0;
}
constexpr bool IsScan(KeyCode code) {
  return (code & 0x200) != 0;
}
// Strips the flags, so ask IsChar or IsScan first: Char(27) and Scan(27) give the same byte, and
// kNoText gives 0. Where char is signed, scan codes from 0x80 up, such as F11's 0x85, come out
// negative; go through unsigned char before widening or comparing them.
constexpr char CodeByte(KeyCode code) {
  return static_cast<char>(code & 0xFF);
}

// clang-format off
enum class Key : std::uint8_t {
  // Each enumerator's value is the index of its row in kKeyboard, so a key inserted here needs its
  // row inserted at the same place there.
  Esc, Enter, KeypadEnter, Tab, Backspace, Space,
  // These twelve must stay consecutive and ascending, because FunctionKey counts on from F1.
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Ins, Del, Home, End, PgUp, PgDn, Up, Down, Left, Right,
  // LetterKey counts on from A, so the letters must stay together in alphabetical order.
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  LeftBracket, Backslash, RightBracket,
};
// clang-format on

// The order of a row's columns.
enum class Modifier : std::uint8_t { None, Shift, Ctrl, Alt };

struct KeyRow {
  // Repeats the row's own position, which lets the assertion at the end of the file compare the
  // two.
  Key key;
  std::string_view name;         // as the page's generated table and the tests name it
  // One modifier at a time: there is no column for combinations such as Ctrl with Shift. An entry
  // left out of an initialiser becomes 0, which is kNoText.
  std::array<KeyCode, 4> codes;  // by Modifier
};

// clang-format off
inline constexpr KeyRow kKeyboard[] = {
  // key                 name           plain       shift       ctrl        alt
  {Key::Esc,          "Esc",         {Char(27),   Char(27),   Char(27),   Scan(0x01)}},
  {Key::Enter,        "Enter",       {Char(13),   Char(13),   Char(10),   Scan(0x1C)}},
  {Key::KeypadEnter,  "KeypadEnter", {Char(13),   Char(13),   Char(10),   Scan(0xA6)}},
  {Key::Tab,          "Tab",         {Char(9),    Scan(0x0F), Scan(0x94), Scan(0xA5)}},
  {Key::Backspace,    "Backspace",   {Char(8),    Char(8),    Char(127),  Scan(0x0E)}},
  {Key::Space,        "Space",       {Char(32),   Char(32),   Char(32),   Char(32)}},

  {Key::F1,           "F1",          {Scan(0x3B), Scan(0x54), Scan(0x5E), Scan(0x68)}},
  {Key::F2,           "F2",          {Scan(0x3C), Scan(0x55), Scan(0x5F), Scan(0x69)}},
  {Key::F3,           "F3",          {Scan(0x3D), Scan(0x56), Scan(0x60), Scan(0x6A)}},
  {Key::F4,           "F4",          {Scan(0x3E), Scan(0x57), Scan(0x61), Scan(0x6B)}},
  {Key::F5,           "F5",          {Scan(0x3F), Scan(0x58), Scan(0x62), Scan(0x6C)}},
  {Key::F6,           "F6",          {Scan(0x40), Scan(0x59), Scan(0x63), Scan(0x6D)}},
  {Key::F7,           "F7",          {Scan(0x41), Scan(0x5A), Scan(0x64), Scan(0x6E)}},
  {Key::F8,           "F8",          {Scan(0x42), Scan(0x5B), Scan(0x65), Scan(0x6F)}},
  {Key::F9,           "F9",          {Scan(0x43), Scan(0x5C), Scan(0x66), Scan(0x70)}},
  {Key::F10,          "F10",         {Scan(0x44), Scan(0x5D), Scan(0x67), Scan(0x71)}},
  {Key::F11,          "F11",         {Scan(0x85), Scan(0x87), Scan(0x89), Scan(0x8B)}},
  {Key::F12,          "F12",         {Scan(0x86), Scan(0x88), Scan(0x8A), Scan(0x8C)}},

  {Key::Ins,          "Ins",         {Scan(0x52), Scan(0x52), Scan(0x92), Scan(0xA2)}},
  {Key::Del,          "Del",         {Scan(0x53), Scan(0x53), Scan(0x93), Scan(0xA3)}},
  {Key::Home,         "Home",        {Scan(0x47), Scan(0x47), Scan(0x77), Scan(0x97)}},
  {Key::End,          "End",         {Scan(0x4F), Scan(0x4F), Scan(0x75), Scan(0x9F)}},
  {Key::PgUp,         "PgUp",        {Scan(0x49), Scan(0x49), Scan(0x84), Scan(0x99)}},
  {Key::PgDn,         "PgDn",        {Scan(0x51), Scan(0x51), Scan(0x76), Scan(0xA1)}},
  {Key::Up,           "Up",          {Scan(0x48), Scan(0x48), Scan(0x8D), Scan(0x98)}},
  {Key::Down,         "Down",        {Scan(0x50), Scan(0x50), Scan(0x91), Scan(0xA0)}},
  {Key::Left,         "Left",        {Scan(0x4B), Scan(0x4B), Scan(0x73), Scan(0x9B)}},
  {Key::Right,        "Right",       {Scan(0x4D), Scan(0x4D), Scan(0x74), Scan(0x9D)}},

  {Key::A,            "A",           {Char('a'),  Char('A'),  Char(1),    Scan(0x1E)}},
  {Key::B,            "B",           {Char('b'),  Char('B'),  Char(2),    Scan(0x30)}},
  {Key::C,            "C",           {Char('c'),  Char('C'),  Char(3),    Scan(0x2E)}},
  {Key::D,            "D",           {Char('d'),  Char('D'),  Char(4),    Scan(0x20)}},
  {Key::E,            "E",           {Char('e'),  Char('E'),  Char(5),    Scan(0x12)}},
  {Key::F,            "F",           {Char('f'),  Char('F'),  Char(6),    Scan(0x21)}},
  {Key::G,            "G",           {Char('g'),  Char('G'),  Char(7),    Scan(0x22)}},
  {Key::H,            "H",           {Char('h'),  Char('H'),  Char(8),    Scan(0x23)}},
  {Key::I,            "I",           {Char('i'),  Char('I'),  Char(9),    Scan(0x17)}},
  {Key::J,            "J",           {Char('j'),  Char('J'),  Char(10),   Scan(0x24)}},
  {Key::K,            "K",           {Char('k'),  Char('K'),  Char(11),   Scan(0x25)}},
  {Key::L,            "L",           {Char('l'),  Char('L'),  Char(12),   Scan(0x26)}},
  {Key::M,            "M",           {Char('m'),  Char('M'),  Char(13),   Scan(0x32)}},
  {Key::N,            "N",           {Char('n'),  Char('N'),  Char(14),   Scan(0x31)}},
  {Key::O,            "O",           {Char('o'),  Char('O'),  Char(15),   Scan(0x18)}},
  {Key::P,            "P",           {Char('p'),  Char('P'),  Char(16),   Scan(0x19)}},
  {Key::Q,            "Q",           {Char('q'),  Char('Q'),  Char(17),   Scan(0x10)}},
  {Key::R,            "R",           {Char('r'),  Char('R'),  Char(18),   Scan(0x13)}},
  {Key::S,            "S",           {Char('s'),  Char('S'),  Char(19),   Scan(0x1F)}},
  {Key::T,            "T",           {Char('t'),  Char('T'),  Char(20),   Scan(0x14)}},
  {Key::U,            "U",           {Char('u'),  Char('U'),  Char(21),   Scan(0x16)}},
  {Key::V,            "V",           {Char('v'),  Char('V'),  Char(22),   Scan(0x2F)}},
  {Key::W,            "W",           {Char('w'),  Char('W'),  Char(23),   Scan(0x11)}},
  {Key::X,            "X",           {Char('x'),  Char('X'),  Char(24),   Scan(0x2D)}},
  {Key::Y,            "Y",           {Char('y'),  Char('Y'),  Char(25),   Scan(0x15)}},
  {Key::Z,            "Z",           {Char('z'),  Char('Z'),  Char(26),   Scan(0x2C)}},
  // Alt with the brackets and the backslash gives nothing here.
  {Key::LeftBracket,  "LeftBracket", {Char('['),  Char('{'),  Char(27),   kNoText}},
  {Key::Backslash,    "Backslash",   {Char('\\'), Char('|'),  Char(28),   kNoText}},
  {Key::RightBracket, "RightBracket",{Char(']'),  Char('}'),  Char(29),   kNoText}},
};
// clang-format on

// The table is in the order of Key, so that a key's row is found by its value.
constexpr const KeyRow& RowOf(Key key) {
  // The index is not checked, so the key must be one of the enumerators and not a number cast from
  // elsewhere.
  return kKeyboard[static_cast<std::size_t>(key)];
}
// Picks the row by key and the column by modifier: CodeOf(Key::F1, Modifier::Shift) takes row 6,
// column 1, and gives Scan(0x54). The result may be kNoText, as for Alt with a bracket.
constexpr KeyCode CodeOf(Key key, Modifier modifier = Modifier::None) {
  return RowOf(key).codes[static_cast<std::size_t>(modifier)];
}
// The letter key of 'a'..'z' or 'A'..'Z'.
constexpr Key LetterKey(char letter) {
  // In ASCII the small letters follow the capitals, so one comparison tells the cases apart: 'c'
  // and 'C' both give 2. Other characters are not refused: '0' gives -17 and would end up at F6,
  // so the caller must have checked for a letter.
  const int index = letter >= 'a' ? letter - 'a' : letter - 'A';
  return static_cast<Key>(static_cast<int>(Key::A) + index);
}
// F1..F12.
constexpr Key FunctionKey(int number) {
  // Numbers start at 1, hence the subtraction: 12 gives 6 + 12 - 1 = 17, which is F12. Outside
  // 1..12 a neighbouring key comes back, Space for 0 and Ins for 13.
  return static_cast<Key>(static_cast<int>(Key::F1) + number - 1);
}

// Runs at compile time, so two swapped rows stop the build instead of quietly giving one key
// another's codes. It looks only at rows that exist: an enumerator added after the last one
// without a row would still pass.
static_assert([] {
  for (std::size_t i = 0; i < std::size(kKeyboard); ++i)
    if (static_cast<std::size_t>(kKeyboard[i].key) != i) return false;
  return true;
}());

}  // namespace pc
