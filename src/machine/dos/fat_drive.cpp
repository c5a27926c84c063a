/*
 * Serves DOS file calls and absolute sector transfers from a FAT volume whose device is the
 * drive's own sector gate. A path is walked from the root by directory_cluster, one scan_directory
 * per name, and the entry found or made becomes a FatFile that shares the volume and the gate.
 * File service writes may wait in the gate until end_service closes the batch, so absolute
 * transfers hand them over first. When writes are lost, the volume's FAT copy is reloaded from the
 * device beneath the gate.
 */
#include "machine/dos/fat_drive.h"

#include <algorithm>
#include <cstring>

#include "machine/dos/fat_file.h"
#include "machine/dos/fat_search.h"
#include "machine/fat/bytes.h"
#include "machine/fat/directory_entry.h"

namespace machine::dos {
namespace {

using fat::DeviceStatus;
using platform::DosError;
using platform::DosResult;

// Bits create_file lets into a new entry: 01h, 02h, 04h and 20h, together 27h, so a request of C1h
// is stored as 01h. Directory and volume label requests are refused before the mask is applied.
constexpr uint8_t CREATE_ATTRIBUTE_MASK =
    ATTRIBUTE_READ_ONLY | ATTRIBUTE_HIDDEN | ATTRIBUTE_SYSTEM | ATTRIBUTE_ARCHIVE;

}  // namespace

FatDrive::FatDrive(fat::BlockDevice& device, const MachineConfig& config, PowerSwitch& power)
    : gate_(device, config, power), gated_device_(gate_) {}

fat::Result<std::unique_ptr<FatDrive>> FatDrive::mount(fat::BlockDevice& device,
                                                       const MachineConfig& config,
                                                       PowerSwitch& power) {
  // The drive is made before its volume because the volume is mounted on gated_device_, a member
  // of the drive. volume_ stays empty until mounting succeeds, and a failed mount destroys the
  // drive on return.
  std::unique_ptr<FatDrive> drive(new FatDrive(device, config, power));
  auto volume = fat::FatVolume::mount(drive->gated_device_);
  if (!volume) return volume.failure();
  drive->volume_.emplace(std::move(volume).value());
  return drive;
}

// One pass collects all that open and create need: the matching entry, the first reusable slot and
// the last cluster seen. A match ends the pass early, so free_slot and last_cluster are complete
// only when there is no match.
DosResult<FatDrive::DirectoryScan> FatDrive::scan_directory(uint32_t cluster,
                                                            const ShortName& name) {
  DirectoryScan scan;
  fat::DirectoryCursor cursor(*volume_, cluster);
  while (cursor.next()) {
    const uint8_t* entry = cursor.entry();
    scan.last_cluster = cursor.cluster();
    if (fat::is_end_entry(entry) || fat::is_deleted_entry(entry)) {
      // The first slot wins: with entries A, deleted, B, end mark, a new name goes into the
      // deleted slot, not over the end mark.
      if (!scan.free_slot) scan.free_slot = cursor.location();
      if (fat::is_end_entry(entry)) return DosResult<DirectoryScan>::success(scan);
      continue;
    }
    // Skipped before the name comparison, so a volume label with the same packed name is never
    // taken for a file.
    if (fat::is_long_name_entry(entry) || fat::is_volume_label_entry(entry)) continue;
    if (std::memcmp(entry + fat::DIR_NAME, name.data(), name.size()) == 0) {
      FoundEntry found;
      std::memcpy(found.bytes.data(), entry, found.bytes.size());
      found.location = cursor.location();
      scan.match = found;
      return DosResult<DirectoryScan>::success(scan);
    }
  }
  // next() returns false both at the end of the directory and on a device failure, and only the
  // status tells them apart. A directory filled without an end mark gets past this check, possibly
  // with no free slot.
  if (cursor.status() != DeviceStatus::OK) {
    return DosResult<DirectoryScan>::failure(file_service_error(cursor.status()));
  }
  return DosResult<DirectoryScan>::success(scan);
}

// For WORK\DOCS this looks up WORK in the root, then DOCS in WORK's cluster. An empty path gives
// the root without any scan. A name that is missing and one that belongs to a file both fail with
// PATH_NOT_FOUND.
DosResult<uint32_t> FatDrive::directory_cluster(const DirectoryPath& directory) {
  uint32_t cluster = fat::ROOT_DIRECTORY_CLUSTER;
  for (const ShortName& name : directory) {
    const auto scan = scan_directory(cluster, name);
    if (!scan.ok()) return DosResult<uint32_t>::failure(scan.error);
    if (!scan.value.match || !fat::is_directory_entry(scan.value.match->bytes.data())) {
      return DosResult<uint32_t>::failure(DosError::PATH_NOT_FOUND);
    }
    cluster = fat::entry_start_cluster(scan.value.match->bytes.data());
    // A sub-directory always has a cluster of its own; anything else is damage.
    if (!volume_->is_data_cluster(cluster)) {
      return DosResult<uint32_t>::failure(DosError::PATH_NOT_FOUND);
    }
  }
  return DosResult<uint32_t>::success(cluster);
}

DosError FatDrive::check_directory(const DirectoryPath& directory) {
  return directory_cluster(directory).error;
}

Owned<DriveFile> FatDrive::open_file(const DirectoryPath& directory, const ShortName& name,
                                     FileAccess access) {
  const auto cluster = directory_cluster(directory);
  if (!cluster.ok()) return Owned<DriveFile>::failure(cluster.error);
  const auto scan = scan_directory(cluster.value, name);
  if (!scan.ok()) return Owned<DriveFile>::failure(scan.error);
  // Only the last name gives FILE_NOT_FOUND; a missing directory has already failed with
  // PATH_NOT_FOUND.
  if (!scan.value.match) return Owned<DriveFile>::failure(DosError::FILE_NOT_FOUND);
  const FoundEntry& found = *scan.value.match;
  if (const DosError refused = check_open_rules(found.bytes[fat::DIR_ATTRIBUTE], access);
      refused != DosError::NONE) {
    return Owned<DriveFile>::failure(refused);
  }
  return owned<DriveFile>(
      std::make_unique<FatFile>(*volume_, gate_, found.location, found.bytes.data(), access));
}

// Links one more cluster to a full directory and returns the place of its first entry, offset 0 in
// the cluster's first sector.
DosResult<fat::DirectoryLocation> FatDrive::grow_directory(uint32_t last_cluster) {
  using Result = DosResult<fat::DirectoryLocation>;
  // The root directory cannot grow, and a chain that does not end in an end
  // mark is not made longer.
  if (last_cluster == fat::ROOT_DIRECTORY_CLUSTER || gate_.disk_full() ||
      !volume_->is_end_of_chain(volume_->next_cluster(last_cluster))) {
    return Result::failure(DosError::ACCESS_DENIED);
  }
  // The directory's own entry reaches its last cluster.
  const fat::ClusterAllocation allocation =
      volume_->allocate_cluster(last_cluster, fat::ChainReach::LINKED);
  if (allocation.outcome == fat::AllocationOutcome::DEVICE_ERROR) {
    return Result::failure(file_service_error(allocation.device_status));
  }
  // No cluster left is reported like a full root directory: ACCESS_DENIED, the code for having no
  // free entry.
  if (!allocation.ok()) return Result::failure(DosError::ACCESS_DENIED);
  return Result::success(
      fat::DirectoryLocation{volume_->cluster_first_sector(allocation.cluster), 0});
}

Owned<DriveFile> FatDrive::create_file(const DirectoryPath& directory, const ShortName& name,
                                       uint8_t attribute) {
  if (volume_->is_read_only()) return Owned<DriveFile>::failure(DosError::WRITE_PROTECTED);
  // The resolver leaves "." and ".." as literal last names, so the leading dot test keeps them
  // from being created or truncated.
  if (name[0] == '.' || (attribute & (ATTRIBUTE_DIRECTORY | ATTRIBUTE_VOLUME_LABEL))) {
    return Owned<DriveFile>::failure(DosError::ACCESS_DENIED);
  }
  const auto cluster = directory_cluster(directory);
  if (!cluster.ok()) return Owned<DriveFile>::failure(cluster.error);
  const auto scan = scan_directory(cluster.value, name);
  if (!scan.ok()) return Owned<DriveFile>::failure(scan.error);

  const DosStamp stamp = gate_.now();
  EntryBytes entry{};
  fat::DirectoryLocation location;
  uint32_t old_chain = 0;
  if (scan.value.match) {
    const FoundEntry& found = *scan.value.match;
    const uint8_t old_attribute = found.bytes[fat::DIR_ATTRIBUTE];
    if (old_attribute & (ATTRIBUTE_DIRECTORY | ATTRIBUTE_READ_ONLY)) {
      return Owned<DriveFile>::failure(DosError::ACCESS_DENIED);
    }
    // Truncation starts from the old entry, so bytes not set below survive, while a new entry
    // starts from zeros. The old start cluster must be saved here, before it is overwritten with
    // 0.
    entry = found.bytes;
    location = found.location;
    old_chain = fat::entry_start_cluster(entry.data());
  } else {
    if (scan.value.free_slot) {
      location = *scan.value.free_slot;
    } else {
      const auto grown = grow_directory(scan.value.last_cluster);
      if (!grown.ok()) return Owned<DriveFile>::failure(grown.error);
      location = grown.value;
    }
    std::memcpy(entry.data() + fat::DIR_NAME, name.data(), name.size());
  }
  entry[fat::DIR_ATTRIBUTE] = attribute & CREATE_ATTRIBUTE_MASK;
  fat::store_u16(entry.data(), fat::DIR_TIME, stamp.time);
  fat::store_u16(entry.data(), fat::DIR_DATE, stamp.date);
  // Start cluster 0 with size 0 is how FAT records an empty file that owns no clusters.
  fat::store_u16(entry.data(), fat::DIR_START_CLUSTER, 0);
  fat::store_u32(entry.data(), fat::DIR_FILE_SIZE, 0);

  // The entry lets go of the old chain before the chain is freed, so that an
  // interruption between the two leaves lost clusters, never a file whose
  // clusters are free.
  DeviceStatus status = fat::write_directory_entry(*volume_, location, entry.data());
  if (status != DeviceStatus::OK) return Owned<DriveFile>::failure(file_service_error(status));
  // A file that was already empty has start cluster 0 and no chain to free.
  if (old_chain != 0) {
    status = volume_->free_chain(old_chain);
    if (status != DeviceStatus::OK) return Owned<DriveFile>::failure(file_service_error(status));
  }
  return owned<DriveFile>(
      std::make_unique<FatFile>(*volume_, gate_, location, entry.data(), FileAccess::READ_WRITE));
}

Owned<DirectorySearch> FatDrive::search_directory(const DirectoryPath& directory) {
  const auto cluster = directory_cluster(directory);
  if (!cluster.ok()) return Owned<DirectorySearch>::failure(cluster.error);
  return owned<DirectorySearch>(std::make_unique<FatSearch>(*volume_, gate_, cluster.value));
}

// Lost writes are followed up even when closing the batch failed, so the FAT copy is corrected
// before either error is returned. The batch's own failure takes precedence; otherwise a write
// lost earlier in the service still makes it fail.
platform::DosError FatDrive::end_service() {
  const GateOutcome outcome = gate_.end_batch();
  const std::optional<DeviceStatus> lost = follow_lost_writes();
  if (!outcome.ok()) return file_service_error(outcome.status);
  return lost ? file_service_error(*lost) : platform::DosError::NONE;
}

std::optional<DeviceStatus> FatDrive::follow_lost_writes() {
  // The volume's FAT took in writes the disk never got: it is read again
  // from the disk itself, as the machine's own doing, not the program's.
  const std::optional<DeviceStatus> lost = gate_.take_lost_writes();
  if (lost) (void)volume_->reload_fat_cache(gate_.device_beneath());
  return lost;
}

platform::AbsoluteDiskError FatDrive::read_sectors(uint32_t first_sector, uint32_t count,
                                                   uint8_t* data) {
  // The program may read what it wrote through another way in: the disk
  // must hold it (what a failed hand-over lost, the FAT is told at once).
  (void)gate_.hand_over_waiting();
  (void)follow_lost_writes();
  RequesterScope scope(gate_, Requester::ABSOLUTE_SERVICES);
  // Cleared so that an outcome read after a failure belongs to this transfer and not to an earlier
  // one.
  gate_.clear_last_outcome();
  const DeviceStatus status = volume_->read_sectors(first_sector, count, data);
  if (status == DeviceStatus::OK) return platform::ABSOLUTE_OK;
  GateOutcome outcome = gate_.last_outcome();
  // The volume can fail a transfer while the gate has recorded no failure; the volume's status
  // then supplies the code, so a failed read is not translated from an OK outcome.
  if (outcome.ok()) outcome.status = status;
  return absolute_code(outcome);
}

// Unlike in read_sectors, lost writes are followed up after the transfer, so one check covers both
// the hand-over and this write.
platform::AbsoluteDiskError FatDrive::write_sectors(uint32_t first_sector, uint32_t count,
                                                    const uint8_t* data) {
  // The file services' writes go first, in the order they were made.
  (void)gate_.hand_over_waiting();
  RequesterScope scope(gate_, Requester::ABSOLUTE_SERVICES);
  gate_.clear_last_outcome();
  // Through the volume, so that its copy of the FAT follows a write over it.
  const DeviceStatus status = volume_->write_sectors(first_sector, count, data);
  (void)follow_lost_writes();
  if (status == DeviceStatus::OK) return platform::ABSOLUTE_OK;
  GateOutcome outcome = gate_.last_outcome();
  if (outcome.ok()) outcome.status = status;
  return absolute_code(outcome);
}

}  // namespace machine::dos
