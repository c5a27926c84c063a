#pragma once
// The DOS services both programs call (INT 21h, INT 25h/26h, INT 2Fh 1600h).
// Every failure comes back as a DOS error code; no service throws, except
// that the machine may switch itself off (a power cut) inside any of them.

#include <cstdint>

#include "platform/dos_error.h"
#include "platform/memory.h"

namespace platform {

// The large-volume packet of INT 25h/26h (CX = FFFFh form).
struct SectorPacket {
  uint32_t first_sector = 0;  // counted from the start of the volume
  uint16_t sector_count = 1;
  FarPointer transfer_buffer;  // where the sectors land or come from
};

enum class OpenAccess : uint8_t {
  READ = 0x00,
  READ_WRITE_DENY_NONE = 0x42,
};

enum class SeekMethod : uint8_t {
  FROM_START = 0,
  FROM_CURRENT = 1,
  FROM_END = 2,
};

struct DosVersion {
  uint8_t major = 7;
  uint8_t minor = 10;
};

constexpr uint16_t FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr uint8_t LOCK_LEVEL_WRITE = 4;
constexpr uint16_t LOCK_PERMISSIONS_WRITE = 0x0001;
constexpr uint16_t CURRENT_DIRECTORY_BYTES = 64;

class Dos {
 public:
  virtual ~Dos() = default;

  // 02h: one character at the cursor, as a teletype (CR, LF, BEL act).
  virtual void display_character(uint8_t character) = 0;
  // 09h: the bytes up to the first '$'.
  virtual void display_string(const uint8_t* text) = 0;
  // 19h: 0 = A.
  virtual uint8_t get_current_drive() = 0;
  // 30h.
  virtual DosVersion get_version() = 0;
  // 4Ah: resize the block at segment to paragraphs; on failure value is the
  // largest size that would have fitted.
  virtual DosResult<uint16_t> resize_memory(uint16_t segment, uint16_t paragraphs) = 0;
  // 48h: value is the segment of the new block; on failure the largest free block.
  virtual DosResult<uint16_t> allocate_memory(uint16_t paragraphs) = 0;
  // The segment of the program's own memory block (its PSP), for 4Ah.
  virtual uint16_t program_segment() = 0;
  // 4Ch: records the return code and switches the program off: the caller
  // returns from its entry point right after, and later services do nothing.
  virtual void terminate(uint8_t return_code) = 0;

  // 440Dh minor 4Ah / 6Ah. drive: 1 = A.
  virtual DosError lock_logical_volume(uint8_t drive, uint8_t lock_level, uint16_t permissions) = 0;
  virtual DosError unlock_logical_volume(uint8_t drive) = 0;

  // 3Ch: value is the handle.
  virtual DosResult<uint16_t> create_file(const char* name, uint16_t attribute) = 0;
  // 3Dh: value is the handle.
  virtual DosResult<uint16_t> open_file(const char* name, OpenAccess access) = 0;
  // 3Fh: value is the count read, fewer at end of file.
  virtual DosResult<uint16_t> read_file(uint16_t handle, uint16_t count, uint8_t* buffer) = 0;
  // 40h: value is the count written; fewer than asked when the disk is full.
  virtual DosResult<uint16_t> write_file(uint16_t handle, uint16_t count,
                                         const uint8_t* buffer) = 0;
  // 42h: value is the new position.
  virtual DosResult<uint32_t> move_file_pointer(uint16_t handle, SeekMethod method,
                                                int32_t distance) = 0;
  // 3Eh.
  virtual DosError close_file(uint16_t handle) = 0;
  // 47h: drive 0 = current, 1 = A. Fills buffer (CURRENT_DIRECTORY_BYTES) with
  // the path without drive or leading backslash, 0-ended, empty at the root.
  virtual DosError get_current_directory(uint8_t drive, char* buffer) = 0;
  // 4Eh / 4Fh: failure means no (further) match. The match record stays
  // inside the machine.
  virtual DosError find_first(const char* pattern, uint8_t attribute_mask) = 0;
  virtual DosError find_next() = 0;

  // INT 25h / 26h, drive 0 = A. Returns ABSOLUTE_OK or the 16-bit error code.
  virtual AbsoluteDiskError absolute_read(uint8_t drive, const SectorPacket& packet) = 0;
  virtual AbsoluteDiskError absolute_write(uint8_t drive, const SectorPacket& packet) = 0;

  // INT 2Fh 1600h: the AL byte; 0 means no Windows enhanced mode.
  virtual uint8_t windows_enhanced_mode_check() = 0;
};

}  // namespace platform
