/*
 * Serves sector reads by turning them into one byte range of the image and asking the page for it,
 * and refuses writes.
 */
#include "machine/web/page_image_device.h"

#include "machine/web/page_bridge.h"

namespace machine::web {

fat::DeviceStatus PageImageDevice::read_sectors(uint64_t first, uint32_t count, uint8_t* out) {
  return read_sector_bytes(first, count, 0, count * sector_size_bytes_, out);
}

fat::DeviceStatus PageImageDevice::write_sectors(uint64_t first, uint32_t count,
                                                 const uint8_t* /*in*/) {
  // The range is checked first, as for reads, so a write beyond the disk reports OUT_OF_RANGE
  // rather than READ_ONLY.
  if (!contains(first, count)) return fat::DeviceStatus::OUT_OF_RANGE;
  return fat::DeviceStatus::READ_ONLY;
}

fat::DeviceStatus PageImageDevice::read_sector_bytes(uint64_t first, uint32_t count,
                                                     uint32_t skip_bytes, uint32_t length,
                                                     uint8_t* out) {
  // Only first and count are checked here, so the caller must keep skip_bytes + length within
  // those sectors.
  if (!contains(first, count)) return fat::DeviceStatus::OUT_OF_RANGE;
  if (length == 0) return fat::DeviceStatus::OK;
  // With 512-byte sectors, first 3 and skip_bytes 100 give offset 1636.
  const uint64_t offset = first * sector_size_bytes_ + skip_bytes;
  return read_image_bytes(offset, length, out) ? fat::DeviceStatus::OK
                                               : fat::DeviceStatus::IO_ERROR;
}

}  // namespace machine::web
