/*
 * Reads the whole image into memory, changes bytes there and writes it all back. A refused edit
 * returns before the write and leaves the file as it was.
 */
#include "reliability/image_edits.h"

#include <algorithm>

#include "support/outside_tools.h"

namespace reliability {

bool poke(const std::string& image, size_t offset, const Bytes& bytes) {
  Bytes contents = outside::read_file_bytes(image);
  if (offset + bytes.size() > contents.size()) return false;
  std::copy(bytes.begin(), bytes.end(), contents.begin() + static_cast<long>(offset));
  return outside::write_file_bytes(image, contents);
}

bool set_fat_link(const std::string& image, uint32_t cluster, uint32_t link) {
  Bytes bytes = outside::read_file_bytes(image);
  std::optional<ImageLayout> layout = image_layout(bytes);
  if (!layout || !layout->fat12) return false;
  for (uint32_t copy = 0; copy < layout->fat_count; ++copy) {
    const size_t fat = size_t{layout->fat_first_sector + copy * layout->sectors_per_fat} *
                       layout->bytes_per_sector;
    // An entry takes a byte and a half: cluster 4 starts at byte 6 and owns the pair's low 12
    // bits, cluster 5 at byte 7 the high 12. The nibble left over belongs to a neighbour and is
    // kept.
    const size_t at = fat + cluster + cluster / 2;
    uint32_t pair = bytes[at] | (bytes[at + 1] << 8);
    pair = (cluster & 1) != 0 ? (pair & 0x000F) | (link << 4) : (pair & 0xF000) | link;
    bytes[at] = static_cast<uint8_t>(pair);
    bytes[at + 1] = static_cast<uint8_t>(pair >> 8);
  }
  return outside::write_file_bytes(image, bytes);
}

}  // namespace reliability
