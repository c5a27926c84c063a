#pragma once
// What a sector of a volume is, in words: the boot sector, a FAT copy, the
// root directory, or a cluster of which file or directory (found by walking
// the volume's directories, when the volume can be read).

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "machine/fat/boot_sector.h"
#include "machine/fat/fat_volume.h"

namespace machine::journal {

enum class SectorArea : uint8_t { BOOT, RESERVED, FAT, ROOT_DIRECTORY, DATA, PAST_VOLUME };

struct SectorPlace {
  SectorArea area = SectorArea::PAST_VOLUME;
  uint32_t fat_copy = 0;       // from 1, in the FAT
  uint64_t index_in_area = 0;  // the sector's number within its FAT copy or the root
  uint32_t cluster = 0;        // in the data area
};

SectorPlace place_of(const fat::Geometry& geometry, uint64_t sector);

class SectorOwners {
 public:
  // Knows only the layout: data sectors are named by cluster alone.
  explicit SectorOwners(const fat::Geometry& geometry) : geometry_(geometry) {}
  // Walks the volume's directories to name each cluster's file or directory.
  static SectorOwners walk(fat::FatVolume& volume);

  const fat::Geometry& geometry() const { return geometry_; }
  // "boot sector", "FAT copy 2", "root directory", "cluster 57 of \WORK\A.TXT".
  std::string describe(uint64_t sector) const;
  // The sector's owner alone ("file \WORK\A.TXT"), empty outside a file or directory.
  std::string owner_of(uint64_t sector) const;
  // True when the sector holds directory entries (the root, or a directory's cluster).
  bool is_directory_sector(uint64_t sector) const;

 private:
  struct Owner {
    std::string path;
    bool is_directory = false;
  };
  void walk_directory(fat::FatVolume& volume, uint32_t cluster, const std::string& path, int depth);

  fat::Geometry geometry_;
  std::map<uint32_t, Owner> owners_;  // by cluster
};

}  // namespace machine::journal
