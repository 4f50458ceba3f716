// The escape-sequence decoder: bytes as terminals send them, in one read or split, in and
// PC key texts out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontends/terminal/KeyDecoder.h"
#include "platform/Keys.h"
#include "tests/support/TestSupport.h"

namespace {

using platform::ExtendedKey;
using platform::KeyText;
using terminal::KeyDecoder;
namespace key = platform::key;

// One row of the table: the bytes go through a fresh decoder for each way of cutting them, and the
// keys are compared whole and in order, so an empty list means that the bytes must give no key at
// all.
struct DecodeCase {
  std::string name;
  std::string bytes;
  std::vector<KeyText> keys;  // after the Esc timeout, if one is held at the end
};
// GoogleTest prints a parameter through this operator, so a failure shows the name and not raw
// escape bytes. It finds the operator by argument-dependent lookup, which is why it stands in the
// type's own namespace.
std::ostream& operator<<(std::ostream& os, const DecodeCase& c) {
  return os << c.name;
}

KeyText Char(int code) {
  return KeyText(1, static_cast<char>(code));
}

// A hex escape takes in every hex digit after it, so a byte followed by a letter from a to f or a
// digit needs the literal split in two. A zero byte would end the string early. Near twins are
// kept apart on purpose: ESC [1;5R is a key, while ESC [12;1R is a reply and gives none.
const DecodeCase kCases[] = {
    {"Letters", "aM7", {"a", "M", "7"}},
    {"CtrlCIsAKey", "\x03", {Char(3)}},
    {"CtrlLetters", "\x01\x1a", {Char(1), Char(26)}},
    {"EnterTabBackspace", "\r\t\x7f", {key::Enter, key::Tab, key::Backspace}},
    {"CursorNormalMode", "\x1b[A\x1b[B\x1b[C\x1b[D", {key::Up, key::Down, key::Right, key::Left}},
    {"CursorApplicationMode",
     "\x1bOA\x1bOB\x1bOC\x1bOD",
     {key::Up, key::Down, key::Right, key::Left}},
    {"HomeEndXterm", "\x1b[H\x1b[F", {key::Home, key::End}},
    {"HomeEndApplication", "\x1bOH\x1bOF", {key::Home, key::End}},
    {"HomeEndVt220", "\x1b[1~\x1b[4~", {key::Home, key::End}},
    {"HomeEndRxvt", "\x1b[7~\x1b[8~", {key::Home, key::End}},
    {"EditingKeys", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {key::Ins, key::Del, key::PgUp, key::PgDn}},
    {"F1ToF4",
     "\x1bOP\x1bOQ\x1bOR\x1bOS",
     {key::Function(1), key::Function(2), key::Function(3), key::Function(4)}},
    {"F1ToF4Vt220", "\x1b[11~\x1b[14~", {key::Function(1), key::Function(4)}},
    {"F1LinuxConsole", "\x1b[[A\x1b[[E", {key::Function(1), key::Function(5)}},
    {"F5ToF12",
     "\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24~",
     {key::Function(5), key::Function(6), key::Function(10), key::Function(11), key::Function(12)}},
    {"CtrlRight", "\x1b[1;5C", {ExtendedKey('t')}},
    {"CtrlLeftHomeEnd",
     "\x1b[1;5D\x1b[1;5H\x1b[1;5F",
     {ExtendedKey('s'), ExtendedKey('w'), ExtendedKey('u')}},
    {"ShiftRightIsRight", "\x1b[1;2C", {key::Right}},
    {"AltUp", "\x1b[1;3A", {ExtendedKey('\x98')}},
    {"CtrlPgUpDel", "\x1b[5;5~\x1b[3;5~", {ExtendedKey('\x84'), ExtendedKey('\x93')}},
    {"ShiftF1CtrlF12", "\x1b[1;2P\x1b[24;5~", {ExtendedKey('T'), ExtendedKey('\x8a')}},
    {"CtrlF3NotACursorReport", "\x1b[1;5R", {ExtendedKey('`')}},
    {"ShiftTab", "\x1b[Z", {ExtendedKey('\x0f')}},
    {"AltLetter", "\x1bx", {ExtendedKey('\x2d')}},
    {"LoneEsc", "\x1b", {key::Esc}},
    {"EscEsc", "\x1b\x1b", {key::Esc, key::Esc}},
    {"EscThenArrow", "\x1b\x1b[C", {key::Esc, key::Right}},
    {"RepliesAreNoKeys", "\x1b[12;1R\x1b[?62;4c\x1b[6;16;8t\x1b[>1;2c", {}},
    {"UnknownSequenceDropped", "\x1b[200~x", {"x"}},
    {"Utf8Dropped", "\xc3\xa9z\xe2\x82\xac", {"z"}},
    {"UnfinishedCsiAfterTimeout", "\x1b[", {key::Esc, "["}},
};

class Decode : public ::testing::TestWithParam<DecodeCase> {};

// The piece size must be above zero, or the loop never moves on. One decoder and one list serve
// all pieces, so Feed has to add to the list and not replace it.
std::vector<KeyText> DecodeInPieces(const std::string& bytes, std::size_t pieceSize) {
  KeyDecoder decoder;
  std::vector<KeyText> keys;
  for (std::size_t at = 0; at < bytes.size(); at += pieceSize)
    decoder.Feed(std::string_view(bytes).substr(at, pieceSize), keys);
  // Stands in for the timeout, with no clock involved: a lone Esc is still held here and would
  // otherwise be missing from the result.
  decoder.Expire(keys);
  return keys;
}

TEST_P(Decode, WholeAndSplitAtEveryByte) {
  const DecodeCase& c = GetParam();
  EXPECT_EQ(DecodeInPieces(c.bytes, c.bytes.size() + 1), c.keys) << "in one read";
  EXPECT_EQ(DecodeInPieces(c.bytes, 1), c.keys) << "one byte per read";
  // Both halves are never empty: the six bytes of ESC [1;5C are cut in five places, after byte 1
  // to after byte 5.
  for (std::size_t split = 1; split < c.bytes.size(); ++split) {
    KeyDecoder decoder;
    std::vector<KeyText> keys;
    // Each half is a temporary that is gone after its call, so the decoder must keep its own copy
    // of what it holds.
    decoder.Feed(c.bytes.substr(0, split), keys);
    decoder.Feed(c.bytes.substr(split), keys);
    decoder.Expire(keys);
    EXPECT_EQ(keys, c.keys) << "split at " << split;
  }
}

INSTANTIATE_TEST_SUITE_P(Sequences, Decode, ::testing::ValuesIn(kCases),
                         testing_support::CaseName());

TEST(KeyDecoder, HoldsAnEscUntilTheTimeoutOrTheRestComes) {
  KeyDecoder decoder;
  std::vector<KeyText> keys;
  decoder.Feed("\x1b", keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(decoder.Holding());
  // ESC [ could still turn out to be a lone Esc and a bracket, as in UnfinishedCsiAfterTimeout, so
  // neither may be given out yet.
  decoder.Feed("[", keys);
  EXPECT_TRUE(decoder.Holding());
  decoder.Feed("C", keys);
  // The whole list is compared, which also shows that no Esc or bracket slipped out before the
  // arrow.
  EXPECT_EQ(keys, std::vector<KeyText>{key::Right});
  EXPECT_FALSE(decoder.Holding());
}

}  // namespace
