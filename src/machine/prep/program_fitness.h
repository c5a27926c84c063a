#pragma once
// What folioglyph refuses at start-up, judged by folioprep before it calls a
// volume ready or prepares it: a volume the program cannot use is no use
// prepared.

#include <optional>
#include <string>

#include "machine/fat/boot_sector.h"

namespace machine::prep {

// The program's limits: its sector size, the root directory its root block
// describes, and the sector numbers its 16-bit fields reach.
constexpr uint32_t PROGRAM_SECTOR_BYTES = 512;
constexpr uint32_t PROGRAM_MIN_ROOT_ENTRIES = 16;
constexpr uint32_t PROGRAM_MAX_ROOT_ENTRIES = 1600;
constexpr uint32_t PROGRAM_SECTOR_LIMIT = 65536;  // the root and the data area begin below it

// Why folioglyph would refuse the volume, as one clause of folioprep's
// message ("folioglyph cannot use this volume: ..."); none when it takes it.
std::optional<std::string> program_refusal(const fat::Geometry& geometry);

}  // namespace machine::prep
