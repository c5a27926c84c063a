#pragma once
// Running the real host programs headless, as a user's script would: a key
// script in a file, --screen and --trace read back afterwards.
//
//   outside::TempDir dir;
//   host::Run run = host::run_program("folioglyph", {image}, "x", dir);
//   EXPECT_EQ(run.exit_status, 0);
//   EXPECT_NE(run.screen_row(11).find("00000000"), std::string::npos);

#include <cstdint>
#include <string>
#include <vector>

#include "support/outside_tools.h"

namespace host {

// The built program of that name (folioglyph, docpager, folioprep).
std::string program_path(const std::string& name);

// What a headless run writes beside its exit status. Every test that runs a
// real program headless comes through run_program with these.
struct Outputs {
  bool screen = true;   // --screen
  bool trace = true;    // --trace
  bool io_log = false;  // --io-log
  // When not 0, the run is stopped after so many seconds (timeout(1), which
  // then gives status 124): a hang shows as a failure instead of stopping the tests.
  uint32_t timeout_seconds = 0;
};

struct Run {
  int exit_status = -1;
  std::string stdout_text;
  std::string stderr_text;
  std::vector<std::string> screen;        // the 25 lines of --screen, empty on a host error
  std::vector<std::string> trace_lines;   // the JSON lines of --trace
  std::vector<std::string> io_log_lines;  // the lines of --io-log
  std::string screen_row(size_t row) const { return row < screen.size() ? screen[row] : ""; }
  // Every screen row joined by newlines, for messages.
  std::string screen_text() const;
};

// Runs NAME ARGUMENTS... --keys SCRIPT and the outputs asked for, their
// files in dir.
Run run_program(const std::string& name, const std::vector<std::string>& arguments,
                const std::string& key_script, const outside::TempDir& dir,
                const Outputs& outputs = {});

// Runs NAME ARGUMENTS... as is (no keys, screen or trace added).
outside::CommandResult run_plain(const std::string& name,
                                 const std::vector<std::string>& arguments);

// folioprep ARGUMENTS..., as run_plain runs it.
inline outside::CommandResult folioprep(const std::vector<std::string>& arguments) {
  return run_plain("folioprep", arguments);
}

}  // namespace host
