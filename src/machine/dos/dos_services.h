#pragma once
// The DOS services on the machine's one drive: what a program reaches
// through platform::Dos. Console output and memory blocks are forwarded to
// the machine's ConsoleAndMemory; files, finds and sectors go to the Drive.
//
//   auto started = DosServices::start(drive, config, power, console, memory);
//   if (!started.services) report(started.error);   // e.g. a bad start directory
//   Platform platform{*started.services, bios};
//
// While the power is off, or once the program has terminated, every service
// does nothing and changes nothing: it fails (GENERAL_FAILURE, or 800Ch for
// the absolute services).

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "machine/bios/console_and_memory.h"
#include "machine/bios/machine_config.h"
#include "machine/bios/power_cut.h"
#include "machine/dos/dos_path.h"
#include "machine/dos/drive.h"
#include "machine/dos/io_log.h"
#include "platform/dos.h"
#include "platform/memory.h"

namespace machine::dos {

class DosServices;

struct DosStart {
  std::unique_ptr<DosServices> services;  // null on failure
  std::string error;                      // one line for the user on failure
};

// DOS handles 0-4 belong to the standard devices; files get 5 and up.
constexpr uint16_t FIRST_FILE_HANDLE = 5;
constexpr uint16_t HANDLE_COUNT = 20;

// 16-bit code of an absolute transfer whose buffer would leave the memory.
constexpr platform::AbsoluteDiskError ABSOLUTE_BUFFER_OUTSIDE_MEMORY = 0x090C;

struct VolumeLockState {
  bool locked = false;
  uint8_t lock_level = 0;
  uint16_t permissions = 0;
};

class DosServices final : public platform::Dos {
 public:
  // Every argument outlives the services. Fails when the configuration's
  // start directory is not a directory on the drive (or is too long for DOS).
  static DosStart start(Drive& drive, const MachineConfig& config, PowerSwitch& power,
                        ConsoleAndMemory& console_and_memory, platform::Memory& memory);
  ~DosServices() override;
  DosServices(const DosServices&) = delete;
  DosServices& operator=(const DosServices&) = delete;

  void display_character(uint8_t character) override;
  void display_string(const uint8_t* text) override;
  uint8_t get_current_drive() override;
  platform::DosVersion get_version() override;
  platform::DosResult<uint16_t> resize_memory(uint16_t segment, uint16_t paragraphs) override;
  platform::DosResult<uint16_t> allocate_memory(uint16_t paragraphs) override;
  uint16_t program_segment() override;
  // Closes the program's open files, as DOS does at exit, then switches the
  // program off.
  void terminate(uint8_t return_code) override;

  platform::DosError lock_logical_volume(uint8_t drive, uint8_t lock_level,
                                         uint16_t permissions) override;
  platform::DosError unlock_logical_volume(uint8_t drive) override;

  platform::DosResult<uint16_t> create_file(const char* name, uint16_t attribute) override;
  platform::DosResult<uint16_t> open_file(const char* name, platform::OpenAccess access) override;
  platform::DosResult<uint16_t> read_file(uint16_t handle, uint16_t count,
                                          uint8_t* buffer) override;
  // A count of 0 writes nothing and changes nothing.
  platform::DosResult<uint16_t> write_file(uint16_t handle, uint16_t count,
                                           const uint8_t* buffer) override;
  // Method 0 takes distance as an unsigned position; methods 1 and 2 add it,
  // wrapping at 32 bits as DOS does.
  platform::DosResult<uint32_t> move_file_pointer(uint16_t handle, platform::SeekMethod method,
                                                  int32_t distance) override;
  platform::DosError close_file(uint16_t handle) override;
  platform::DosError get_current_directory(uint8_t drive, char* buffer) override;
  platform::DosError find_first(const char* pattern, uint8_t attribute_mask) override;
  platform::DosError find_next() override;

  platform::AbsoluteDiskError absolute_read(uint8_t drive,
                                            const platform::SectorPacket& packet) override;
  platform::AbsoluteDiskError absolute_write(uint8_t drive,
                                             const platform::SectorPacket& packet) override;
  uint8_t windows_enhanced_mode_check() override;

  // What the machine can tell about the run.
  std::optional<uint8_t> return_code() const { return return_code_; }
  const VolumeLockState& volume_lock() const { return volume_lock_; }
  // The entry of the last successful find first / find next.
  const std::optional<EntryInfo>& last_found() const { return last_found_; }
  const DirectoryPath& current_directory() const { return current_directory_; }
  size_t open_handle_count() const;

 private:
  DosServices(Drive& drive, const MachineConfig& config, PowerSwitch& power,
              ConsoleAndMemory& console_and_memory, platform::Memory& memory,
              DirectoryPath start_directory);

  // False once the power is off or the program has ended.
  bool running() const { return power_.is_on() && !return_code_; }
  // The number of the drive (0 = A), and whether a 1 = A number names it.
  uint8_t drive_index() const;
  bool names_own_drive(uint8_t drive_one_based) const;
  DriveFile* file_of(uint16_t handle);
  std::optional<uint16_t> free_handle() const;
  platform::DosResult<uint16_t> open_or_create(const char* name, std::optional<FileAccess> access,
                                               uint8_t attribute);
  platform::AbsoluteDiskError absolute_transfer(uint8_t drive, const platform::SectorPacket& packet,
                                                Transfer transfer);

  Drive& drive_;
  const MachineConfig& config_;
  PowerSwitch& power_;
  ConsoleAndMemory& console_and_memory_;
  platform::Memory& memory_;
  DirectoryPath current_directory_;

  std::array<std::unique_ptr<DriveFile>, HANDLE_COUNT> handles_;
  std::unique_ptr<DirectorySearch> search_;
  ShortName search_pattern_{};
  uint8_t search_mask_ = 0;
  std::optional<EntryInfo> last_found_;
  VolumeLockState volume_lock_;
  std::optional<uint8_t> return_code_;
};

}  // namespace machine::dos
