#include "machine/front/terminal_front_end.h"

#include <curses.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "machine/bios/code_page_437.h"
#include "machine/front/attribute_colours.h"
#include "machine/front/terminal_glyphs.h"
#include "machine/front/terminal_keys.h"
#include "machine/front/terminal_modes.h"
#include "machine/front/word_wrap.h"

namespace machine::front {
namespace {

// The front end takes the resize signal itself; the stop signals wait in the
// StopRequest. Curses puts in handlers of its own for several of these: all
// of them are put back as they were.
constexpr int TAKEN_SIGNALS[] = {SIGWINCH, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
constexpr int MASKED_SIGNAL_COUNT = 1;
constexpr uint8_t CTRL_C = 0x03;

}  // namespace

TerminalFrontEnd::~TerminalFrontEnd() {
  stop();
  give_back_signals();
}

std::optional<std::string> TerminalFrontEnd::start() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    return "standard input and output must be a terminal (use --keys to run without one)";
  }
  const char* locale = std::setlocale(LC_CTYPE, nullptr);
  old_locale_ = locale != nullptr ? locale : "C";
  // The user's locale, whatever its encoding: what is typed is decoded from
  // it and what is shown is written in it.
  std::setlocale(LC_CTYPE, "");
  utf8_ = locale_is_utf8();
  if (auto refused = check_terminal_type()) {
    std::setlocale(LC_CTYPE, old_locale_.c_str());
    return refused;
  }

  take_signals();
  screen_ = newterm(nullptr, stdout, stdin);
  if (screen_ == nullptr) {
    give_back_signals();
    std::setlocale(LC_CTYPE, old_locale_.c_str());
    const char* term = std::getenv("TERM");
    return std::string("cannot use the terminal (TERM=") + (term != nullptr ? term : "") + ")";
  }
  set_term(screen_);
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  // Keys are decoded by our own decoder, which knows the keypad's sequences
  // and swallows those it does not know.
  keypad(stdscr, FALSE);
  meta(stdscr, TRUE);
  name_terminfo_sequences(decoder_);
  enter_keypad_mode();
  set_up_colours();
  std::fflush(stdout);
  size_request_.ask_to_grow(STDOUT_FILENO, LINES, COLS, platform::SCREEN_ROWS,
                            platform::SCREEN_COLUMNS);
  note_terminal_size();
  next_draw_ = std::chrono::steady_clock::now();
  return std::nullopt;
}

void TerminalFrontEnd::stop() {
  if (screen_ == nullptr) return;
  // A terminal without a screen of its own for full-screen programs would
  // keep the notice; one that hung up is not written to again.
  const bool hung_up = stop_.signal_number() == SIGHUP;
  if (too_small_shown_ && !hung_up) {
    werase(stdscr);
    wrefresh(stdscr);
  }
  if (!hung_up) leave_keypad_mode();
  endwin();
  delscreen(screen_);
  screen_ = nullptr;
  std::fflush(stdout);
  if (stop_.signal_number() != SIGHUP) size_request_.put_back();
  // Curses may have put its own handlers in; the old ones come back.
  for (size_t index = 0; index < std::size(TAKEN_SIGNALS); ++index) {
    sigaction(TAKEN_SIGNALS[index], &old_actions_[index], nullptr);
  }
  std::setlocale(LC_CTYPE, old_locale_.c_str());
}

void TerminalFrontEnd::take_signals() {
  for (size_t index = 0; index < std::size(TAKEN_SIGNALS); ++index) {
    sigaction(TAKEN_SIGNALS[index], nullptr, &old_actions_[index]);
  }
  sigset_t taken;
  sigemptyset(&taken);
  for (int index = 0; index < MASKED_SIGNAL_COUNT; ++index) sigaddset(&taken, TAKEN_SIGNALS[index]);
  // Blocked signals wait in the signal descriptor until the front end reads
  // them, so no handler runs in the middle of the program.
  pthread_sigmask(SIG_BLOCK, &taken, &old_signal_mask_);
  signal_fd_ = signalfd(-1, &taken, SFD_NONBLOCK | SFD_CLOEXEC);
}

void TerminalFrontEnd::give_back_signals() {
  if (signal_fd_ < 0) return;
  // Signals still pending belong to this run, which is over: drop them so
  // that unblocking does not deliver them.
  signalfd_siginfo info;
  while (read(signal_fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
  }
  close(signal_fd_);
  signal_fd_ = -1;
  pthread_sigmask(SIG_SETMASK, &old_signal_mask_, nullptr);
}

void TerminalFrontEnd::handle_signals() {
  stop_.collect(bios_.power());
  if (signal_fd_ < 0) return;
  bool resized = false;
  signalfd_siginfo info;
  while (read(signal_fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) resized = true;
  if (resized) fit_to_terminal_size();
}

void TerminalFrontEnd::fit_to_terminal_size() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0 &&
      (size.ws_row != LINES || size.ws_col != COLS)) {
    // Curses answers with a KEY_RESIZE in the input, which note_terminal_size takes.
    resizeterm(size.ws_row, size.ws_col);
  }
  note_terminal_size();
}

