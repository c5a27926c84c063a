#include <cstring>

#include "console/prompts.h"
#include "console/screen_text.h"
#include "shared/abort.h"
#include "shell/program.h"

namespace folioglyph {
namespace {

// The program's own block after the resize: its PSP and stack.
constexpr uint16_t PROGRAM_PARAGRAPHS = 0x0100;
constexpr uint8_t FIRST_DOS_WITH_FOUR = 4;
constexpr uint8_t FIRST_DOS_WITH_VOLUME_LOCK = 7;
constexpr uint8_t DEFAULT_DRIVE = 0;  // for DOS 47h

constexpr auto NOT_ENOUGH_MEMORY =
    screen_text(ST_CLEAR, ST_NEWLINE, ST_NEWLINE, attribute(ERROR_ATTRIBUTE),
                "NOT ENOUGH MEMORY AVAILABLE", ST_NEWLINE, ST_NEWLINE);
constexpr auto DOS_TOO_OLD =
    screen_text(attribute(0x07), ST_CLEAR, ST_NEWLINE, ST_NEWLINE, attribute(ERROR_ATTRIBUTE),
                "You MUST have Dos V4.0 or higher ");
constexpr auto WINDOWS_ENHANCED =
    screen_text(attribute(0x07), ST_CLEAR, ST_NEWLINE, ST_NEWLINE, attribute(ERROR_ATTRIBUTE),
                " You MUST be in \"real\" (actual) Dos mode ");
constexpr auto LOCK_REFUSED = screen_text(ST_CLEAR, attribute(ERROR_ATTRIBUTE),
                                          "Unable to \"LOCK\" the current drive for Write access ");

}  // namespace

StartupResult Program::startup() {
  // The video mode to set again on every pass, and the adapter: every
  // message from here on can be shown.
  state.saved_video_mode = platform.bios.get_video_mode();
  screen.probe_adapter();

  // The program's block shrunk, and the three work blocks.
  if (!take_work_blocks()) {
    show_failure(keys, NOT_ENOUGH_MEMORY);
    return StartupResult::EXIT;
  }

  // The drive and directory, captured once for the whole run.
  capture_local_dir();
  state.current_drive = platform.dos.get_current_drive();

  // DOS 4 or later, outside Windows enhanced mode. The version is needed only here.
  uint8_t dos_major = platform.dos.get_version().major;
  if (dos_major < FIRST_DOS_WITH_FOUR) {
    show_failure(keys, DOS_TOO_OLD);
    return StartupResult::EXIT;
  }
  if (platform.dos.windows_enhanced_mode_check() != 0) {
    show_failure(keys, WINDOWS_ENHANCED);
    return StartupResult::EXIT;
  }

  // \POINTER opens. The open has shown its own message when it fails.
  if (pointer_file.open_pointer() == PointerResult::FAILED) return StartupResult::EXIT;
  pointer_file.close_pointer();

  // The volume locked for writing, on DOS 7 and later.
  if (dos_major >= FIRST_DOS_WITH_VOLUME_LOCK) {
    platform::DosError locked = platform.dos.lock_logical_volume(
        static_cast<uint8_t>(state.current_drive + 1), platform::LOCK_LEVEL_WRITE,
        platform::LOCK_PERMISSIONS_WRITE);
    if (locked != platform::DosError::NONE) {
      show_failure(keys, LOCK_REFUSED);
      return StartupResult::EXIT;
    }
    state.volume_locked = FLAG_TRUE;
  }

  // The POINTER entry located and checked, its sector kept.
  if (set_up_pointer() == PointerResult::FAILED) return StartupResult::EXIT;

  // 512-byte sectors only.
  if (sector_io.geometry.bytes_per_sector != STANDARD_SECTOR_BYTES) {
    sector_io.show_sector_size_refusal();
    return StartupResult::EXIT;
  }

  return StartupResult::MAIN_LOOP;
}

bool Program::take_work_blocks() {
  platform::Dos& dos = platform.dos;
  // Only a shrink: DOS grants it, and the blocks below tell whether there is room.
  dos.resize_memory(dos.program_segment(), PROGRAM_PARAGRAPHS);
  platform::DosResult<uint16_t> read_block = dos.allocate_memory(WORK_BLOCK_PARAGRAPHS);
  if (!read_block.ok()) return false;
  platform::DosResult<uint16_t> text_block = dos.allocate_memory(WORK_BLOCK_PARAGRAPHS);
  if (!text_block.ok()) return false;
  platform::DosResult<uint16_t> spare_block = dos.allocate_memory(WORK_BLOCK_PARAGRAPHS);
  if (!spare_block.ok()) return false;

  platform::Memory& memory = platform.bios.memory();
  blocks.read_buffer = memory.at(read_block.value, 0);
  blocks.text_buffer = memory.at(text_block.value, 0);
  blocks.spare_buffer = memory.at(spare_block.value, 0);
  blocks.read_buffer_address = platform::FarPointer{0, read_block.value};
  sector_io.attach_read_buffer();
  return true;
}

void Program::capture_local_dir() {
  std::array<char, LOCAL_DIR_BYTES>& local_dir = state.local_dir;
  local_dir.fill(0);
  local_dir[0] = static_cast<char>('A' + platform.dos.get_current_drive());
  local_dir[1] = ':';
  local_dir[2] = '\\';
  platform.dos.get_current_directory(DEFAULT_DRIVE, local_dir.data() + 3);
  local_dir.back() = 0;
}

PointerResult Program::set_up_pointer() {
  // No main loop runs yet: an abort raised by a failed read (after its
  // message) ends the program instead.
  try {
    return pointer_file.locate_pointer();
  } catch (const AbortToMainLoop&) {
    return PointerResult::FAILED;
  }
}

}  // namespace folioglyph
