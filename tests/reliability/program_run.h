#pragma once
// Running the real folioglyph or docpager headless on an image, with the
// sector log and the trace read back: what a cut or a fault test needs to
// see of one run.
//
//   reliability::RunSpec spec{image, "dSUB\\X.BU{Enter}\\SUB{Enter}x"};
//   spec.host_options = {"--cut-after-writes", "4"};
//   reliability::ProgramRun run = reliability::run_folioglyph(spec, dir);
//   EXPECT_EQ(run.exit_status, reliability::EXIT_POWER_CUT);

#include <cstdint>
#include <string>
#include <vector>

#include "support/outside_tools.h"

namespace reliability {

constexpr int EXIT_PROGRAM = 0;
constexpr int EXIT_HOST_ERROR = 2;
constexpr int EXIT_POWER_CUT = 3;
constexpr int EXIT_TIMED_OUT = 124;  // from timeout(1)

// A fixed clock, so that every run on the same keys writes the same bytes.
inline const std::string FIXED_CLOCK = "2026-01-01T00:00:00";

enum class Trace : uint8_t { OFF, ON };

struct RunSpec {
  std::string image;  // empty: no image argument
  std::string keys;   // a key script
  std::vector<std::string> host_options = {};
  Trace trace = Trace::OFF;
  std::string program = "folioglyph";
  // When not 0, the run is stopped after so many seconds and ends with
  // EXIT_TIMED_OUT: a hang shows as a failure instead of stopping the tests.
  uint32_t timeout_seconds = 0;
};

// The screen at one key wait (or at the end of the run), as the trace shows it.
struct TracedScreen {
  bool end = false;                // the closing object of the run
  std::vector<std::string> rows;   // 25 rows of UTF-8 glyphs
  std::vector<std::string> chars;  // 25 rows of 80 character bytes
  uint64_t beeps = 0;
  uint64_t cell_writes = 0;

  bool shows(const std::string& text) const;
  // Every row, trimmed, joined by newlines: for failure messages.
  std::string text() const;
};

struct SectorTransfer {
  bool write = false;
  uint32_t first_sector = 0;
  uint32_t count = 0;
  bool absolute = false;  // an absolute disk service, not the file services
};

struct ProgramRun {
  int exit_status = -1;
  std::string stderr_text;
  std::vector<SectorTransfer> transfers;  // from --io-log, in order
  std::vector<TracedScreen> screens;      // one per key wait, then the end (with Trace::ON)

  // How many sector writes reached the volume.
  uint64_t sector_writes() const;
  // True when some traced screen shows the text.
  bool showed(const std::string& text) const;
  // Every traced screen, for failure messages.
  std::string trace_text() const;
  // The screen at the last key wait before the end (empty when none).
  TracedScreen last_wait() const;
};

// Runs the program on spec.image with --keys, --io-log, --clock FIXED_CLOCK
// and, when asked, --trace; the files live in dir.
ProgramRun run_program(const RunSpec& spec, const outside::TempDir& dir);

// The number of keys a script types (it must parse).
size_t key_count(const std::string& key_script);

// The first `count` keys of a script, as a script of their own.
std::string key_prefix(const std::string& key_script, size_t count);

}  // namespace reliability
