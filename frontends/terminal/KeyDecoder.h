// Bytes typed into a terminal, as xterm-compatible terminals send them, turned into the key
// texts of a PC keyboard. Reads may split a sequence anywhere; a lone Esc is told from the
// start of a sequence only by time, so the caller says when that time has passed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/Keys.h"

namespace terminal {

class KeyDecoder {
 public:
  // Adds bytes as read; the keys they complete are appended to `keys`.
  void Feed(std::string_view bytes, std::vector<platform::KeyText>& keys);
  // Whether bytes wait that may be the start of a sequence (an Esc on its own, so far).
  bool Holding() const { return !held_.empty(); }
  // No more bytes came in time: what is held is taken as typed (a lone Esc is Esc).
  void Expire(std::vector<platform::KeyText>& keys);

 private:
  std::string held_;
};

// The time after an Esc within which the rest of a sequence must come: long enough for a
// sequence split over a slow SSH link, short enough that Esc still feels immediate.
inline constexpr int kEscapeMilliseconds = 100;

}  // namespace terminal
