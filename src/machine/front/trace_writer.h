#pragma once
// The --trace file: JSON Lines, one object before every key read and one at
// the end of the run, each with the whole screen:
//
//   {"wait": 7, "rows": [25 strings], "chars": [25 strings of 160 hex digits],
//    "attrs": [...], "cursor": [row, col] or null, "beeps": 2, "cell_writes": 5012}
//   {"end": "exit", "exit": 0, "unread": 0, "rows": ..., "cell_writes": 5012}
//   {"end": "power", "unread": 3, "rows": ..., "cell_writes": 5012}
//   {"end": "signal", "signal": 15, "exit": 143, "unread": 0, "rows": ..., "cell_writes": 5012}

#include <cstdint>
#include <ostream>
#include <string>

#include "machine/front/screen_snapshot.h"

namespace machine::front {

// The screen fields of every object, from "rows" to "cell_writes", without braces.
std::string trace_screen_fields(const ScreenSnapshot& screen);

class TraceWriter {
 public:
  // out must outlive the writer; each object is flushed as it is written.
  explicit TraceWriter(std::ostream& out) : out_(out) {}

  // Before key read number wait_number (counted from 1 by the caller).
  void write_wait(uint64_t wait_number, const ScreenSnapshot& screen);
  void write_exit(int exit_status, uint64_t unread_keys, const ScreenSnapshot& screen);
  void write_power_cut(uint64_t unread_keys, const ScreenSnapshot& screen);
  // A run led out after the signal, ending with exit_status.
  void write_signal_end(int signal_number, int exit_status, uint64_t unread_keys,
                        const ScreenSnapshot& screen);

 private:
  void write_line(const std::string& head, const ScreenSnapshot& screen);

  std::ostream& out_;
};

}  // namespace machine::front
