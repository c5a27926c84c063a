/*
 * Reads FAT12 and FAT16 volumes directly from a byte vector, so tests can check an image without
 * relying on the code under test. Everything starts from image_layout, whose sector numbers the
 * other functions turn into byte offsets. Directories and files are then followed through
 * fat_link, cluster_chain and chain_bytes, and the path lookup and the tree walk are built on
 * those. No state is kept between calls. The layout isn't checked against the image's length, so
 * the readers check or clamp their own offsets, and a short image gives empty or shortened
 * results.
 */
#include "reliability/volume_facts.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace reliability {
namespace {

constexpr uint32_t ENTRY_BYTES = 32;
constexpr uint8_t ATTRIBUTE_LABEL = 0x08;
// The read-only, hidden, system and label bits together. A long-name entry has all four set, so
// tests compare the whole mask; checking for a nonzero result would also catch ordinary read-only
// or hidden files.
constexpr uint8_t ATTRIBUTE_LONG_NAME = 0x0F;

// FAT stores numbers low byte first: 34h 12h reads as 1234h. There is no bounds check here, so the
// caller must know that offset + 1 lies inside the bytes.
uint32_t u16(const Bytes& bytes, size_t offset) {
  return bytes[offset] | (bytes[offset + 1] << 8);
}
uint32_t u32(const Bytes& bytes, size_t offset) {
  return u16(bytes, offset) | (u16(bytes, offset + 2) << 16);
}

}  // namespace

// Takes the fixed fields from the boot sector and derives the rest in disk order: reserved
// sectors, FATs, root directory, data. The 512-byte minimum covers each offset read here.
std::optional<ImageLayout> image_layout(const Bytes& image) {
  if (image.size() < 512) return std::nullopt;
  ImageLayout layout;
  layout.bytes_per_sector = u16(image, 11);
  layout.sectors_per_cluster = image[13];
  layout.fat_first_sector = u16(image, 14);
  layout.fat_count = image[16];
  layout.root_entries = u16(image, 17);
  // Volumes too large for the 16-bit count store 0 there and keep the real total in the 32-bit
  // field at offset 32.
  layout.total_sectors = u16(image, 19) != 0 ? u16(image, 19) : u32(image, 32);
  layout.sectors_per_fat = u16(image, 22);
  // Also keeps zero out of the divisions below.
  if (layout.bytes_per_sector < 512 || layout.sectors_per_cluster == 0 ||
      layout.sectors_per_fat == 0) {
    return std::nullopt;
  }
  layout.root_first_sector = layout.fat_first_sector + layout.fat_count * layout.sectors_per_fat;
  // Rounds up to whole sectors: 500 entries take 16000 bytes, which is 31.25 sectors of 512 and so
  // counts as 32.
  layout.root_sectors =
      (layout.root_entries * ENTRY_BYTES + layout.bytes_per_sector - 1) / layout.bytes_per_sector;
  layout.data_first_sector = layout.root_first_sector + layout.root_sectors;
  // The values are unsigned, so without this check the subtraction below would wrap round to a
  // huge cluster count.
  if (layout.total_sectors <= layout.data_first_sector) return std::nullopt;
  layout.cluster_count =
      (layout.total_sectors - layout.data_first_sector) / layout.sectors_per_cluster;
  // The FAT format fixes the type by cluster count alone: fewer than 4085 clusters means 12-bit
  // links. A part cluster at the end was already dropped by the division above.
  layout.fat12 = layout.cluster_count < 4085;
  return layout;
}

PointerEntry find_pointer_entry(const Bytes& image, const ImageLayout& layout) {
  PointerEntry entry;
  const size_t root_start = size_t{layout.root_first_sector} * layout.bytes_per_sector;
  for (uint32_t index = 0; index < layout.root_entries; ++index) {
    const size_t at = root_start + size_t{index} * ENTRY_BYTES;
    // A first byte of 0 marks the end of the directory; no entry after it is in use.
    if (at + ENTRY_BYTES > image.size() || image[at] == 0) break;
    const uint8_t attributes = image[at + 11];
    if ((attributes & ATTRIBUTE_LONG_NAME) == ATTRIBUTE_LONG_NAME ||
        (attributes & ATTRIBUTE_LABEL) != 0) {
      continue;
    }
    // The raw name field is 8 + 3 bytes padded with spaces, without a dot. A deleted entry has E5h
    // as its first byte, so it can't match.
    if (std::memcmp(&image[at], "POINTER    ", 11) != 0) continue;
    entry.found = true;
    // With 512-byte sectors, index 20 is byte 640 of the root: the root's second sector, at offset
    // 128.
    entry.sector = layout.root_first_sector + (index * ENTRY_BYTES) / layout.bytes_per_sector;
    entry.offset_bytes = (index * ENTRY_BYTES) % layout.bytes_per_sector;
    entry.saved_cluster = static_cast<uint16_t>(u16(image, at + 16));
    entry.start_cluster = static_cast<uint16_t>(u16(image, at + 26));
    entry.size_bytes = u32(image, at + 28);
    return entry;
  }
  return entry;
}

