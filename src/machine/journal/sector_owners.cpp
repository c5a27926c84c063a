/*
 * Names the place of a sector in a FAT volume and, where known, the file or directory that holds
 * it. place_of works from the geometry alone, while walk fills owners_ by following the cluster
 * chains of directory entries from the root down. describe, owner_of and is_directory_sector then
 * turn a sector into a cluster and look it up, so their answers reflect the directories as they
 * stood during the walk.
 */
#include "machine/journal/sector_owners.h"

#include "machine/fat/directory_cursor.h"
#include "machine/fat/directory_entry.h"
#include "machine/fat/names.h"

namespace machine::journal {
namespace {

// Deeper than any path DOS can name: a loop of directories stops here.
constexpr int DEEPEST_DIRECTORY = 64;

}  // namespace

SectorPlace place_of(const fat::Geometry& geometry, uint64_t sector) {
  SectorPlace place;
  const uint64_t fat_end =
      geometry.reserved_sectors + uint64_t{geometry.fat_count} * geometry.sectors_per_fat;
  // The areas are tested in disk order, and each branch relies on the ones before it for its lower
  // bound.
  if (sector == 0) {
    place.area = SectorArea::BOOT;
  } else if (sector < geometry.reserved_sectors) {
    place.area = SectorArea::RESERVED;
    place.index_in_area = sector;
  } else if (sector < fat_end) {
    place.area = SectorArea::FAT;
    // With 1 reserved sector and 9 sectors per FAT, sector 12 gives 11 / 9 + 1, so copy 2, at
    // index 2.
    place.fat_copy =
        static_cast<uint32_t>((sector - geometry.reserved_sectors) / geometry.sectors_per_fat) + 1;
    place.index_in_area = (sector - geometry.reserved_sectors) % geometry.sectors_per_fat;
  } else if (sector < geometry.first_data_sector) {
    place.area = SectorArea::ROOT_DIRECTORY;
    place.index_in_area = sector - geometry.first_root_sector;
  } else if (sector < geometry.total_sectors) {
    place.area = SectorArea::DATA;
    // With data from sector 33 and 2 sectors per cluster, sector 38 lies 5 sectors in: 5 / 2 gives
    // 2, and FIRST_DATA_CLUSTER is added.
    place.cluster = static_cast<uint32_t>((sector - geometry.first_data_sector) /
                                          geometry.sectors_per_cluster) +
                    fat::FIRST_DATA_CLUSTER;
  }
  // A sector at or past total_sectors keeps the default PAST_VOLUME.
  return place;
}

SectorOwners SectorOwners::walk(fat::FatVolume& volume) {
  SectorOwners owners(volume.geometry());
  owners.walk_directory(volume, fat::ROOT_DIRECTORY_CLUSTER, "", 0);
  return owners;
}

void SectorOwners::walk_directory(fat::FatVolume& volume, uint32_t cluster, const std::string& path,
                                  int depth) {
  if (depth > DEEPEST_DIRECTORY) return;
  fat::DirectoryCursor cursor(volume, cluster);
  while (cursor.next()) {
    const uint8_t* entry = cursor.entry();
    if (fat::is_end_entry(entry)) break;
    // Dot entries lead back to the directory itself or its parent, so following them would go in
    // circles.
    if (fat::is_deleted_entry(entry) || fat::is_long_name_entry(entry) ||
        fat::is_volume_label_entry(entry) || entry[0] == '.') {
      continue;
    }
    const std::string entry_path = path + "\\" + fat::unpack_short_name(entry);
    const bool is_directory = fat::is_directory_entry(entry);
    const uint32_t start = fat::entry_start_cluster(entry);
    bool fresh = false;
    for (fat::ChainWalker walker(volume, start); !walker.at_end(); walker.advance()) {
      // A cluster two entries claim keeps its first owner.
      fresh = owners_.emplace(walker.cluster(), Owner{entry_path, is_directory}).second || fresh;
    }
    // A directory is entered only if its chain brought at least one unclaimed cluster, so one
    // reached a second time is not walked again.
    if (is_directory && fresh) walk_directory(volume, start, entry_path, depth + 1);
  }
}

std::string SectorOwners::describe(uint64_t sector) const {
  const SectorPlace place = place_of(geometry_, sector);
  switch (place.area) {
    case SectorArea::BOOT:
      return "boot sector";
    case SectorArea::RESERVED:
      return "reserved sector";
    case SectorArea::FAT:
      return "FAT copy " + std::to_string(place.fat_copy);
    case SectorArea::ROOT_DIRECTORY:
      return "root directory";
    case SectorArea::DATA: {
      std::string text = "cluster " + std::to_string(place.cluster);
      const auto owner = owners_.find(place.cluster);
      if (owner != owners_.end()) {
        text += (owner->second.is_directory ? " of directory " : " of file ") + owner->second.path;
      } else if (!owners_.empty()) {
        // With an empty owners_ nothing is added, as there may have been no walk.
        text += ", in no file now";
      }
      return text;
    }
    case SectorArea::PAST_VOLUME:
      break;
  }
  return "past the volume";
}

std::string SectorOwners::owner_of(uint64_t sector) const {
  const SectorPlace place = place_of(geometry_, sector);
  if (place.area != SectorArea::DATA) return {};
  const auto owner = owners_.find(place.cluster);
  if (owner == owners_.end()) return {};
  return (owner->second.is_directory ? "directory " : "file ") + owner->second.path;
}

bool SectorOwners::is_directory_sector(uint64_t sector) const {
  const SectorPlace place = place_of(geometry_, sector);
  // The walk records no owner for the root itself, so the root is told by its area.
  if (place.area == SectorArea::ROOT_DIRECTORY) return true;
  if (place.area != SectorArea::DATA) return false;
  const auto owner = owners_.find(place.cluster);
  return owner != owners_.end() && owner->second.is_directory;
}

}  // namespace machine::journal
