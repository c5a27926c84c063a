/*
 * Loads a whole image into memory, derives the volume's layout from the boot sector once, and
 * answers every later question from those bytes. A path lookup starts with the root area, finds
 * the 11-byte stored name, and follows the entry's cluster chain through the FAT to get the next
 * directory. An Image is a snapshot, so changes made to the file afterwards need a new load.
 */
#pragma once
// A small reader of FAT12/FAT16 image files for the tests, written apart
// from the program and the machine: the boot-sector fields, the FAT, cluster
// chains, the root area and the raw bytes of a directory by path. It is the
// test's own view of what a directory holds.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/outside_tools.h"

namespace fat_image {

// The fields of a 32-byte directory entry that the tests use; start_cluster comes from bytes 26-27
// and size from bytes 28-31.
struct RawEntry {
  size_t position = 0;  // byte offset in its directory
  uint16_t start_cluster = 0;
  uint16_t saved_cluster = 0;  // bytes 16-17
  uint32_t size = 0;
};

class Image {
 public:
  // Fails only when there are fewer than 512 bytes, too few for a boot sector. The field values
  // are taken as they stand, so the image has to be a formatted FAT12 or FAT16 volume.
  static std::optional<Image> load(const std::string& path) {
    Image image;
    image.bytes_ = outside::read_file_bytes(path);
    if (image.bytes_.size() < 512) return std::nullopt;
    const uint8_t* boot = image.bytes_.data();
    image.bytes_per_sector_ = u16(boot, 11);
    image.sectors_per_cluster_ = boot[13];
    image.reserved_sectors_ = u16(boot, 14);
    image.fat_count_ = boot[16];
    image.root_entries_ = u16(boot, 17);
    uint32_t total = u16(boot, 19);
    // A volume with too many sectors for the 16-bit count stores 0 there and the real count in the
    // 32-bit field.
    if (total == 0) total = u32(boot, 32);
    image.sectors_per_fat_ = u16(boot, 22);
    // Rounds up to whole sectors: 224 entries take 7,168 bytes, which is exactly 14 sectors of
    // 512.
    uint32_t root_sectors =
        (image.root_entries_ * 32u + image.bytes_per_sector_ - 1) / image.bytes_per_sector_;
    image.first_data_sector_ =
        image.reserved_sectors_ + image.fat_count_ * image.sectors_per_fat_ + root_sectors;
    uint32_t clusters = (total - image.first_data_sector_) / image.sectors_per_cluster_;
    // The FAT type depends on the cluster count alone: fewer than 4,085 clusters means 12-bit
    // entries.
    image.fat16_ = clusters >= 4085;
    image.cluster_count_ = clusters;
    return image;
  }

  size_t cluster_bytes() const { return size_t{bytes_per_sector_} * sectors_per_cluster_; }
  size_t root_offset() const {
    return size_t{bytes_per_sector_} * (reserved_sectors_ + fat_count_ * sectors_per_fat_);
  }
  std::vector<uint8_t> root_area() const {
    return {bytes_.begin() + root_offset(), bytes_.begin() + root_offset() + root_entries_ * 32};
  }
  // Data clusters are numbered from 2, so cluster 2 lies at the first data sector. Smaller numbers
  // must not be passed in.
  size_t cluster_offset(uint32_t cluster) const {
    return (first_data_sector_ + size_t{cluster - 2} * sectors_per_cluster_) * bytes_per_sector_;
  }
  uint32_t cluster_sector(uint32_t cluster) const {
    return static_cast<uint32_t>(cluster_offset(cluster) / bytes_per_sector_);
  }

  // Reads the first FAT copy. A FAT12 entry takes one and a half bytes: cluster 4 is the low 12
  // bits of the pair at offset 6, cluster 5 the high 12 bits of the pair at offset 7.
  uint32_t next_cluster(uint32_t cluster) const {
    const uint8_t* fat = bytes_.data() + size_t{reserved_sectors_} * bytes_per_sector_;
    if (fat16_) return u16(fat, cluster * 2);
    uint16_t pair = u16(fat, cluster * 3 / 2);
    return cluster % 2 == 0 ? pair & 0x0FFF : pair >> 4;
  }
  // Ends at an end mark or at a value below 2. The limit of 70,000, above any FAT16 cluster count,
  // stops a chain that loops.
  std::vector<uint32_t> chain(uint32_t start) const {
    std::vector<uint32_t> clusters;
    uint32_t end_mark = fat16_ ? 0xFFF8 : 0xFF8;
    for (uint32_t cluster = start; cluster >= 2 && cluster < end_mark && clusters.size() < 70000;
         cluster = next_cluster(cluster)) {
      clusters.push_back(cluster);
    }
    return clusters;
  }
  std::vector<uint8_t> chain_bytes(uint32_t start) const {
    std::vector<uint8_t> out;
    for (uint32_t cluster : chain(start)) {
      size_t offset = cluster_offset(cluster);
      out.insert(out.end(), bytes_.begin() + offset, bytes_.begin() + offset + cluster_bytes());
    }
    return out;
  }

