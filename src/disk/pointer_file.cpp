#include "disk/pointer_file.h"

#include <algorithm>
#include <cstring>

#include "console/prompts.h"
#include "console/screen_text.h"
#include "shared/abort.h"

namespace folioglyph {
namespace {

constexpr auto NOT_IN_ROOT =
    screen_text(ST_CLEAR, ST_NEWLINE, ST_NEWLINE, attribute(ERROR_ATTRIBUTE),
                "\"POINTER\" file isn`t in the root directory (current drive) ");
constexpr auto READ_FAILED = screen_text(ST_NEWLINE, ST_NEWLINE, attribute(ERROR_ATTRIBUTE),
                                         "ERROR, Reading a sub-directory via \"POINTER\" ");
constexpr auto ENTRY_NOT_FOUND =
    screen_text(ST_CLEAR, attribute(ERROR_ATTRIBUTE),
                " Unable to locate root directory entry sector for \"POINTER\"!!!", ST_NEWLINE);
// It ends in a new line, as the 512-byte message does: it fills 78 columns, and
// " PRESS ANY KEY" after it would wrap below the screen, where nobody sees it.
constexpr auto CANNOT_REPAIR = screen_text(
    ST_NEWLINE, ST_NEWLINE, attribute(ERROR_ATTRIBUTE),
    "\"POINTER\" file doesn`t begin with its signature and can`t be repaired safely ", ST_NEWLINE);

bool begins_with_signature(const uint8_t* bytes) {
  return std::memcmp(bytes, POINTER_SIGNATURE, SIGNATURE_COMPARE_LENGTH) == 0;
}

}  // namespace

PointerFile::PointerFile(platform::Platform& platform, KeyReader& keys, CommandState& state,
                         WorkBlocks& blocks, SectorIo& sector_io)
    : platform_(platform), keys_(keys), state_(state), blocks_(blocks), sector_io_(sector_io) {}

PointerResult PointerFile::locate_pointer() {
  if (open_pointer() == PointerResult::FAILED) return PointerResult::FAILED;
  read_pointer_block();
  close_pointer();

  signature_matched = to_flag(blocks_.read_length >= SIGNATURE_COMPARE_LENGTH &&
                              begins_with_signature(blocks_.read_buffer));
  // Taken for an entry that an earlier run left diverted.
  if (!is_set(signature_matched)) pointer_diverted = FLAG_TRUE;

  sector_io_.read_geometry();
  std::optional<FoundEntry> found = scan_root_for_entry();
  if (!found) {
    show_failure(keys_, ENTRY_NOT_FOUND);
    return PointerResult::FAILED;
  }

  pointer_entry_offset = found->position_bytes;
  DirEntry entry_on_disk(blocks_.read_buffer + pointer_entry_offset);
  if (is_set(signature_matched)) entry_on_disk.set_saved_cluster(entry_on_disk.start_cluster());
  std::memcpy(pointer_sector.data(), blocks_.read_buffer, POINTER_SECTOR_BYTES);
  // After a failed signature this puts the saved cluster back as the start
  // cluster, in memory only; the first restore writes it.
  pointer_entry().set_start_cluster(pointer_entry().saved_cluster());
  pointer_sector_number = static_cast<uint16_t>(sector_io_.packet.first_sector);

  // Bytes 16-17 of an entry that the program never wrote hold whatever the
  // file system put there: restoring them blindly could point the file anywhere.
  if (!is_set(signature_matched) && !saved_cluster_proven(pointer_entry().saved_cluster())) {
    show_failure(keys_, CANNOT_REPAIR);
    pointer_diverted = FLAG_CLEAR;
    return PointerResult::FAILED;
  }
  pointer_sector_held = FLAG_TRUE;
  return PointerResult::SUCCEEDED;
}

std::optional<FoundEntry> PointerFile::scan_root_for_entry() {
  const VolumeGeometry& geometry = sector_io_.geometry;
  sector_io_.reset_packet();
  sector_io_.clear_read_buffer();
  sector_io_.packet.first_sector = geometry.root_first_sector;
  // Every sector that holds root entries is searched, a last partial one
  // included, but only as far as the root reaches. read_geometry has
  // refused a sector size of 0 and bounded the root.
  uint16_t bytes_left = geometry.root_bytes;
  while (bytes_left > 0) {
    sector_io_.read_sectors();
    uint16_t sector_bytes = std::min(bytes_left, geometry.bytes_per_sector);
    std::optional<FoundEntry> found =
        sector_io_.find_entry(sector_bytes, EntryFilter::SKIP_LABELS_AND_LONG_NAMES);
    if (found) return found;
    ++sector_io_.packet.first_sector;
    bytes_left = static_cast<uint16_t>(bytes_left - sector_bytes);
  }
  return std::nullopt;
}

bool PointerFile::saved_cluster_proven(uint16_t saved_cluster) {
  const DataArea& data_area = sector_io_.data_area;
  if (!data_area.holds_cluster(saved_cluster)) return false;
  sector_io_.reset_packet();
  sector_io_.clear_read_buffer();
  sector_io_.packet.first_sector = data_area.cluster_first_sector(saved_cluster);
  sector_io_.read_sectors();
  return begins_with_signature(blocks_.read_buffer);
}

PointerResult PointerFile::open_pointer() {
  blocks_.read_position = 0;
  blocks_.read_length = 0;
  blocks_.text_fill = 0;
  platform::DosResult<uint16_t> opened =
      platform_.dos.open_file(POINTER_FILE_NAME, platform::OpenAccess::READ);
  if (opened.ok()) {
    pointer_handle = opened.value;
    pointer_open = FLAG_TRUE;
    return PointerResult::SUCCEEDED;
  }
  show_failure(keys_, NOT_IN_ROOT);
  return PointerResult::FAILED;
}

void PointerFile::read_pointer_block() {
  blocks_.read_length = 0;
  blocks_.read_position = 0;
  platform::DosResult<uint16_t> read =
      platform_.dos.read_file(pointer_handle, POINTER_BLOCK_SIZE, blocks_.read_buffer);
  if (read.ok()) {
    blocks_.read_length = read.value;
    if (read.value != POINTER_BLOCK_SIZE) state_.end_of_input = FLAG_TRUE;
    return;
  }
  blocks_.read_length = 0;
  blocks_.text_fill = 0;
  fail_command(keys_, READ_FAILED);
}

void PointerFile::close_pointer() {
  if (is_set(pointer_open)) platform_.dos.close_file(pointer_handle);
  pointer_open = FLAG_CLEAR;
}

void PointerFile::divert_pointer(uint16_t start_cluster) {
  pointer_entry().set_start_cluster(start_cluster);
  sector_io_.write_pointer_sector(pointer_sector.data(), pointer_sector_number,
                                  WriteFailureEsc::ABANDONS_COMMAND);
  pointer_diverted = FLAG_TRUE;
}

void PointerFile::restore_pointer() {
  pointer_entry().set_start_cluster(pointer_entry().saved_cluster());
  sector_io_.write_pointer_sector(pointer_sector.data(), pointer_sector_number,
                                  WriteFailureEsc::LEAVES_PROGRAM);
  pointer_diverted = FLAG_CLEAR;
}

}  // namespace folioglyph