void TerminalFrontEnd::note_terminal_size() {
  too_small_ = LINES < platform::SCREEN_ROWS || COLS < platform::SCREEN_COLUMNS;
  too_small_shown_ = false;
  drawn_valid_ = false;
}

void TerminalFrontEnd::set_up_colours() {
  if (!has_colors() || start_color() == ERR) return;
  if (COLORS >= 16 && COLOR_PAIRS > 128) {
    colours_ = ColourScheme::SIXTEEN;
    for (short background = 0; background < 8; ++background) {
      for (short foreground = 0; foreground < 16; ++foreground) {
        init_pair(static_cast<short>(1 + background * 16 + foreground), foreground, background);
      }
    }
  } else if (COLOR_PAIRS >= 64) {
    // Eight colours, bright ones in bold. Pair 0 is fixed to the default
    // colours, so it stands for light grey on black and pair 7 for black on black.
    colours_ = ColourScheme::EIGHT;
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    for (short index = 1; index < 64; ++index) {
      const short pair_index = index == 7 ? 0 : index;
      init_pair(index, static_cast<short>(pair_index % 8), static_cast<short>(pair_index / 8));
    }
  }
}

void TerminalFrontEnd::draw_cell(uint32_t cell, uint8_t character, uint8_t attribute) {
  const TerminalColour colour = terminal_colour(attribute);
  attr_t attributes = A_NORMAL;
  short pair = 0;
  switch (colours_) {
    case ColourScheme::SIXTEEN:
      pair = static_cast<short>(1 + colour.background * 16 + colour.foreground);
      break;
    case ColourScheme::EIGHT: {
      if (colour.foreground & 0x08) attributes |= A_BOLD;
      const short index = static_cast<short>(colour.background * 8 + (colour.foreground & 0x07));
      pair = index == 7 ? 0 : index == 0 ? 7 : index;
      break;
    }
    case ColourScheme::NONE:
      if (colour.foreground & 0x08) attributes |= A_BOLD;
      if (colour.background != 0) attributes |= A_REVERSE;
      break;
  }
  if (colour.blink == Blink::ON) attributes |= A_BLINK;
  const int row = static_cast<int>(cell / platform::SCREEN_COLUMNS);
  const int column = static_cast<int>(cell % platform::SCREEN_COLUMNS);
  const TerminalGlyph glyph =
      utf8_ ? TerminalGlyph{TerminalGlyph::Kind::CHARACTER, bios::glyph_of(character)}
            : terminal_glyph(character, locale_has);
  if (glyph.kind == TerminalGlyph::Kind::LINE_DRAWING) {
    mvwaddch(stdscr, row, column,
             NCURSES_ACS(static_cast<char>(glyph.character)) | attributes | COLOR_PAIR(pair));
    return;
  }
  const wchar_t text[2] = {static_cast<wchar_t>(glyph.character), L'\0'};
  cchar_t shown;
  setcchar(&shown, text, attributes, pair, nullptr);
  mvwadd_wch(stdscr, row, column, &shown);
}

