/*
 * Drives a terminal program by running one tmux command line per action through popen. start
 * creates the session named run, which the key, capture and display calls then address, so it has
 * to come first. The waiting calls poll: they ask tmux again until the answer fits or the attempts
 * run out, and return the last answer either way, so the caller must still check it.
 */
#include "support/tmux_session.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace tmux {
namespace {

// 200 attempts with 50 ms between them make ten seconds of sleep; the time taken by the tmux calls
// comes on top.
constexpr int WAIT_ATTEMPTS = 200;
constexpr std::chrono::milliseconds WAIT_STEP{50};
constexpr const char* WINDOW = "-t run";

// The text in single quotes for sh.
std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      // A quote cannot be escaped inside single quotes, so the string is closed, an escaped quote
      // added and a new string opened: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace

bool available() {
  return std::system("command -v tmux >/dev/null 2>&1") == 0;
}

// Each session has a server of its own: one that is still shutting down must
// not take the next session's commands.
Session::Session(const std::string& name) {
  static int sessions_started = 0;
  // The process ID separates test processes running side by side, and the counter separates
  // sessions within one process, even those given the same name.
  socket_ = name + "_" + std::to_string(::getpid()) + "_" + std::to_string(++sessions_started);
}

Session::~Session() {
  run("kill-server");
}

std::string Session::run(const std::string& arguments) {
  // -f /dev/null keeps the user's tmux configuration out. Error messages are dropped, so a failed
  // command usually shows only as empty output.
  const std::string command = "tmux -L " + socket_ + " -f /dev/null " + arguments + " 2>/dev/null";
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, count);
    ::pclose(pipe);
  }
  return output;
}

void Session::start(const std::string& shell_command, int columns, int rows) {
  run("new-session -d -s run -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " " +
      shell_quoted(shell_command));
}

std::string Session::screen() {
  return run(std::string("capture-pane -p ") + WINDOW);
}

std::string Session::screen_with_escapes() {
  return run(std::string("capture-pane -p -e ") + WINDOW);
}

void Session::send_keys(const std::string& keys) {
  // keys is left unquoted so that the shell splits "KP8 Escape" into two key names; text with
  // shell characters belongs in send_literal.
  run(std::string("send-keys ") + WINDOW + " " + keys);
}

void Session::send_literal(const std::string& characters) {
  run(std::string("send-keys -l ") + WINDOW + " " + shell_quoted(characters));
}

std::string Session::wait_for_screen(const std::function<bool(const std::string&)>& shows) {
  std::string text;
  for (int attempt = 0; attempt < WAIT_ATTEMPTS; ++attempt) {
    text = screen();
    if (shows(text)) break;
    std::this_thread::sleep_for(WAIT_STEP);
  }
  return text;
}

std::string Session::wait_for_text(const std::string& wanted) {
  return wait_for_screen(
      [&](const std::string& text) { return text.find(wanted) != std::string::npos; });
}

std::string Session::wait_for_display(const std::string& format, const std::string& wanted) {
  std::string shown;
  for (int attempt = 0; attempt < WAIT_ATTEMPTS; ++attempt) {
    shown = run(std::string("display -p ") + WINDOW + " " + shell_quoted(format));
    // The whole output is compared, including the newline tmux prints after the format, so wanted
    // must end with one too.
    if (shown == wanted) break;
    std::this_thread::sleep_for(WAIT_STEP);
  }
  return shown;
}

}  // namespace tmux
