#pragma once
// What a fuzz run must never do to a volume, judged from the disk before and
// after the run, with the volume read by the oracle's own FAT reading:
//
// - every absolute write lands in the root directory area;
// - no write leaves the volume's partition window or passes its end;
// - every sector of a file or directory is unchanged, unless the file is a
//   command's target or output file or shares a cluster with one. The FAT
//   copies, clusters the FAT called free (an output's, what REPLACE allocates
//   past its target's end, and so also those a damaged entry points at) and
//   the output file's entry in its directory are the writes allowed; in the
//   root only the POINTER entry's start and saved clusters may change;
// - no two live chains share a cluster after the run where none did before.
//
// A target is resolved as the program's walk resolves it (raw entries, the
// first match, reads capped at POINTER's size). One reached through a deleted
// entry, one that is the POINTER file itself, or one without clusters in the
// data area has nothing a command may write.

#include <cstdint>
#include <string>
#include <vector>

#include "reliability/fuzz_disk.h"

namespace reliability::fuzz {

struct HarmRules {
  // Paths (absolute, upper case, 8.3) that REPLACE or RESTORE write over.
  std::vector<std::string> write_back_targets;
  // Absolute DOS paths of the files the run may create or rewrite.
  std::vector<std::string> outputs;
  // For a program that only reads.
  bool any_write_is_harm = false;
};

struct AbsoluteWrite {
  uint64_t first_sector = 0;
  uint32_t sector_count = 0;
};

struct RunFacts {
  // The run went back through the main menu's X: the POINTER entry was restored.
  bool ended_at_exit = false;
  std::vector<AbsoluteWrite> absolute_writes;
};

// One line per harm found; empty when the run did none. The disk must hold a
// volume the machine mounted.
std::vector<std::string> find_harm(const SparseDisk& disk, const HarmRules& rules,
                                   const RunFacts& facts);

}  // namespace reliability::fuzz
