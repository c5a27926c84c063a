#pragma once
// What a test reads straight from an image's bytes, independently of the
// machine's own volume code: the layout from the boot sector, the POINTER
// entry, FAT links and cluster chains.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace reliability {

using Bytes = std::vector<uint8_t>;

inline const std::string POINTER_SIGNATURE =
    "\"Folioglyphometer\" indirect access to a Sub-Dir.  <<<<<< DO NOT MODIFY >>>>>>";

struct ImageLayout {
  uint32_t bytes_per_sector = 0;
  uint32_t sectors_per_cluster = 0;
  uint32_t fat_first_sector = 0;
  uint32_t fat_count = 0;
  uint32_t sectors_per_fat = 0;
  uint32_t root_entries = 0;
  uint32_t root_first_sector = 0;
  uint32_t root_sectors = 0;
  uint32_t data_first_sector = 0;
  uint32_t cluster_count = 0;
  uint32_t total_sectors = 0;
  bool fat12 = true;

  uint32_t cluster_bytes() const { return bytes_per_sector * sectors_per_cluster; }
  uint32_t cluster_first_sector(uint32_t cluster) const {
    return data_first_sector + (cluster - 2) * sectors_per_cluster;
  }
};

// The layout of a FAT12/FAT16 volume, or none when the boot sector makes no sense.
std::optional<ImageLayout> image_layout(const Bytes& image);

struct PointerEntry {
  bool found = false;
  uint32_t sector = 0;  // the root sector that holds it
  uint32_t offset_bytes = 0;
  uint16_t start_cluster = 0;  // bytes 26-27
  uint16_t saved_cluster = 0;  // bytes 16-17
  uint32_t size_bytes = 0;
};

// The root's "POINTER" file entry (labels and long-name entries skipped).
PointerEntry find_pointer_entry(const Bytes& image, const ImageLayout& layout);

// One sector's bytes (empty when it lies outside the image).
Bytes sector_bytes(const Bytes& image, const ImageLayout& layout, uint32_t sector);

// The link stored for a cluster in the first FAT.
uint32_t fat_link(const Bytes& image, const ImageLayout& layout, uint32_t cluster);

// The clusters of a chain from start, stopping at an end mark, a free or bad
// link, a link outside the volume or a loop.
std::vector<uint32_t> cluster_chain(const Bytes& image, const ImageLayout& layout,
                                    uint32_t start_cluster);

// The bytes of a chain's clusters, in chain order.
Bytes chain_bytes(const Bytes& image, const ImageLayout& layout, uint32_t start_cluster);

// The start cluster of the entry a path of 8.3 names names ("\\SUB\\DEEP"),
// looked up in the raw directories; none when a component is missing.
std::optional<uint16_t> start_cluster_of(const Bytes& image, const ImageLayout& layout,
                                         const std::string& dos_path);

// Every file and directory below the root by its 8.3 path ("WORK/DOCS/LETTER.TXT",
// directories end in "/"), with a file's bytes as its chain and size give
// them: the contents a later check compares, read without the machine's code.
std::map<std::string, Bytes> short_name_tree(const Bytes& image, const ImageLayout& layout);

bool begins_with_signature(const Bytes& bytes);

}  // namespace reliability
