#pragma once
// A real terminal for tests: a private tmux server runs one command in a
// detached window of a chosen size, keys are typed with send-keys and the
// screen is read back with capture-pane. The command runs under sh, which
// leaves beside it the terminal modes before and after, its exit status, its
// standard error and its process id. The window stays open after the command
// ends, showing what it left on the screen, until the object goes.
//
//   outside::TmuxTerminal terminal;
//   if (!terminal.available()) GTEST_SKIP() << "tmux is not installed";
//   terminal.start({program, image}, 80, 25);
//   terminal.wait_for_text("MAIN MENU");
//   terminal.send_keys("x");
//   ASSERT_TRUE(terminal.wait_for_end());
//   EXPECT_EQ(terminal.exit_status(), 0);

#include <functional>
#include <string>
#include <vector>

#include "support/outside_tools.h"

namespace outside {

class TmuxTerminal {
 public:
  TmuxTerminal();
  ~TmuxTerminal();  // ends the tmux server
  TmuxTerminal(const TmuxTerminal&) = delete;
  TmuxTerminal& operator=(const TmuxTerminal&) = delete;

  bool available() const;
  // Runs argv (each argument quoted for sh) in a window of columns x rows,
  // with LANG=C.UTF-8 and the extra environment.
  void start(const std::vector<std::string>& argv, int columns, int rows,
             const std::vector<EnvironmentVariable>& extra_environment = {});

  std::string screen();
  // The screen with the escape sequences tmux keeps for attributes, and the
  // line-drawing set's cells between SO and SI.
  std::string screen_with_escapes();
  // send-keys arguments as tmux takes them ("C-c", "Escape", "x").
  void send_keys(const std::string& keys);
  // The characters as they are, none taken for a key name.
  void send_literal(const std::string& characters);
  void resize(int columns, int rows);
  // tmux's display -p with that format.
  std::string display(const std::string& format);

  // Each waits up to ten seconds and returns what it saw last.
  std::string wait_for_screen(const std::function<bool(const std::string&)>& shows);
  std::string wait_for_text(const std::string& wanted);
  std::string wait_for_display(const std::string& format, const std::string& wanted);
  // True when the command ended within ten seconds.
  bool wait_for_end();

  // The command's process id (0 before it started), exit status (-1 before
  // it ended), standard error, and the terminal modes (stty -g) before and
  // after it ran.
  int pid() const;
  int exit_status() const;
  std::string stderr_text() const;
  std::string modes_before() const;
  std::string modes_after() const;
  // The folder beside the command, for files of a test's own.
  const TempDir& folder() const { return folder_; }

 private:
  std::string tmux(const std::string& arguments);

  TempDir folder_;
  std::string socket_;
};

}  // namespace outside
