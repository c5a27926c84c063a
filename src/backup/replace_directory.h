#pragma once
// The write path that REPLACE and RESTORE share: the back-up source, block
// by block, over the target directory's bytes in place, through a read/write
// handle on the diverted \POINTER (byte k of the file is byte k of the
// directory).

#include <cstdint>

#include "platform/dos.h"
#include "shared/flags.h"

namespace folioglyph {

struct BackupParts;

// pointer_rw: the read/write handle on \POINTER, with its open flag. The main
// loop's reset closes it before it restores the POINTER entry.
struct PointerRw {
  uint16_t handle = 0;
  Flag open = FLAG_CLEAR;
  // Where in the file the current block is written.
  uint32_t block_position = 0;

  // Closes the handle if it is open.
  void close(platform::Dos& dos);
};

// Refuses a target that has no chain of its own to write over: a start
// cluster below 2 (an empty file), where DOS would give the diverted POINTER
// entry a new chain that the reset's restore then orphans; one past the
// volume's last cluster (a damaged entry); a target reached through a deleted
// entry, whose clusters the FAT calls free and DOS may have given to another
// file; and the POINTER file itself (its start cluster is POINTER's own, by
// whatever name it was reached), whose signature the write would destroy.
// Shows ""Target" has no clusters to overwrite (NOT a sub-directory) " and
// abandons the command; returns otherwise. Needs the geometry that the
// directory walk read.
void refuse_target_not_safe_to_overwrite(BackupParts& parts);
// Shows the same ""Target" has no clusters to overwrite" message and abandons
// the command: also for a target that DOS does not list as a directory
// (RESTORE's count check would otherwise pass with 0 found of 0).
[[noreturn]] void refuse_with_no_clusters_text(BackupParts& parts);

// Writes the whole source over the target. Preconditions: the POINTER entry
// points at the target (the directory walk), the read-only POINTER handle is
// closed, the source is ready for read_block (the open back-up file, or
// spare_buffer with restore_mode RESTORE_FROM_MEMORY) and end_of_input
// describes it. Blocks of block_size bytes are read into read_buffer, laid
// over what is read of the target in text_buffer and written back at the
// position where they were read; once a read of the target comes back short
// (dest_ended) later blocks are written without a read. Returns after the
// "Replaced" or "Restored" notice; every failure abandons the command after
// its message, and blocks already written stay written.
void replace_directory(BackupParts& parts);

}  // namespace folioglyph