  // The first entry among directory bytes whose 11 name bytes are name11.
  static std::optional<RawEntry> find(const std::vector<uint8_t>& directory,
                                      std::string_view name11) {
    // Does not stop at the end-of-directory mark, so entries behind it are found as well.
    for (size_t at = 0; at + 32 <= directory.size(); at += 32) {
      if (std::string_view(reinterpret_cast<const char*>(&directory[at]), 11) == name11) {
        return RawEntry{at, u16(&directory[at], 26), u16(&directory[at], 16),
                        u32(&directory[at], 28)};
      }
    }
    return std::nullopt;
  }

  // "NAME.EXT" as stored: 8 and 3 positions, blank-padded.
  static std::string stored_name(std::string_view name) {
    // Without a dot the whole name is the base: "POINTER" becomes "POINTER" and four blanks.
    // Longer parts are cut and the case is kept, so callers pass upper case.
    std::string stored(11, ' ');
    size_t dot = name.find('.');
    std::string_view base = name.substr(0, dot);
    base.copy(stored.data(), std::min<size_t>(base.size(), 8));
    if (dot != std::string_view::npos) name.substr(dot + 1).copy(stored.data() + 8, 3);
    return stored;
  }

  // The raw bytes of the directory at path ("\\A\\B", short names; "\\" is
  // the root area): its whole cluster chain.
  std::optional<std::vector<uint8_t>> directory(const std::string& path) const {
    std::vector<uint8_t> current = root_area();
    size_t at = 0;
    // Backslashes are skipped wherever they stand, so "\\" alone leaves the root area as the
    // result. A missing component gives nullopt.
    while (at < path.size()) {
      if (path[at] == '\\') {
        ++at;
        continue;
      }
      size_t end = path.find('\\', at);
      std::string component = path.substr(at, end == std::string::npos ? end : end - at);
      std::optional<RawEntry> entry = find(current, stored_name(component));
      if (!entry) return std::nullopt;
      current = chain_bytes(entry->start_cluster);
      at = end == std::string::npos ? path.size() : end;
    }
    return current;
  }
  std::optional<RawEntry> entry(const std::string& directory_path, std::string_view name) const {
    std::optional<std::vector<uint8_t>> bytes = directory(directory_path);
    if (!bytes) return std::nullopt;
    return find(*bytes, stored_name(name));
  }

  size_t free_clusters() const {
    size_t free = 0;
    // Numbering starts at 2, so the last cluster is cluster_count_ + 1. A FAT value of 0 marks a
    // free one.
    for (uint32_t cluster = 2; cluster < cluster_count_ + 2; ++cluster) {
      if (next_cluster(cluster) == 0) ++free;
    }
    return free;
  }

  // Changes made through this reference affect later lookups, but the layout fields keep the
  // values from load.
  std::vector<uint8_t>& bytes() { return bytes_; }
  bool is_fat16() const { return fat16_; }
  uint16_t root_entries() const { return root_entries_; }

 private:
  // Little-endian, as FAT stores its numbers. The offset is not checked, so the caller has to keep
  // both bytes inside the buffer.
  static uint16_t u16(const uint8_t* bytes, size_t offset) {
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
  }
  static uint32_t u32(const uint8_t* bytes, size_t offset) {
    return u16(bytes, offset) | (static_cast<uint32_t>(u16(bytes, offset + 2)) << 16);
  }

  std::vector<uint8_t> bytes_;
  uint16_t bytes_per_sector_ = 0;
  uint8_t sectors_per_cluster_ = 0;
  uint16_t reserved_sectors_ = 0;
  uint8_t fat_count_ = 0;
  uint16_t root_entries_ = 0;
  uint16_t sectors_per_fat_ = 0;
  uint32_t first_data_sector_ = 0;
  uint32_t cluster_count_ = 0;
  bool fat16_ = false;
};

}  // namespace fat_image