void TerminalFrontEnd::draw(DrawWhen when) {
  if (screen_ == nullptr || stop_.requested()) return;
  if (too_small_) {
    if (!too_small_shown_) {
      werase(stdscr);
      const std::string needed = "This program needs a terminal of at least " +
                                 std::to_string(platform::SCREEN_COLUMNS) + " x " +
                                 std::to_string(platform::SCREEN_ROWS) + " cells (this one is " +
                                 std::to_string(COLS) + " x " + std::to_string(LINES) + ").";
      // Broken at blanks, so that no number is split across rows.
      int row = 0;
      constexpr std::string_view HOW_TO_GO_ON = "Please make it larger, or press Ctrl+C to leave.";
      for (const std::string_view paragraph : {std::string_view(needed), HOW_TO_GO_ON}) {
        for (const std::string& line : wrap_at_words(paragraph, static_cast<size_t>(COLS))) {
          mvwaddstr(stdscr, row++, 0, line.c_str());
        }
        ++row;
      }
      curs_set(0);
      cursor_shape_ = 0;
      wrefresh(stdscr);
      too_small_shown_ = true;
    }
    return;
  }
  const platform::TextMemory& text = bios_.displayed_text_memory();
  std::optional<platform::CursorPosition> cursor;
  if (bios_.cursor_visible()) cursor = bios_.cursor();
  const bool cursor_moved =
      cursor.has_value() != drawn_cursor_.has_value() ||
      (cursor && (cursor->row != drawn_cursor_->row || cursor->column != drawn_cursor_->column));
  if (when == DrawWhen::CHANGED && drawn_valid_ && text.generation() == drawn_generation_ &&
      !cursor_moved && bios_.bell_count() == bells_rung_) {
    return;
  }

  if (!drawn_valid_) werase(stdscr);
  const uint8_t* cells = text.cells();
  for (uint32_t cell = 0; cell < platform::SCREEN_CELLS; ++cell) {
    const uint8_t character = cells[cell * 2];
    const uint8_t attribute = cells[cell * 2 + 1];
    if (drawn_valid_ && drawn_cells_[cell * 2] == character &&
        drawn_cells_[cell * 2 + 1] == attribute) {
      continue;
    }
    draw_cell(cell, character, attribute);
    drawn_cells_[cell * 2] = character;
    drawn_cells_[cell * 2 + 1] = attribute;
  }
  drawn_valid_ = true;
  drawn_generation_ = text.generation();
  drawn_cursor_ = cursor;

  const int shape = cursor ? 1 : 0;
  if (shape != cursor_shape_) {
    curs_set(shape);
    cursor_shape_ = shape;
  }
  if (cursor) wmove(stdscr, cursor->row, cursor->column);
  wrefresh(stdscr);
  if (bios_.bell_count() != bells_rung_) {
    beep();
    bells_rung_ = bios_.bell_count();
  }
}

void TerminalFrontEnd::read_available_input() {
  wtimeout(stdscr, 0);
  wint_t input = 0;
  int kind = 0;
  while ((kind = wget_wch(stdscr, &input)) != ERR) {
    if (kind == KEY_CODE_YES && input == KEY_RESIZE) {
      note_terminal_size();
      continue;
    }
    std::vector<platform::KeyWord> keys;
    if (kind == KEY_CODE_YES) {
      if (auto key = decode_terminal_key(TerminalInput::KEY_CODE, static_cast<uint32_t>(input)))
        keys.push_back(*key);
    } else {
      decoder_.feed(static_cast<char32_t>(input), keys);
    }
    take_typed(keys);
  }
}

void TerminalFrontEnd::take_typed(const std::vector<platform::KeyWord>& keys) {
  // What is typed while the screen cannot be seen is not taken, but Ctrl+C
  // there leaves as a signal would.
  if (too_small_) {
    for (platform::KeyWord key : keys) {
      if (key.char_code == CTRL_C) stop_.note(SIGINT, bios_.power());
    }
    return;
  }
  typed_.insert(typed_.end(), keys.begin(), keys.end());
}

bool TerminalFrontEnd::wait_for_input() {
  pollfd watched[3] = {
      {STDIN_FILENO, POLLIN, 0}, {stop_.descriptor(), POLLIN, 0}, {signal_fd_, POLLIN, 0}};
  // The start of an escape sequence waits a moment for the rest.
  const int timeout_ms = decoder_.holds_partial() ? ESC_WAIT_MS : -1;
  int ready = 0;
  while ((ready = poll(watched, signal_fd_ >= 0 ? 3 : 2, timeout_ms)) < 0 && errno == EINTR) {
  }
  if (ready == 0) {
    std::vector<platform::KeyWord> keys;
    decoder_.wait_ran_out(keys);
    take_typed(keys);
    return true;
  }
  // A terminal that hung up has no more keys to give.
  // (What it sent before is already read: input is drained before each wait.)
  return (watched[0].revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
}

platform::KeyWord TerminalFrontEnd::wait_for_key() {
  for (;;) {
    handle_signals();
    if (auto key = stop_.lead_out_key(bios_.power())) return *key;
    if (screen_ == nullptr) bios_.power().cut();
    draw(DrawWhen::ALWAYS);
    read_available_input();
    if (stop_.requested()) continue;
    if (!typed_.empty() && !too_small_) {
      const platform::KeyWord key = typed_.front();
      typed_.pop_front();
      return key;
    }
    // A terminal that went away is a hang-up, whether or not SIGHUP came.
    if (!wait_for_input()) stop_.note(SIGHUP, bios_.power());
  }
}

void TerminalFrontEnd::service_called() {
  if (screen_ == nullptr) return;
  const auto now = std::chrono::steady_clock::now();
  if (now < next_draw_) return;
  next_draw_ = now + DRAW_INTERVAL;
  handle_signals();
  draw(DrawWhen::CHANGED);
}

}  // namespace machine::front