Bytes sector_bytes(const Bytes& image, const ImageLayout& layout, uint32_t sector) {
  const size_t at = size_t{sector} * layout.bytes_per_sector;
  if (at + layout.bytes_per_sector > image.size()) return {};
  return Bytes(image.begin() + static_cast<long>(at),
               image.begin() + static_cast<long>(at + layout.bytes_per_sector));
}

uint32_t fat_link(const Bytes& image, const ImageLayout& layout, uint32_t cluster) {
  const size_t fat_start = size_t{layout.fat_first_sector} * layout.bytes_per_sector;
  if (layout.fat12) {
    // Two 12-bit links share three bytes, so link n starts at byte n + n / 2. Cluster 4 is at
    // offset 6 and uses the low 12 bits of the pair; cluster 5 is at offset 7 and uses the high
    // 12.
    const size_t at = fat_start + cluster + cluster / 2;
    // A link beyond the image reads as 0, the mark of a free cluster, which ends a chain in
    // cluster_chain.
    if (at + 1 >= image.size()) return 0;
    const uint32_t pair = u16(image, at);
    return (cluster & 1) != 0 ? pair >> 4 : pair & 0x0FFF;
  }
  const size_t at = fat_start + size_t{cluster} * 2;
  return at + 1 < image.size() ? u16(image, at) : 0;
}

std::vector<uint32_t> cluster_chain(const Bytes& image, const ImageLayout& layout,
                                    uint32_t start_cluster) {
  std::vector<uint32_t> chain;
  std::set<uint32_t> seen;
  const uint32_t end_marks = layout.fat12 ? 0x0FF7 : 0xFFF7;  // bad, then end marks
  uint32_t cluster = start_cluster;
  // Cluster numbers start at 2, so a volume of 100 clusters uses 2 to 101. insert reports false
  // for a cluster seen before, which ends a looping chain. A start of 0, as an empty file has,
  // gives an empty chain.
  while (cluster >= 2 && cluster < layout.cluster_count + 2 && seen.insert(cluster).second) {
    chain.push_back(cluster);
    cluster = fat_link(image, layout, cluster);
    if (cluster >= end_marks) break;
  }
  return chain;
}

// Returns whole clusters, including the unused tail after a file's end; a caller that wants the
// file's contents must cut the result to the entry's size. A cluster that runs past the image
// contributes just the part inside it.
Bytes chain_bytes(const Bytes& image, const ImageLayout& layout, uint32_t start_cluster) {
  Bytes bytes;
  for (uint32_t cluster : cluster_chain(image, layout, start_cluster)) {
    const size_t at = size_t{layout.cluster_first_sector(cluster)} * layout.bytes_per_sector;
    const size_t end = std::min(image.size(), at + layout.cluster_bytes());
    if (at < end)
      bytes.insert(bytes.end(), image.begin() + static_cast<long>(at),
                   image.begin() + static_cast<long>(end));
  }
  return bytes;
}

std::optional<uint16_t> start_cluster_of(const Bytes& image, const ImageLayout& layout,
                                         const std::string& dos_path) {
  const size_t root_at = size_t{layout.root_first_sector} * layout.bytes_per_sector;
  const size_t root_end = root_at + size_t{layout.root_entries} * ENTRY_BYTES;
  if (root_end > image.size()) return std::nullopt;
  Bytes directory(image.begin() + static_cast<long>(root_at),
                  image.begin() + static_cast<long>(root_end));
  std::optional<uint16_t> cluster;
  size_t at = 0;
  // Each pass resolves one component in `directory` and then replaces it with the contents of what
  // was found. Leading and doubled backslashes are skipped, so a path made of nothing else gives
  // none.
  while (at < dos_path.size()) {
    if (dos_path[at] == '\\') {
      ++at;
      continue;
    }
    size_t end = dos_path.find('\\', at);
    if (end == std::string::npos) end = dos_path.size();
    std::string component = dos_path.substr(at, end - at);
    at = end;
    // Builds the on-disk form to compare with: "DEEP.TX" becomes "DEEP", four spaces, "TX" and one
    // space. Letter case isn't changed, so the path must be written as the directory stores it.
    // Longer parts are cut to 8 and 3 characters.
    std::string packed(11, ' ');
    size_t dot = component.find('.');
    component.substr(0, dot).copy(packed.data(),
                                  std::min<size_t>(8, component.substr(0, dot).size()));
    if (dot != std::string::npos) component.copy(packed.data() + 8, 3, dot + 1);
    // Forgets the parent's cluster, so a missing component gives none and not the cluster of the
    // directory above it.
    cluster.reset();
    for (size_t entry = 0; entry + ENTRY_BYTES <= directory.size(); entry += ENTRY_BYTES) {
      if (directory[entry] == 0) break;
      if ((directory[entry + 11] & ATTRIBUTE_LONG_NAME) == ATTRIBUTE_LONG_NAME) continue;
      if (std::memcmp(&directory[entry], packed.data(), 11) == 0) {
        cluster = static_cast<uint16_t>(u16(directory, entry + 26));
        break;
      }
    }
    if (!cluster) return std::nullopt;
    directory = chain_bytes(image, layout, *cluster);
  }
  return cluster;
}

