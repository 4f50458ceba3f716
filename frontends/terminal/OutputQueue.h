// Output handed to the terminal and not yet taken by it, written without ever blocking.
#pragma once

#include <signal.h>

#include <cstddef>
#include <deque>
#include <string>

namespace terminal {

// Output handed to the terminal and not yet taken by it, in order. A picture's bytes are a
// segment of their own: one not begun can be dropped for a newer picture, and one begun
// can be given up at the end. The title stands apart: only the newest one set goes out,
// once the text before the next picture is out (a title pushed first, say), so that it never
// stands between two pictures and keeps the older from giving way.
class OutputQueue {
 public:
  // Writes to `fd`, which is non-blocking. `backlog` is set from the first picture added until
  // DropPictures: a signal handler reads it to know the terminal may still be reading one.
  OutputQueue(int fd, volatile sig_atomic_t& backlog) : fd_(fd), backlog_(backlog) {}

  bool Empty() const { return segments_.empty() && title_.empty(); }

  // Empty: no title to set after all.
  void SetTitle(std::string bytes) { title_ = std::move(bytes); }

  void Add(std::string bytes, bool picture);

  // Takes back the newest segment when it is a picture the terminal has not begun; its size.
  std::size_t DropUnbegunPicture();
  bool EndsWithUnbegunPicture() const;

  // Gives up every picture not yet written. True when pictures went out that the terminal
  // may still be reading: the caller throws away what it has not read (tcflush), and the
  // String Terminator put first ends a picture cut short.
  bool DropPictures();

  // Writes what the terminal takes now. False when it has gone (the queue is emptied).
  bool Drain();

 private:
  struct Segment {
    std::string bytes;
    bool picture;
    std::size_t sent;
  };
  int fd_;
  volatile sig_atomic_t& backlog_;
  std::deque<Segment> segments_;
  std::string title_;
};

}  // namespace terminal
