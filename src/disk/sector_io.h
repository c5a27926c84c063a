#pragma once
// Absolute sector I/O on the current drive, always through the start of
// read_buffer: reading sectors, writing the one pointer sector back, the
// volume geometry from the boot sector, and looking an entry up by name.
//
// Every operation that can fail returns only on success: on failure it shows
// its message and "PRESS ANY KEY" and abandons the command
// (AbortToMainLoop; during start-up the program ends instead).

#include <array>
#include <cstdint>
#include <optional>

#include "console/key_reader.h"
#include "console/screen_writer.h"
#include "disk/dir_entry.h"
#include "disk/volume_geometry.h"
#include "platform/platform.h"
#include "shared/program_state.h"
#include "shared/work_blocks.h"

namespace folioglyph {

// Bytes that clear_read_buffer sets to 0 (32,727 words); the last 82 bytes
// of read_buffer are not touched.
constexpr uint16_t READ_BUFFER_CLEAR_BYTES = 0xFFAE;
constexpr uint16_t POINTER_SECTOR_BYTES = 512;
// The packing area of a path component: only its first 11 positions (the
// search name) are ever compared.
constexpr uint8_t SEARCH_PACKING_POSITIONS = 18;

// Which entries find_entry compares.
enum class EntryFilter : uint8_t {
  EVERY_ENTRY,                 // the lookup of a path: files, directories and labels alike
  SKIP_LABELS_AND_LONG_NAMES,  // the start-up scan for the POINTER entry
};

// What to do when the user presses Esc at the "PRESS ANY KEY" of a failed
// pointer-sector write.
enum class WriteFailureEsc : uint8_t {
  ABANDONS_COMMAND,  // like any other key
  LEAVES_PROGRAM,    // LeaveThroughExitPath: the way out of a restore that keeps failing
};

struct FoundEntry {
  uint16_t position_bytes = 0;  // from the start of read_buffer
  uint16_t start_cluster = 0;
};

class SectorIo {
 public:
  SectorIo(platform::Platform& platform, ScreenWriter& screen, KeyReader& keys,
           const ProgramState& state, WorkBlocks& blocks);
  SectorIo(const SectorIo&) = delete;
  SectorIo& operator=(const SectorIo&) = delete;

  // Start-up, once read_buffer is taken: every transfer goes through its start.
  void attach_read_buffer();

  // first_sector := 0, sector_count := 1.
  void reset_packet();
  // The first 65,454 bytes of read_buffer := 0.
  void clear_read_buffer();
  // sector_count sectors from first_sector into read_buffer from its start.
  void read_sectors();
  // Writes the 512-byte pointer sector to logical sector pointer_sector_number,
  // through the first 512 bytes of read_buffer (what the caller had there is
  // overwritten). The packet is reset first.
  void write_pointer_sector(const uint8_t* pointer_sector, uint16_t pointer_sector_number,
                            WriteFailureEsc esc);
  // The first entry among the whole entries of the first length_bytes of
  // read_buffer whose bytes 0-10 equal search_name; free and deleted entries
  // are compared like any other.
  std::optional<FoundEntry> find_entry(uint16_t length_bytes, EntryFilter filter) const;
  // Reads the boot sector, fills geometry and data_area, then reads the
  // 100-sector root block: read_buffer holds it from its start, first_sector is
  // root_first_sector and sector_count 100 (fewer only on a volume that ends
  // sooner). A sector size of 0 or above 512, a root directory of fewer
  // than 16 or more than 1,600 entries, and a root or data area that does not
  // lie below sector 65,536 are refused before the block is read.
  void read_geometry();

  // The 512-byte message of start-up ("Current Drive doesn't use the standard
  // 512 bytes per sector") with its beep and "PRESS ANY KEY"; it returns.
  void show_sector_size_refusal();

  platform::SectorPacket packet;
  VolumeGeometry geometry;
  DataArea data_area;
  // "POINTER" and four blanks from program start until a path walk packs a
  // component into it; positions 11-17 are never compared.
  std::array<uint8_t, SEARCH_PACKING_POSITIONS> search_name;

 private:
  [[noreturn]] void fail_read(platform::AbsoluteDiskError code);
  [[noreturn]] void fail_pointer_write(platform::AbsoluteDiskError code, WriteFailureEsc esc);
  [[noreturn]] void refuse_root_size();

  platform::Platform& platform_;
  ScreenWriter& screen_;
  KeyReader& keys_;
  const ProgramState& state_;
  WorkBlocks& blocks_;
};

}  // namespace folioglyph
