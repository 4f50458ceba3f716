/*
 * Bytes enter at the back in Add and leave from the front in Drain, which stops when the
 * descriptor is full and must then be called again for the rest.
 */
#include "frontends/terminal/OutputQueue.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "frontends/terminal/Escapes.h"

namespace terminal {

void OutputQueue::Add(std::string bytes, bool picture) {
  if (bytes.empty()) return;
  // Text may join a segment already partly written, since `sent` counts from its start.
  if (!picture && !segments_.empty() && !segments_.back().picture)
    segments_.back().bytes += bytes;
  else
    segments_.push_back({std::move(bytes), picture, 0});
  if (picture) backlog_ = 1;
}

std::size_t OutputQueue::DropUnbegunPicture() {
  if (!EndsWithUnbegunPicture()) return 0;
  const std::size_t size = segments_.back().bytes.size();
  segments_.pop_back();
  return size;
}

bool OutputQueue::EndsWithUnbegunPicture() const {
  return !segments_.empty() && segments_.back().picture && segments_.back().sent == 0;
}

bool OutputQueue::DropPictures() {
  std::erase_if(segments_, [](const Segment& segment) { return segment.picture; });
  // Still set after the last picture segment drained, as its bytes may wait in the kernel.
  const bool out = backlog_;
  if (out) segments_.push_front({kEndString, false, 0});
  backlog_ = 0;
  return out;
}

bool OutputQueue::Drain() {
  for (;;) {
    if (!title_.empty() &&
        (segments_.empty() || (segments_.front().picture && segments_.front().sent == 0))) {
      segments_.push_front({std::move(title_), false, 0});
      // A moved-from string has unspecified contents, and the test above relies on it being empty.
      title_.clear();
    }
    if (segments_.empty()) break;
    Segment& head = segments_.front();
    const ssize_t n = write(fd_, head.bytes.data() + head.sent, head.bytes.size() - head.sent);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    if (n <= 0) {
      segments_.clear();
      return false;
    }
    // After 4096 of 5000 bytes, the next write offers the remaining 904.
    head.sent += static_cast<std::size_t>(n);
    if (head.sent == head.bytes.size()) segments_.pop_front();
  }
  return true;
}

}  // namespace terminal