namespace {

constexpr uint8_t ATTRIBUTE_DIRECTORY = 0x10;
// Bounds the recursion on a damaged volume whose directories lead back to themselves. The root is
// level 0; a directory found at level 16 is listed but not entered.
constexpr uint32_t DEEPEST_LEVEL = 16;

// Trims the padding from both parts and adds the dot only when there is an extension. For a part
// that is all spaces the search gives npos, and npos + 1 wraps to 0, so the whole part is erased.
std::string entry_name(const Bytes& directory, size_t at) {
  std::string base(reinterpret_cast<const char*>(&directory[at]), 8);
  std::string extension(reinterpret_cast<const char*>(&directory[at + 8]), 3);
  base.erase(base.find_last_not_of(' ') + 1);
  extension.erase(extension.find_last_not_of(' ') + 1);
  return extension.empty() ? base : base + "." + extension;
}

void add_directory(const Bytes& image, const ImageLayout& layout, const Bytes& directory,
                   const std::string& prefix, uint32_t level, std::map<std::string, Bytes>& tree) {
  for (size_t at = 0; at + ENTRY_BYTES <= directory.size(); at += ENTRY_BYTES) {
    if (directory[at] == 0) return;
    const uint8_t attributes = directory[at + 11];
    // E5h marks a deleted entry. The leading dot catches "." and "..", which would otherwise lead
    // the walk back into the same directory or its parent.
    if (directory[at] == 0xE5 || directory[at] == '.' ||
        (attributes & ATTRIBUTE_LONG_NAME) == ATTRIBUTE_LONG_NAME ||
        (attributes & ATTRIBUTE_LABEL) != 0) {
      continue;
    }
    const uint16_t cluster = static_cast<uint16_t>(u16(directory, at + 26));
    const std::string path = prefix + entry_name(directory, at);
    if ((attributes & ATTRIBUTE_DIRECTORY) != 0) {
      // The directory gets a key of its own with no bytes, so an empty one still shows in the
      // tree.
      tree[path + "/"] = {};
      if (level < DEEPEST_LEVEL) {
        add_directory(image, layout, chain_bytes(image, layout, cluster), path + "/", level + 1,
                      tree);
      }
    } else {
      Bytes bytes = chain_bytes(image, layout, cluster);
      // Cuts off the tail of the last cluster: 1000 bytes remain of a 2048-byte cluster. The
      // minimum keeps resize from adding zeros when the recorded size is larger than the chain.
      bytes.resize(std::min<size_t>(bytes.size(), u32(directory, at + 28)));
      tree[path] = bytes;
    }
  }
}

}  // namespace

std::map<std::string, Bytes> short_name_tree(const Bytes& image, const ImageLayout& layout) {
  std::map<std::string, Bytes> tree;
  const size_t root_at = size_t{layout.root_first_sector} * layout.bytes_per_sector;
  // Clamps to the image, so a truncated root is still walked as far as it goes, whereas
  // start_cluster_of gives none for it.
  const size_t root_end =
      std::min(image.size(), root_at + size_t{layout.root_entries} * ENTRY_BYTES);
  if (root_at < root_end) {
    Bytes root(image.begin() + static_cast<long>(root_at),
               image.begin() + static_cast<long>(root_end));
    add_directory(image, layout, root, "", 0, tree);
  }
  return tree;
}

bool begins_with_signature(const Bytes& bytes) {
  // The length is compared first, so memcmp doesn't read past the end of short contents. Bytes
  // after the signature don't matter.
  return bytes.size() >= POINTER_SIGNATURE.size() &&
         std::memcmp(bytes.data(), POINTER_SIGNATURE.data(), POINTER_SIGNATURE.size()) == 0;
}

}  // namespace reliability
