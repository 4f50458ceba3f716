// The output queue against a pipe whose room is chosen: what goes out, in which order, and
// what gives way when the reader is slow.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "frontends/terminal/OutputQueue.h"

namespace {

using terminal::OutputQueue;

// A non-blocking pipe of one page of room; the test reads what the queue wrote.
class Pipe {
 public:
  Pipe() {
    int ends[2];
    EXPECT_EQ(pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
    read_ = ends[0], write_ = ends[1];
    room_ = fcntl(write_, F_SETPIPE_SZ, 4096);
    EXPECT_GT(room_, 0);
  }
  ~Pipe() {
    if (read_ >= 0) close(read_);
    close(write_);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  int WriteEnd() const { return write_; }
  std::size_t Room() const { return static_cast<std::size_t>(room_); }
  std::string ReadAll() {
    std::string bytes;
    char buffer[4096];
    for (ssize_t n; (n = read(read_, buffer, sizeof buffer)) > 0;)
      bytes.append(buffer, static_cast<std::size_t>(n));
    return bytes;
  }
  // Fills what room is left, so that the next write finds none.
  void Fill() {
    const std::string filler(Room(), '.');
    while (write(write_, filler.data(), filler.size()) > 0) {
    }
  }
  void CloseReadEnd() {
    close(read_);
    read_ = -1;
  }

 private:
  int read_ = -1, write_ = -1, room_ = 0;
};

class OutputQueueOnAPipe : public ::testing::Test {
 protected:
  // What the queue writes until it is empty, read as a slow terminal reads: a pipe's room at
  // a time.
  std::string Drained() {
    std::string read;
    while (!queue.Empty()) {
      read += pipe.ReadAll();
      EXPECT_TRUE(queue.Drain());
    }
    return read + pipe.ReadAll();
  }

  Pipe pipe;
  volatile sig_atomic_t backlog = 0;
  OutputQueue queue{pipe.WriteEnd(), backlog};
};

TEST_F(OutputQueueOnAPipe, WritesTextAndPicturesInOrderAndSetsTheBacklog) {
  queue.Add("a", false);
  EXPECT_EQ(backlog, 0);
  queue.Add("<picture>", true);
  EXPECT_EQ(backlog, 1);
  queue.Add("b", false);
  queue.Add("c", false);
  queue.Add("", true);  // nothing to send is no segment
  ASSERT_TRUE(queue.Drain());
  EXPECT_TRUE(queue.Empty());
  EXPECT_EQ(pipe.ReadAll(), "a<picture>bc");
}

TEST_F(OutputQueueOnAPipe, APictureNotBegunGivesWayToANewerOne) {
  pipe.Fill();
  queue.Add("text", false);
  queue.Add("<old>", true);
  ASSERT_TRUE(queue.Drain());  // no room: nothing goes
  ASSERT_TRUE(queue.EndsWithUnbegunPicture());
  EXPECT_EQ(queue.DropUnbegunPicture(), 5u);
  EXPECT_FALSE(queue.EndsWithUnbegunPicture());
  EXPECT_EQ(queue.DropUnbegunPicture(), 0u);  // the text is not a picture
  queue.Add("<new>", true);
  pipe.ReadAll();
  ASSERT_TRUE(queue.Drain());
  EXPECT_EQ(pipe.ReadAll(), "text<new>");
}

TEST_F(OutputQueueOnAPipe, APictureBegunIsNotTakenBack) {
  const std::string picture(pipe.Room() * 2, 'p');
  queue.Add(picture, true);
  ASSERT_TRUE(queue.Drain());  // as much as there is room for
  EXPECT_FALSE(queue.Empty());
  EXPECT_FALSE(queue.EndsWithUnbegunPicture());
  EXPECT_EQ(queue.DropUnbegunPicture(), 0u);
  const std::string read = Drained();
  EXPECT_EQ(read, picture);
}

TEST_F(OutputQueueOnAPipe, OnlyTheNewestTitleGoesAndNeverInsideAPicture) {
  const std::string first(pipe.Room() + 10, '1');
  queue.Add(first, true);
  ASSERT_TRUE(queue.Drain());  // the first picture begun, not finished
  queue.SetTitle("<old title>");
  queue.SetTitle("<title>");
  queue.Add("<second>", true);
  const std::string read = Drained();
  EXPECT_EQ(read, first + "<title><second>");

  queue.SetTitle("<dropped>");
  queue.SetTitle({});  // no title after all
  EXPECT_TRUE(queue.Empty());
  queue.Add("x", false);
  ASSERT_TRUE(queue.Drain());
  EXPECT_EQ(pipe.ReadAll(), "x");
}

TEST_F(OutputQueueOnAPipe, GivingUpPicturesEndsOneCutShortAndKeepsTheText) {
  queue.Add("before", false);
  EXPECT_FALSE(queue.DropPictures());  // none went out: nothing to end
  ASSERT_TRUE(queue.Drain());
  EXPECT_EQ(pipe.ReadAll(), "before");

  pipe.Fill();
  queue.Add("<picture>", true);
  queue.Add("after", false);
  ASSERT_TRUE(queue.Drain());
  EXPECT_TRUE(queue.DropPictures());
  EXPECT_EQ(backlog, 0);
  pipe.ReadAll();
  ASSERT_TRUE(queue.Drain());
  EXPECT_EQ(pipe.ReadAll(), "\x1b\\after");
}

TEST(OutputQueue, SaysWhenTheReaderHasGone) {
  struct sigaction ignore {
  }, saved{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &saved), 0);
  {
    Pipe pipe;
    volatile sig_atomic_t backlog = 0;
    OutputQueue queue(pipe.WriteEnd(), backlog);
    pipe.CloseReadEnd();
    queue.Add("lost", false);
    EXPECT_FALSE(queue.Drain());
    EXPECT_TRUE(queue.Empty());
  }
  sigaction(SIGPIPE, &saved, nullptr);
}

}  // namespace
