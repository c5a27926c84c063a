#pragma once
// The POINTER file installed in-process, on volumes folioprep refuses on
// purpose because the program must refuse them at start-up (odd sector
// sizes, root directories it cannot describe): the tests of that refusal
// still need a POINTER file for the program to find. Header only: the test
// areas that include it link the prep library.

#include <optional>
#include <string>

#include "machine/fat/fat_volume.h"
#include "machine/fat/open_volume.h"
#include "machine/prep/pointer_prep.h"

namespace support {

inline bool install_pointer_in_process(const std::string& image) {
  auto opened = machine::fat::open_volume(image, std::nullopt);
  if (!opened) return false;
  auto volume = machine::fat::FatVolume::mount(*opened->device);
  return volume && machine::prep::install_pointer(*volume, {}).ok();
}

}  // namespace support
