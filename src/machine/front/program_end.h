#pragma once
// Running a program to its end on the machine: its own exit code, or a power
// cut, whether the cut was thrown or left behind by a service that switched
// the machine off. The session and the page run programs this one way.

#include "machine/bios/power_cut.h"
#include "platform/platform.h"

namespace machine::front {

struct ProgramEnd {
  int exit_code = 0;  // the program's own, its low byte as DOS keeps it
  bool power_cut = false;
};

inline ProgramEnd run_to_end(platform::ProgramEntry entry, platform::Platform& platform,
                             const PowerSwitch& power) {
  ProgramEnd end;
  try {
    end.exit_code = entry(platform) & 0xFF;
  } catch (const PowerCut&) {
    end.power_cut = true;
  }
  if (power.is_off()) end.power_cut = true;
  return end;
}

}  // namespace machine::front
