#pragma once
// The built-in demo volume as the programs start on it: the bytes the builder
// made at build time, laid onto a zeroed memory disk, with nothing built at
// run time.

#include "machine/fat/memory_device.h"
#include "machine/fat/result.h"

namespace machine::demo_image {

fat::Result<fat::MemoryDevice> embedded_demo_volume();

}  // namespace machine::demo_image
