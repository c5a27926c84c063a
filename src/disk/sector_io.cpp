/*
 * Moves raw sectors of the current drive in and out of the start of read_buffer, with one shared
 * packet describing each transfer. A caller sets the packet's first sector and count, reads, and
 * then searches the buffer, so each new transfer overwrites the bytes that an earlier one left
 * there. The transfer address has to be attached before the first read, and the geometry loaded
 * before root or cluster sector numbers are worked out from it. Disk errors and refused volumes
 * end in a message and leave by abandoning the command, so callers test no result.
 */
#include "disk/sector_io.h"

#include <algorithm>
#include <cstring>

#include "console/number_text.h"
#include "console/prompts.h"
#include "console/screen_text.h"
#include "shared/abort.h"

namespace folioglyph {
namespace {

constexpr auto READ_ERROR = screen_text(ST_NEWLINE, ST_NEWLINE, attribute(ERROR_ATTRIBUTE),
                                        "ERROR Reading a Logical Sector.  ");
constexpr auto WRITE_ERROR =
    screen_text(ST_NEWLINE, ST_NEWLINE, attribute(ERROR_ATTRIBUTE),
                "ERROR Writing \"Pointer\" sector in root directory ", ST_NEWLINE, ST_NEWLINE);
constexpr auto AX_ERROR_CODE = screen_text(" AX Error code ");
constexpr auto SECTOR_SIZE_REFUSED =
    screen_text(attribute(0x07), ST_CLEAR, ST_NEWLINE, ST_NEWLINE, attribute(ERROR_ATTRIBUTE),
                "Current Drive doesn't use the standard 512 bytes per sector", ST_NEWLINE);
constexpr auto ROOT_SIZE_REFUSED =
    screen_text(ST_NEWLINE, ST_NEWLINE, attribute(ERROR_ATTRIBUTE),
                "Current Drive's root directory size is not supported ");

// The name fills positions 0-6, position 7 pads it to eight, and 8-10 are a blank extension, so an
// entry POINTER.TXT does not match.
constexpr std::array<uint8_t, SEARCH_PACKING_POSITIONS> POINTER_SEARCH_NAME = {
    'P', 'O', 'I', 'N', 'T', 'E', 'R', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

}  // namespace

SectorIo::SectorIo(platform::Platform& platform, ScreenWriter& screen, KeyReader& keys,
                   const ProgramState& state, WorkBlocks& blocks)
    : search_name(POINTER_SEARCH_NAME),
      platform_(platform),
      screen_(screen),
      keys_(keys),
      state_(state),
      blocks_(blocks) {}

void SectorIo::attach_read_buffer() {
  packet.transfer_buffer = blocks_.read_buffer_address;
}

// The transfer address is left alone, so attaching the buffer once is enough.
void SectorIo::reset_packet() {
  packet.first_sector = 0;
  packet.sector_count = 1;
}

void SectorIo::clear_read_buffer() {
  std::memset(blocks_.read_buffer, 0, READ_BUFFER_CLEAR_BYTES);
}

// The drive is looked up at each call, but geometry and data_area stay those of the drive that
// read_geometry last saw.
void SectorIo::read_sectors() {
  platform::AbsoluteDiskError code = platform_.dos.absolute_read(state_.current_drive, packet);
  if (code != platform::ABSOLUTE_OK) fail_read(code);
}

void SectorIo::write_pointer_sector(const uint8_t* pointer_sector, uint16_t pointer_sector_number,
                                    WriteFailureEsc esc) {
  // This comes before the sector number is set because it zeroes that field; it also drops a count
  // of 100 left by the root block, which would write far more than one sector.
  reset_packet();
  packet.first_sector = pointer_sector_number;
  std::memcpy(blocks_.read_buffer, pointer_sector, POINTER_SECTOR_BYTES);
  platform::AbsoluteDiskError code = platform_.dos.absolute_write(state_.current_drive, packet);
  if (code != platform::ABSOLUTE_OK) fail_pointer_write(code, esc);
}

std::optional<FoundEntry> SectorIo::find_entry(uint16_t length_bytes, EntryFilter filter) const {
  // A trailing partial entry is left out: with 100 bytes, positions 0, 32 and 64 are compared, and
  // 96 is not because 96 + 32 exceeds 100.
  for (uint32_t position = 0; position + DIR_ENTRY_BYTES <= length_bytes;
       position += DIR_ENTRY_BYTES) {
    DirEntry entry(blocks_.read_buffer + position);
    if (filter == EntryFilter::SKIP_LABELS_AND_LONG_NAMES && entry.is_label_or_long_name()) {
      continue;
    }
    if (entry.has_name(search_name.data())) {
      return FoundEntry{static_cast<uint16_t>(position), entry.start_cluster()};
    }
  }
  return std::nullopt;
}

void SectorIo::read_geometry() {
  clear_read_buffer();
  reset_packet();
  read_sectors();
  BootSectorLayout layout = read_boot_sector_layout(blocks_.read_buffer);
  // Both are stored before the checks, so a refused volume leaves its values here.
  geometry = layout.geometry;
  data_area = layout.data_area;
  // The root block must fit read_buffer, and the root scan divides by the
  // sector size.
  if (geometry.bytes_per_sector == 0 || geometry.bytes_per_sector > STANDARD_SECTOR_BYTES) {
    show_sector_size_refusal();
    abort_to_main_loop();
  }
  // Beyond these bounds the root block or root_bytes would not describe the root.
  // A root past sector 65,535 is one the 16-bit sector numbers cannot reach:
  // they would read and write a sector of the reserved area or the FATs.
  if (layout.root_entries < MIN_ROOT_ENTRIES || layout.root_entries > MAX_ROOT_ENTRIES ||
      !layout.fits_16_bit_sector_numbers()) {
    refuse_root_size();
  }
  packet.first_sector = geometry.root_first_sector;
  packet.sector_count = ROOT_BLOCK_SECTORS;
  // A volume that ends inside the block gives what it has; the rest stays 0.
  if (data_area.total_sectors > geometry.root_first_sector &&
      data_area.total_sectors - geometry.root_first_sector < ROOT_BLOCK_SECTORS) {
    // A root at sector 19 on a volume of 99 sectors gives 80. The first test keeps the difference
    // above zero, and the second keeps it below 100, so the cast loses nothing.
    packet.sector_count =
        static_cast<uint16_t>(data_area.total_sectors - geometry.root_first_sector);
  }
  read_sectors();
}

void SectorIo::show_sector_size_refusal() {
  show_failure(keys_, SECTOR_SIZE_REFUSED);
}

void SectorIo::fail_read(platform::AbsoluteDiskError code) {
  beep(platform_.dos);
  screen_.print_text(READ_ERROR);
  // The number is printed between the two texts, ahead of its label.
  print_decimal(screen_, 0, code);
  screen_.print_text(AX_ERROR_CODE);
  any_key_prompt(keys_);
  abort_to_main_loop();
}

void SectorIo::fail_pointer_write(platform::AbsoluteDiskError code, WriteFailureEsc esc) {
  beep(platform_.dos);
  screen_.print_text(WRITE_ERROR);
  print_decimal(screen_, 0, code);
  screen_.print_text(AX_ERROR_CODE);
  screen_.print_text(PRESS_ANY_KEY);
  // The key is read here because its value decides the way out: Esc leaves the program only when
  // the caller allowed it.
  KeyResult key = keys_.read_key();
  if (esc == WriteFailureEsc::LEAVES_PROGRAM && key.kind == KeyKind::KEY_ESCAPE) {
    throw LeaveThroughExitPath{};
  }
  abort_to_main_loop();
}

void SectorIo::refuse_root_size() {
  fail_command(keys_, ROOT_SIZE_REFUSED);
}

}  // namespace folioglyph
