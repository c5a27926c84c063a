#pragma once
// What every program's main does on the machine: read the host command line,
// find the drive (an image, a partition in one, a folder, or the program's
// default), build the machine, run the program under the chosen front end,
// and turn the outcome into the exit status (0 the program's own, 2 a host
// error, 3 a power cut).

#include "machine/host/help_text.h"
#include "platform/platform.h"

namespace apps {

enum class DefaultDrive : uint8_t {
  DEMO_VOLUME,     // folioglyph: the built-in demo volume, kept in memory only
  CURRENT_FOLDER,  // docpager: the host's current folder, read-only
};

struct ProgramSetup {
  const machine::host::ProgramHelp& help;
  platform::ProgramEntry entry;
  DefaultDrive default_drive;
  bool takes_folder;  // IMAGE may name a folder instead of an image
  // A stopped run says on standard error whether the POINTER file is back.
  bool tells_pointer_state = false;
  // The program may write: an image that cannot be written is then noted.
  bool writes_volume = false;
};

int host_main(const ProgramSetup& setup, int argc, char** argv);

}  // namespace apps
