// folioglyph on the machine: the demo volume when no image is named.

#include "apps/host_main.h"
#include "shell/program.h"

int main(int argc, char** argv) {
  return apps::host_main({machine::host::FOLIOGLYPH_HELP, folioglyph::run,
                          apps::DefaultDrive::DEMO_VOLUME, false, true, true},
                         argc, argv);
}
