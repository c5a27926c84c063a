// docpager on the machine: the current folder (read-only) when no image is named.

#include "apps/host_main.h"
#include "docpager/docpager.h"

int main(int argc, char** argv) {
  return apps::host_main(
      {machine::host::DOCPAGER_HELP, docpager::run, apps::DefaultDrive::CURRENT_FOLDER, true}, argc,
      argv);
}
