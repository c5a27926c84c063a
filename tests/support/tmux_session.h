#pragma once
// A detached tmux session on a private server, for tests that run a program
// in a real terminal: keys go in with send-keys, the screen comes back with
// capture-pane.
//
//   tmux::Session session("folio_run");
//   session.start("env TERM=screen ./folioglyph", 80, 25);
//   session.send_keys("KP8");
//   std::string shown = session.wait_for_text("eXit");

#include <functional>
#include <string>

namespace tmux {

// Whether tmux can be run here.
bool available();

class Session {
 public:
  // name: the private server's socket name, made unique per process.
  explicit Session(const std::string& name);
  ~Session();  // the server and everything in it end
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Runs a tmux command on the server; returns what it printed.
  std::string run(const std::string& arguments);
  // Starts shell_command (run by sh) in a window of that size.
  void start(const std::string& shell_command, int columns, int rows);
  // The screen as text (trailing blanks trimmed by tmux), or with the escape
  // sequences tmux keeps for attributes and the line-drawing set.
  std::string screen();
  std::string screen_with_escapes();
  // tmux key names ("KP8 Escape x") or, with literal, the characters as they are.
  void send_keys(const std::string& keys);
  void send_literal(const std::string& characters);

  // Waits up to ten seconds for the screen to satisfy shows; returns the last screen.
  std::string wait_for_screen(const std::function<bool(const std::string&)>& shows);
  std::string wait_for_text(const std::string& wanted);
  // Waits up to ten seconds for tmux's format to show wanted; returns what it showed last.
  std::string wait_for_display(const std::string& format, const std::string& wanted);

 private:
  std::string socket_;
};

}  // namespace tmux
