#include "machine/front/watched_input.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace machine::front {
namespace {

struct Pipe {
  int ends[2] = {-1, -1};
  Pipe() { EXPECT_EQ(::pipe(ends), 0); }
  ~Pipe() {
    for (int end : ends) {
      if (end >= 0) ::close(end);
    }
  }
  void write_text(const std::string& text) {
    ASSERT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void close_writer() {
    ::close(ends[1]);
    ends[1] = -1;
  }
};

TEST(WatchedInput, ReadsToTheEndWhenNoStopComes) {
  Pipe input, stop;
  const std::string text(100000, 'k');  // more than one read and more than a pipe holds
  // Written from a child so that the pipe's buffer cannot fill up.
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    input.write_text(text);
    ::_exit(0);
  }
  input.close_writer();
  const WatchedRead read = read_until_end_or_stop(input.ends[0], stop.ends[0]);
  int status = 0;
  ::waitpid(writer, &status, 0);
  EXPECT_FALSE(read.stopped);
  EXPECT_EQ(read.error, 0);
  EXPECT_EQ(read.text, text);
}

TEST(WatchedInput, StopsWhileTheWriterStillHoldsThePipe) {
  Pipe input, stop;
  input.write_text("abc");
  stop.write_text("!");
  const WatchedRead read = read_until_end_or_stop(input.ends[0], stop.ends[0]);
  EXPECT_TRUE(read.stopped);
  // What the stop descriptor holds is left for its owner.
  char left = 0;
  EXPECT_EQ(::read(stop.ends[0], &left, 1), 1);
  EXPECT_EQ(left, '!');
}

TEST(WatchedInput, WithoutAStopDescriptorReadsAsAPlainRead) {
  Pipe input;
  input.write_text("{Esc}x");
  input.close_writer();
  const WatchedRead read = read_until_end_or_stop(input.ends[0], -1);
  EXPECT_FALSE(read.stopped);
  EXPECT_EQ(read.text, "{Esc}x");
}

}  // namespace
}  // namespace machine::front
