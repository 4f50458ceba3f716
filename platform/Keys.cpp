// Key texts and the keyboard buffer.
#include "platform/Keys.h"

namespace platform {

KeyText key::Function(int number) {
  if (number < 1 || number > 12) return {};
  return TextOf(pc::FunctionKey(number));
}

bool KeyBuffer::Push(const KeyText& key) {
  if (count_ == kCapacity) return false;
  // With head_ 13 and 4 keys waiting, the new key goes to slot (13 + 4) % 15 = 2.
  slots_[(head_ + count_) % kCapacity] = key;
  ++count_;
  return true;
}

KeyText KeyBuffer::Pop() {
  if (count_ == 0) return {};
  // The moved-from slot is overwritten before it is read again.
  KeyText key = std::move(slots_[head_]);
  head_ = (head_ + 1) % kCapacity;
  --count_;
  return key;
}

}  // namespace platform
