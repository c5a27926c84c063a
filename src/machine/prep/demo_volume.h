#pragma once
// The built-in demo volume: a 1.44 MB FAT12 diskette with a ready POINTER
// file, directories with long names, a deleted entry, a path four levels deep,
// a directory of more than 600 entries, text and binary files, and the four
// documents in the root directory. The same bytes every time.

#include "machine/fat/memory_device.h"
#include "machine/fat/result.h"

namespace machine::prep {

constexpr const char* DEMO_DEEP_DIRECTORY = "\\WORK\\DOCS\\ARCHIVE\\1999";
constexpr const char* DEMO_LARGE_DIRECTORY = "\\MANY";
constexpr uint32_t DEMO_LARGE_DIRECTORY_FILES = 640;

// Builds the volume in memory.
fat::Result<fat::MemoryDevice> build_demo_volume();

}  // namespace machine::prep
