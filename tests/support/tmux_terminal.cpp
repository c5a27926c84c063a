/*
 * Runs a command inside a private tmux server by shelling out, and learns what it did in two ways:
 * from the pane, read back through tmux, and from small files that a generated sh script leaves in
 * the object's folder. start() writes that script and opens the window, so it comes before the
 * screen, key and wait calls. The waits poll the pane or the folder at a fixed step until a
 * condition holds or the attempts run out. Each tmux call names the same socket, which ties the
 * calls of one object to one server.
 */
#include "support/tmux_terminal.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace outside {
namespace {

// The sleeps alone come to 200 x 50 ms = 10 s; the time taken by the tmux calls and the predicates
// is added to that.
constexpr int WAIT_ATTEMPTS = 200;
constexpr std::chrono::milliseconds WAIT_STEP{50};

std::string read_text(const std::string& path) {
  const std::vector<uint8_t> bytes = read_file_bytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// 'text' for sh, with every ' inside closed and reopened.
std::string shell_quoted(const std::string& text) {
  // "it's" becomes 'it'\''s', and an empty text becomes '', which sh still counts as an argument.
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace

// The process id keeps test programs running side by side apart, and the counter does the same for
// several terminals in one process.
TmuxTerminal::TmuxTerminal() {
  static int made = 0;
  socket_ = "folio_tmux_" + std::to_string(::getpid()) + "_" + std::to_string(++made);
}

TmuxTerminal::~TmuxTerminal() {
  // Without this the script's last sleep would hold the server open for up to ten minutes. If
  // start() never ran, tmux merely fails and its message goes to /dev/null.
  tmux("kill-server");
}

bool TmuxTerminal::available() const {
  return std::system("command -v tmux >/dev/null 2>&1") == 0;
}

std::string TmuxTerminal::tmux(const std::string& arguments) {
  // -f /dev/null keeps the user's own tmux configuration out of the tests. The arguments reach sh
  // as written, so callers quote what needs it; a failed call shows up only as empty output.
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

void TmuxTerminal::start(const std::vector<std::string>& argv, int columns, int rows,
                         const std::vector<EnvironmentVariable>& extra_environment) {
  std::string command;
  for (const std::string& argument : argv) {
    command += ' ';
    command += shell_quoted(argument);
  }
  std::string environment = "LANG=C.UTF-8";
  for (const auto& [name, value] : extra_environment) {
    environment += ' ';
    environment += name;
    environment += '=';
    environment += shell_quoted(value);
  }
  // The inner sh writes its own process id and becomes the command.
  const std::string quoted_dir = shell_quoted(folder_.path());
  // The steps are separate lines, not joined with &&, so the status and the later modes are
  // recorded even when the command fails.
  std::string script;
  script += "cd " + quoted_dir + "\n";
  script += "stty -g > stty_before\n";
  // exec keeps the process id, so the number in pid is the command's own. The last sh becomes $0,
  // which lets argv start at $1.
  script += "sh -c 'echo $$ > pid; exec \"$@\"' sh";
  script += command;
  script += " 2> stderr\n";
  script += "echo $? > status\n";
  script += "stty -g > stty_after\n";
  // Made after status and stty_after, so whoever sees this file can read both complete.
  script += "touch finished\n";
  // The window stays, showing what the command left on the shell's screen.
  script += "exec sleep 600\n";
  write_file_bytes(folder_.file("run.sh"), script);
  // Two shells read this: the outer quotes are for the one popen starts, and the string that is
  // left goes through tmux to a second one, which removes the inner quotes.
  tmux("new-session -d -s run -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " " +
       shell_quoted("env " + environment + " sh '" + folder_.file("run.sh") + "'"));
}

std::string TmuxTerminal::screen() {
  return tmux("capture-pane -p -t run");
}

std::string TmuxTerminal::screen_with_escapes() {
  return tmux("capture-pane -p -e -t run");
}

void TmuxTerminal::send_keys(const std::string& keys) {
  // Left unquoted so that one call can carry several keys, such as "C-c Enter".
  tmux("send-keys -t run " + keys);
}

void TmuxTerminal::send_literal(const std::string& characters) {
  tmux("send-keys -l -t run " + shell_quoted(characters));
}

void TmuxTerminal::resize(int columns, int rows) {
  tmux("resize-window -t run -x " + std::to_string(columns) + " -y " + std::to_string(rows));
}

std::string TmuxTerminal::display(const std::string& format) {
  return tmux("display -p -t run " + shell_quoted(format));
}

// A timeout returns the last text just as a match does, so the caller still has to check the
// result.
std::string TmuxTerminal::wait_for_screen(const std::function<bool(const std::string&)>& shows) {
  std::string text;
  for (int attempt = 0; attempt < WAIT_ATTEMPTS; ++attempt) {
    text = screen();
    if (shows(text)) break;
    std::this_thread::sleep_for(WAIT_STEP);
  }
  return text;
}

std::string TmuxTerminal::wait_for_text(const std::string& wanted) {
  return wait_for_screen(
      [&](const std::string& text) { return text.find(wanted) != std::string::npos; });
}

std::string TmuxTerminal::wait_for_display(const std::string& format, const std::string& wanted) {
  std::string shown;
  for (int attempt = 0; attempt < WAIT_ATTEMPTS; ++attempt) {
    shown = display(format);
    // The whole output is compared, with the newline tmux prints after the line, so wanted must
    // end in one.
    if (shown == wanted) break;
    std::this_thread::sleep_for(WAIT_STEP);
  }
  return shown;
}

bool TmuxTerminal::wait_for_end() {
  for (int attempt = 0; attempt < WAIT_ATTEMPTS; ++attempt) {
    if (std::filesystem::exists(folder_.file("finished"))) return true;
    std::this_thread::sleep_for(WAIT_STEP);
  }
  return false;
}

int TmuxTerminal::pid() const {
  const std::string text = read_text(folder_.file("pid"));
  // The script's redirection creates the file before echo fills it, so a read in between finds it
  // empty and gives 0.
  return text.empty() ? 0 : std::atoi(text.c_str());
}

int TmuxTerminal::exit_status() const {
  const std::string text = read_text(folder_.file("status"));
  // sh reports statuses from 0 to 255, so -1 cannot be mistaken for one.
  return text.empty() ? -1 : std::atoi(text.c_str());
}

std::string TmuxTerminal::stderr_text() const {
  return read_text(folder_.file("stderr"));
}
std::string TmuxTerminal::modes_before() const {
  return read_text(folder_.file("stty_before"));
}
std::string TmuxTerminal::modes_after() const {
  return read_text(folder_.file("stty_after"));
}

}  // namespace outside
