#pragma once
// Everything that can be set on the machine before a program starts: the
// host command line fills it, and tests fill it in-process.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace machine {

enum class Adapter { VGA, CGA, MONO };

struct SectorFault {
  uint32_t sector = 0;  // counted from the start of the volume
  uint16_t code = 0;    // 16-bit code the absolute service reports
};

struct DosClock {
  uint16_t year = 2026, month = 1, day = 1;
  uint8_t hour = 0, minute = 0, second = 0;
};

// A signal the headless keyboard raises when key wait number `wait` (from 1)
// begins, as if it came from outside.
struct RaisedSignal {
  uint64_t wait = 0;
  int signal_number = 0;
};

struct MachineConfig {
  char drive_letter = 'C';
  std::string start_directory = "\\";  // DOS path without drive
  uint8_t dos_major = 7;
  uint8_t dos_minor = 10;
  Adapter adapter = Adapter::VGA;

  // Testing knobs.
  bool windows_enhanced_mode = false;
  uint32_t conventional_memory_kb = 600;  // free for the program after its own block
  bool refuse_lock = false;
  bool refuse_unlock = false;
  std::vector<SectorFault> read_errors;   // default code 0408h
  std::vector<SectorFault> write_errors;  // default code 0300h
  bool disk_full = false;
  std::optional<uint64_t> cut_after_writes;  // power cut right after the Nth sector write
  std::optional<DosClock> clock;             // fixed date and time for written files
  std::vector<RaisedSignal> raised_signals;  // in-process only: no host option sets them
};

constexpr uint16_t DEFAULT_READ_ERROR_CODE = 0x0408;
constexpr uint16_t DEFAULT_WRITE_ERROR_CODE = 0x0300;

}  // namespace machine
