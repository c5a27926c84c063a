/*
 * Answers a program's DOS calls for one drive out of the configuration, the console and memory
 * object, and the Drive. start() is the way in: it proves the start directory exists before it
 * builds the object. The services here that act on the machine or the drive first test running(),
 * which terminate() turns false by storing the return code. absolute_read and absolute_write share
 * one checked path that turns a segment and offset into a host pointer before the drive sees it.
 */
#include "machine/dos/dos_services.h"

#include <algorithm>
#include <cstring>

namespace machine::dos {

using platform::DosError;
using platform::DosResult;

namespace {

constexpr uint8_t WINDOWS_ENHANCED_MODE_RUNNING = 0x04;  // the version byte Windows 4 reports
constexpr uint8_t MAX_LOCK_LEVEL = 4;
// Permissions may use the low three bits: 0x0005 is accepted, 0x0008 is refused.
constexpr uint16_t LOCK_PERMISSION_BITS = 0x0007;
constexpr uint8_t FIRST_VERSION_WITH_VOLUME_LOCKS = 7;

char upper_ascii(char letter) {
  return (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 'a' + 'A') : letter;
}

}  // namespace

DosStart DosServices::start(Drive& drive, const MachineConfig& config, PowerSwitch& power,
                            ConsoleAndMemory& console_and_memory, platform::Memory& memory) {
  const char letter = upper_ascii(config.drive_letter);
  if (letter < 'A' || letter > 'Z') {
    return {nullptr, std::string("the drive letter must be A to Z, not ") + config.drive_letter};
  }
  std::string text = config.start_directory.empty() ? "\\" : config.start_directory;
  // The closing separator makes resolve_path treat the whole text as a directory. "\WORK" becomes
  // "\WORK\" and yields the directory WORK; without it WORK would end up in the name field, and
  // the root would be used instead.
  if (text.back() != '\\' && text.back() != '/') text += '\\';
  // The empty current directory means that a start directory without a leading backslash counts
  // from the root.
  const auto resolved = resolve_path(text.c_str(), letter, {}, Wildcards::REFUSED);
  if (!resolved.ok()) {
    return {nullptr, "the start directory " + config.start_directory +
                         " is not a DOS path of at most 63 characters"};
  }
  if (drive.check_directory(resolved.value.directory) != DosError::NONE) {
    return {nullptr,
            "the start directory " + config.start_directory + " is not a directory on the drive"};
  }
  // Comes after check_directory, so that the reads made for that check are not counted as the
  // program's.
  drive.program_starts();
  // The constructor is private, which rules out std::make_unique here.
  return {std::unique_ptr<DosServices>(new DosServices(drive, config, power, console_and_memory,
                                                       memory, resolved.value.directory)),
          {}};
}

DosServices::DosServices(Drive& drive, const MachineConfig& config, PowerSwitch& power,
                         ConsoleAndMemory& console_and_memory, platform::Memory& memory,
                         DirectoryPath start_directory)
    : drive_(drive),
      config_(config),
      power_(power),
      console_and_memory_(console_and_memory),
      memory_(memory),
      current_directory_(std::move(start_directory)) {}

// Open files are dropped without a word to the drive: only a close writes.
DosServices::~DosServices() = default;

uint8_t DosServices::drive_index() const {
  return static_cast<uint8_t>(upper_ascii(config_.drive_letter) - 'A');
}

// Drive numbers count from 1 in these calls, with 0 for the current drive. For drive C,
// drive_index() is 2, so 0 and 3 match.
bool DosServices::names_own_drive(uint8_t drive_one_based) const {
  return drive_one_based == 0 || drive_one_based == drive_index() + 1;
}

void DosServices::display_character(uint8_t character) {
  if (running()) console_and_memory_.display_character(character);
}

void DosServices::display_string(const uint8_t* text) {
  if (running()) console_and_memory_.display_string(text);
}

uint8_t DosServices::get_current_drive() {
  return drive_index();
}

platform::DosVersion DosServices::get_version() {
  return platform::DosVersion{config_.dos_major, config_.dos_minor};
}

DosResult<uint16_t> DosServices::resize_memory(uint16_t segment, uint16_t paragraphs) {
  if (!running()) return DosResult<uint16_t>::failure(DosError::GENERAL_FAILURE);
  return console_and_memory_.resize_memory(segment, paragraphs);
}

DosResult<uint16_t> DosServices::allocate_memory(uint16_t paragraphs) {
  if (!running()) return DosResult<uint16_t>::failure(DosError::GENERAL_FAILURE);
  return console_and_memory_.allocate_memory(paragraphs);
}

uint16_t DosServices::program_segment() {
  // Answers without testing running(), as do the drive number, the version and the Windows check.
  return console_and_memory_.program_segment();
}

void DosServices::terminate(uint8_t return_code) {
  if (!running()) return;
  // DOS closes what a program left open when it ends.
  DriveService service(drive_);
  // One DriveService spans the whole loop, so the drive can put the writes of all these closes on
  // the volume together. It ends when the function returns, after the last file object is gone.
  for (auto& file : handles_) {
    if (!file) continue;
    // Moving the file out empties its slot before the close, and the object is destroyed at the
    // end of each pass.
    std::unique_ptr<DriveFile> closing = std::move(file);
    closing->close();
  }
  search_.reset();
  // Stored last: from here on running() is false, and a second terminate() returns early and keeps
  // the first code.
  return_code_ = return_code;
}

DosError DosServices::lock_logical_volume(uint8_t drive, uint8_t lock_level, uint16_t permissions) {
  if (!running()) return DosError::GENERAL_FAILURE;
  if (config_.dos_major < FIRST_VERSION_WITH_VOLUME_LOCKS) return DosError::INVALID_FUNCTION;
  if (!names_own_drive(drive)) return DosError::INVALID_DRIVE;
  // Levels 0 to 4 pass. Bad arguments are reported before the configured refusal below, so a
  // malformed request never gets LOCK_VIOLATION.
  if (lock_level > MAX_LOCK_LEVEL || (permissions & ~LOCK_PERMISSION_BITS) != 0) {
    return DosError::INVALID_FUNCTION;
  }
  if (config_.refuse_lock) return DosError::LOCK_VIOLATION;
  // Locks do not nest: a new one replaces the level and permissions of the last, and a single
  // unlock clears them.
  volume_lock_ = {true, lock_level, permissions};
  return DosError::NONE;
}

DosError DosServices::unlock_logical_volume(uint8_t drive) {
  if (!running()) return DosError::GENERAL_FAILURE;
  if (config_.dos_major < FIRST_VERSION_WITH_VOLUME_LOCKS) return DosError::INVALID_FUNCTION;
  if (!names_own_drive(drive)) return DosError::INVALID_DRIVE;
  if (config_.refuse_unlock) return DosError::LOCK_VIOLATION;
  // Succeeds even when no lock is held.
  volume_lock_ = {};
  return DosError::NONE;
}

DosError DosServices::get_current_directory(uint8_t drive, char* buffer) {
  if (!running()) return DosError::GENERAL_FAILURE;
  if (!names_own_drive(drive)) return DosError::INVALID_DRIVE;
  const std::string text = directory_text(current_directory_);
  // One byte is kept back for the terminator. For the root the text is empty and the buffer gets
  // just that 0 byte.
  const size_t length = std::min<size_t>(text.size(), platform::CURRENT_DIRECTORY_BYTES - 1);
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
  return DosError::NONE;
}

uint8_t DosServices::windows_enhanced_mode_check() {
  return config_.windows_enhanced_mode ? WINDOWS_ENHANCED_MODE_RUNNING : 0;
}

platform::AbsoluteDiskError DosServices::absolute_transfer(uint8_t drive,
                                                           const platform::SectorPacket& packet,
                                                           Transfer transfer) {
  if (!running()) return platform::ABSOLUTE_HOST_IO_ERROR;
  const uint32_t sector_bytes = drive_.sector_bytes();
  // The drive number counts from 0 here (C is 2), unlike in names_own_drive, and there is no value
  // for the current drive. A drive without sectors is refused at this point too, before its size
  // is used below.
  if (drive != drive_index() || sector_bytes == 0) return platform::ABSOLUTE_BAD_DRIVE;
  // Succeeds before the buffer address is looked at, so an empty transfer may carry any pointer.
  if (packet.sector_count == 0) return platform::ABSOLUTE_OK;
  // Widened to 64 bits before multiplying, so that neither the product nor the sum below can wrap
  // and slip past the bounds check.
  const uint64_t length_bytes = static_cast<uint64_t>(packet.sector_count) * sector_bytes;
  const uint64_t start =
      platform::linear_address(packet.transfer_buffer.segment, packet.transfer_buffer.offset);
  // A buffer may end exactly at the end of memory. With 655360 bytes of memory, a buffer at 653312
  // has room for 2048 bytes, so 4 sectors of 512 fit and 8 are refused.
  if (start + length_bytes > memory_.size_bytes()) return ABSOLUTE_BUFFER_OUTSIDE_MEMORY;
  uint8_t* data = memory_.at(packet.transfer_buffer);
  return transfer == Transfer::READ
             ? drive_.read_sectors(packet.first_sector, packet.sector_count, data)
             : drive_.write_sectors(packet.first_sector, packet.sector_count, data);
}

platform::AbsoluteDiskError DosServices::absolute_read(uint8_t drive,
                                                       const platform::SectorPacket& packet) {
  return absolute_transfer(drive, packet, Transfer::READ);
}

platform::AbsoluteDiskError DosServices::absolute_write(uint8_t drive,
                                                        const platform::SectorPacket& packet) {
  return absolute_transfer(drive, packet, Transfer::WRITE);
}

}  // namespace machine::dos
