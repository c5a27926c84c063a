/*
 * Tests the terminal through terminfo alone, before curses starts, and resizes its window by
 * writing escape sequences. ask_to_grow keeps the descriptor and the old size, and put_back later
 * sends that size back through the same descriptor.
 */
#include "machine/front/terminal_checks.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "machine/front/terminal_modes.h"

namespace machine::front {

std::optional<std::string> check_terminal_type() {
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') {
    return "TERM is not set: name the terminal (for example TERM=xterm), or use --keys to run "
           "without one";
  }
  int error = 0;
  // With a null error pointer setupterm would print its own message and exit the process.
  if (setupterm(term, STDOUT_FILENO, &error) != OK) {
    return std::string("unknown terminal type TERM=") + term +
           " (no terminfo entry): name another, or use --keys to run without one";
  }
  const bool can_address = terminal_capability("cup") != nullptr;
  // The capability is reduced to a bool first, because this frees the entry it was looked up in.
  del_curterm(cur_term);
  if (!can_address) {
    return std::string("the terminal TERM=") + term +
           " cannot move its cursor: use a full-screen terminal, or --keys to run without one";
  }
  return std::nullopt;
}

// (term.h names its capabilities as macros: "lines" and "columns" are taken.)
std::string window_size_request(int height, int width) {
  return "\x1b[8;" + std::to_string(height) + ";" + std::to_string(width) + "t";
}

void WindowSizeRequest::ask_to_grow(int descriptor, int height, int width, int wanted_height,
                                    int wanted_width) {
  // Returning here leaves descriptor_ at -1, so put_back sends nothing.
  if (height >= wanted_height && width >= wanted_width) return;
  descriptor_ = descriptor;
  old_rows_ = height;
  old_columns_ = width;
  // Only the short side grows: 24 x 100 with 25 x 80 wanted asks for 25 x 100.
  const std::string request =
      window_size_request(std::max(height, wanted_height), std::max(width, wanted_width));
  // A terminal that does not take it has lost nothing.
  [[maybe_unused]] const ssize_t written = write(descriptor_, request.data(), request.size());
}

void WindowSizeRequest::put_back() {
  if (descriptor_ < 0) return;
  const std::string request = window_size_request(old_rows_, old_columns_);
  [[maybe_unused]] const ssize_t written = write(descriptor_, request.data(), request.size());
  // A repeated call then sends nothing.
  descriptor_ = -1;
}

}  // namespace machine::front
