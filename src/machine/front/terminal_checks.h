#pragma once
// What the terminal front end makes sure of before it touches the screen,
// and the window-size request it makes of a terminal that is too small.

#include <optional>
#include <string>

namespace machine::front {

// The terminal TERM names must be known and able to move its cursor: one
// line for the user when it is not (nothing has been written to it then).
std::optional<std::string> check_terminal_type();

// The xterm window-size request (CSI 8 ; rows ; columns t), which many
// terminal windows honour and the others ignore.
std::string window_size_request(int rows, int columns);

// Asks a terminal smaller than the screen to grow, and for its old size back
// at the end. Writes straight to the descriptor: the caller flushes what it
// has buffered first.
class WindowSizeRequest {
 public:
  // When rows x columns is smaller than wanted_rows x wanted_columns in
  // either way, asks for the larger of each.
  void ask_to_grow(int descriptor, int rows, int columns, int wanted_rows, int wanted_columns);
  // Asks for the size found before the request, if one was made.
  void put_back();

 private:
  int descriptor_ = -1;
  int old_rows_ = 0;
  int old_columns_ = 0;
};

}  // namespace machine::front
