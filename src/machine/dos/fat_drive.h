#pragma once
// A FAT12/FAT16 volume as the drive of the DOS services. Everything it does
// reaches the image before it returns, and nothing of a directory is kept
// between services: the next open sees what an absolute write put there.
//
//   auto drive = FatDrive::mount(device, config, power);   // all three outlive it
//   if (!drive) report(drive.error());
//   (*drive)->gate().log().write_to(io_log_stream);

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "machine/bios/machine_config.h"
#include "machine/bios/power_cut.h"
#include "machine/dos/drive.h"
#include "machine/dos/sector_gate.h"
#include "machine/fat/directory_cursor.h"
#include "machine/fat/directory_entry.h"
#include "machine/fat/fat_volume.h"
#include "machine/fat/result.h"

namespace machine::dos {

using EntryBytes = std::array<uint8_t, fat::DIR_ENTRY_BYTES>;

class FatDrive : public Drive {
 public:
  // Mounts the volume on device through a SectorGate over it. The knobs of
  // config and the sector log apply from program_starts() on. Fails with the
  // volume's one-line message.
  static fat::Result<std::unique_ptr<FatDrive>> mount(fat::BlockDevice& device,
                                                      const MachineConfig& config,
                                                      PowerSwitch& power);

  platform::DosError check_directory(const DirectoryPath& directory) override;
  Owned<DriveFile> open_file(const DirectoryPath& directory, const ShortName& name,
                             FileAccess access) override;
  Owned<DriveFile> create_file(const DirectoryPath& directory, const ShortName& name,
                               uint8_t attribute) override;
  Owned<DirectorySearch> search_directory(const DirectoryPath& directory) override;
  platform::AbsoluteDiskError read_sectors(uint32_t first_sector, uint32_t count,
                                           uint8_t* data) override;
  platform::AbsoluteDiskError write_sectors(uint32_t first_sector, uint32_t count,
                                            const uint8_t* data) override;
  uint32_t sector_bytes() const override { return volume_->bytes_per_sector(); }
  void program_starts() override { gate_.arm(); }
  void begin_service() override { gate_.begin_batch(); }
  platform::DosError end_service() override;

  fat::FatVolume& volume() { return *volume_; }
  SectorGate& gate() { return gate_; }
  // Hands over the writes still waiting from earlier services (before a key
  // wait and when the run ends). A failure is the next service's to report.
  void hand_over_waiting_writes() { (void)gate_.hand_over_waiting(); }

 private:
  FatDrive(fat::BlockDevice& device, const MachineConfig& config, PowerSwitch& power);

  struct FoundEntry {
    EntryBytes bytes{};
    fat::DirectoryLocation location;
  };
  // One pass over a directory up to its end entry: the entry named name (a
  // file, directory or anything but a label, long-name or deleted entry),
  // the first slot free for a new entry, and the directory's last cluster.
  struct DirectoryScan {
    std::optional<FoundEntry> match;
    std::optional<fat::DirectoryLocation> free_slot;
    uint32_t last_cluster = 0;  // 0 in the root directory
  };

  // The first cluster of a directory, 0 for the root. PATH_NOT_FOUND when a
  // level is missing or not a directory.
  platform::DosResult<uint32_t> directory_cluster(const DirectoryPath& directory);
  platform::DosResult<DirectoryScan> scan_directory(uint32_t cluster, const ShortName& name);
  // A free slot at the start of a new cluster appended to a full sub-directory.
  platform::DosResult<fat::DirectoryLocation> grow_directory(uint32_t last_cluster);
  // After writes that failed at the device, the volume's FAT is the disk's
  // again; says how they failed, if they did.
  std::optional<fat::DeviceStatus> follow_lost_writes();

  SectorGate gate_;
  GatedDevice gated_device_;
  std::optional<fat::FatVolume> volume_;
};

}  // namespace machine::dos
