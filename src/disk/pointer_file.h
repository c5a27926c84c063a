#pragma once
// The POINTER file: the one file in the root directory through which the
// program reads and writes the raw bytes of any sub-directory. Its entry is
// diverted to a directory's start cluster by an absolute write of the pointer
// sector (the root-directory sector that holds the entry, kept in memory from
// start-up), and pointed back at the file's own data after every command.
//
// Bytes 16-17 of the entry hold the saved cluster, the file's own first
// cluster, so that a diverted entry always has its way back beside it, also
// for a later run.

#include <array>
#include <cstdint>
#include <optional>

#include "console/key_reader.h"
#include "console/screen_writer.h"
#include "disk/sector_io.h"
#include "platform/platform.h"
#include "shared/command_state.h"
#include "shared/flags.h"
#include "shared/work_blocks.h"

namespace folioglyph {

constexpr char POINTER_FILE_NAME[] = "\\POINTER";
// The file's contents begin with this text (77 characters, no terminator).
constexpr char POINTER_SIGNATURE[] =
    "\"Folioglyphometer\" indirect access to a Sub-Dir.  <<<<<< DO NOT MODIFY >>>>>>";
constexpr uint16_t POINTER_SIGNATURE_LENGTH = sizeof(POINTER_SIGNATURE) - 1;
static_assert(POINTER_SIGNATURE_LENGTH == 77);
// Only the part up to and including "DO NOT MODIFY" is compared.
constexpr uint16_t SIGNATURE_COMPARE_LENGTH = 70;
// Every read of \POINTER asks for this many bytes (600 entries).
constexpr uint16_t POINTER_BLOCK_SIZE = 19200;

enum class PointerResult : uint8_t { SUCCEEDED, FAILED };

class PointerFile {
 public:
  PointerFile(platform::Platform& platform, KeyReader& keys, CommandState& state,
              WorkBlocks& blocks, SectorIo& sector_io);
  PointerFile(const PointerFile&) = delete;
  PointerFile& operator=(const PointerFile&) = delete;

  // The start-up check: reads the file's first block for the signature, reads
  // the geometry, finds the entry in the root directory (labels and long-name
  // entries skipped) and keeps its sector as the pointer sector. A signature
  // that does not match marks the entry as left diverted by an earlier run;
  // its saved cluster is then used only when it is proven (inside the data
  // area, and its first sector begins with the signature). Writes nothing.
  // FAILED: the message and "PRESS ANY KEY" have been shown. A failed sector
  // or file read abandons with AbortToMainLoop after its message.
  PointerResult locate_pointer();
  // Opens \POINTER read-only. FAILED: the message and "PRESS ANY KEY" have
  // been shown.
  PointerResult open_pointer();
  // The next POINTER_BLOCK_SIZE bytes into read_buffer: read_length is the
  // count, read_position 0, and end_of_input is set after a short block (never
  // cleared here). Abandons the command on a failed read.
  void read_pointer_block();
  // Closes the read-only handle if it is open.
  void close_pointer();
  // Points the entry on disk at start_cluster. Abandons the command when the
  // write fails (pointer_diverted then keeps its earlier value).
  void divert_pointer(uint16_t start_cluster);
  // Points the entry on disk back at the file's own data. When the write
  // fails pointer_diverted stays set; Esc at its "PRESS ANY KEY" throws
  // LeaveThroughExitPath, any other key abandons the command.
  void restore_pointer();
  // The file's own first cluster: the saved cluster of the entry.
  uint16_t own_cluster() const {
    return load_u16(pointer_sector.data() + pointer_entry_offset, DIR_SAVED_CLUSTER);
  }

  // The pointer sector as read at start-up, apart from bytes 16-17 and 26-27
  // of the entry.
  std::array<uint8_t, POINTER_SECTOR_BYTES> pointer_sector{};
  uint16_t pointer_sector_number = 0;
  uint16_t pointer_entry_offset = 0;
  Flag pointer_sector_held = FLAG_CLEAR;
  Flag signature_matched = FLAG_CLEAR;
  // Set while the entry on disk may point at a directory.
  Flag pointer_diverted = FLAG_CLEAR;
  uint16_t pointer_handle = 0;
  Flag pointer_open = FLAG_CLEAR;

 private:
  DirEntry pointer_entry() { return DirEntry(pointer_sector.data() + pointer_entry_offset); }
  std::optional<FoundEntry> scan_root_for_entry();
  bool saved_cluster_proven(uint16_t saved_cluster);

  platform::Platform& platform_;
  KeyReader& keys_;
  CommandState& state_;
  WorkBlocks& blocks_;
  SectorIo& sector_io_;
};

}  // namespace folioglyph
