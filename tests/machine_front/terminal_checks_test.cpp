// The terminal checks made before the screen is touched, and the
// window-size request a small terminal gets.

#include "machine/front/terminal_checks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace machine::front {
namespace {

// TERM set (or unset) for one test, put back after it.
class TermVariable {
 public:
  // Copies the old value into a string of its own, because the pointer from getenv may no longer
  // hold it once setenv or unsetenv has changed the variable.
  explicit TermVariable(const char* value) {
    if (const char* old = std::getenv("TERM")) old_ = old;
    if (value == nullptr) {
      unsetenv("TERM");
    } else {
      setenv("TERM", value, 1);
    }
  }
  // Runs even when a failed ASSERT leaves the test early, so a changed TERM does not reach later
  // tests in the process.
  ~TermVariable() {
    if (old_) {
      setenv("TERM", old_->c_str(), 1);
    } else {
      unsetenv("TERM");
    }
  }

 private:
  // Empty when TERM was unset, which differs from a TERM set to the empty string: the first is
  // unset again, the second is set back to "".
  std::optional<std::string> old_;
};

TEST(TerminalChecks, TermMustNameATerminalThatMovesItsCursor) {
  const struct {
    const char* term;
    const char* refusal;  // null: taken
  } cases[] = {
      {nullptr, "TERM is not set"},
      {"", "TERM is not set"},
      {"dumb", "the terminal TERM=dumb cannot move its cursor"},
      {"no-such-terminal", "unknown terminal type TERM=no-such-terminal"},
      {"xterm", nullptr},
  };
  for (const auto& check : cases) {
    SCOPED_TRACE(check.term == nullptr ? "(unset)" : check.term);
    TermVariable term(check.term);
    const std::optional<std::string> refused = check_terminal_type();
    if (check.refusal == nullptr) {
      // The streamed text is evaluated only when the expectation fails, so *refused is read only
      // when it holds a value.
      EXPECT_FALSE(refused.has_value()) << *refused;
      continue;
    }
    ASSERT_TRUE(refused.has_value());
    EXPECT_TRUE(refused->starts_with(check.refusal)) << *refused;
    EXPECT_EQ(refused->find('\n'), std::string::npos);
  }
}

// Reads until read returns 0 or less. On an empty non-blocking pipe whose write end is open that
// is -1, so the text gathered so far comes back, possibly empty.
std::string drain(int descriptor) {
  std::string text;
  char buffer[64];
  ssize_t count = 0;
  while ((count = read(descriptor, buffer, sizeof buffer)) > 0) text.append(buffer, count);
  return text;
}

TEST(TerminalChecks, SmallTerminalIsAskedToGrowAndGetsItsSizeBack) {
  // Each dimension asked for is the larger of the present and the needed one: 30 x 70 against 25 x
  // 80 asks for 30;80, and 30;70 is put back. A terminal already large enough gets nothing either
  // time.
  const struct {
    int rows, columns;
    std::string asked, put_back;
  } cases[] = {
      {24, 80, "\x1b[8;25;80t", "\x1b[8;24;80t"},
      {30, 70, "\x1b[8;30;80t", "\x1b[8;30;70t"},
      {20, 132, "\x1b[8;25;132t", "\x1b[8;20;132t"},
      {25, 80, "", ""},
      {50, 200, "", ""},
  };
  for (const auto& size : cases) {
    SCOPED_TRACE(std::to_string(size.rows) + "x" + std::to_string(size.columns));
    int pipe_ends[2];
    // Without O_NONBLOCK, drain would wait for ever, since this process still holds the write end
    // open.
    ASSERT_EQ(pipe2(pipe_ends, O_NONBLOCK), 0);
    WindowSizeRequest request;
    request.ask_to_grow(pipe_ends[1], size.rows, size.columns, 25, 80);
    EXPECT_EQ(drain(pipe_ends[0]), size.asked);
    request.put_back();
    request.put_back();  // once only
    EXPECT_EQ(drain(pipe_ends[0]), size.put_back);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
  }
}

}  // namespace
}  // namespace machine::front
