#pragma once
// The terminal front end: shows the machine's 80 x 25 text screen in a real
// terminal through ncursesw and types the terminal's keys into the BIOS
// keyboard.
//
// Drawing never holds the program up: while the program runs, the newest
// screen is drawn at most every DRAW_INTERVAL (from the BIOS and DOS service
// calls), and it is always drawn before a key is waited for. A terminal
// smaller than 80 x 25 is asked to grow; while it stays small a notice says
// so instead, and keys are not taken (Ctrl+C there asks the run to end).
// Once the host asked the run to end (a signal, the terminal hanging up),
// nothing more is drawn and the key reads get the lead-out keys.

#include <signal.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "machine/bios/bios_services.h"
#include "machine/bios/key_source.h"
#include "machine/front/stop_request.h"
#include "machine/front/terminal_checks.h"
#include "machine/front/terminal_keys.h"

struct screen;  // the ncurses screen

namespace machine::front {

constexpr std::chrono::milliseconds DRAW_INTERVAL{16};
constexpr int ESC_WAIT_MS = 50;

class TerminalFrontEnd : public bios::KeySource, public bios::ServiceObserver {
 public:
  // stop must outlive the front end.
  TerminalFrontEnd(bios::BiosServices& bios, StopRequest& stop) : bios_(bios), stop_(stop) {}
  ~TerminalFrontEnd() override;
  TerminalFrontEnd(const TerminalFrontEnd&) = delete;
  TerminalFrontEnd& operator=(const TerminalFrontEnd&) = delete;

  // Takes the terminal (raw mode, no echo) and the resize signal. Returns a
  // one-line message, with nothing written to the terminal, when there is
  // none that can be used.
  std::optional<std::string> start();
  // Gives the terminal back in the state start() found it. Safe to repeat.
  void stop();

  platform::KeyWord wait_for_key() override;
  void service_called() override;

 private:
  enum class ColourScheme : uint8_t { NONE, EIGHT, SIXTEEN };
  enum class DrawWhen : uint8_t { CHANGED, ALWAYS };

  void set_up_colours();
  void take_signals();
  void give_back_signals();
  void handle_signals();
  // Follows the terminal's new size after SIGWINCH.
  void fit_to_terminal_size();
  // Takes the size curses knows as the one to draw for.
  void note_terminal_size();
  void draw(DrawWhen when);
  void draw_cell(uint32_t cell, uint8_t character, uint8_t attribute);
  void read_available_input();
  void take_typed(const std::vector<platform::KeyWord>& keys);
  // False when the terminal has gone away.
  bool wait_for_input();

  bios::BiosServices& bios_;
  StopRequest& stop_;
  WindowSizeRequest size_request_;
  ::screen* screen_ = nullptr;
  std::string old_locale_;
  int signal_fd_ = -1;
  sigset_t old_signal_mask_{};
  std::array<struct sigaction, 6> old_actions_{};
  ColourScheme colours_ = ColourScheme::NONE;
  bool too_small_ = false;
  bool too_small_shown_ = false;

  bool utf8_ = true;  // the locale writes UTF-8
  TerminalKeyDecoder decoder_;
  std::deque<platform::KeyWord> typed_;
  std::array<uint8_t, platform::SCREEN_CELLS * 2> drawn_cells_{};
  bool drawn_valid_ = false;
  uint64_t drawn_generation_ = 0;
  std::optional<platform::CursorPosition> drawn_cursor_;
  int cursor_shape_ = -1;
  uint64_t bells_rung_ = 0;
  std::chrono::steady_clock::time_point next_draw_{};
};

}  // namespace machine::front
