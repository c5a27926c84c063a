/*
 * Lays the embedded bytes onto a memory disk: the runs' data lie back to back, and each run goes
 * to its own first sector.
 */
#include "machine/demo_image/embedded_demo_volume.h"

#include "machine/demo_image/demo_image_data.h"

namespace machine::demo_image {

fat::Result<fat::MemoryDevice> embedded_demo_volume() {
  const DemoImageData data = demo_image_data();
  fat::MemoryDevice disk(data.sector_size_bytes, data.sector_count);
  size_t offset = 0;
  for (const SectorRun& run : data.runs) {
    const size_t length = size_t{run.sector_count} * data.sector_size_bytes;
    // The length is checked before the write, so no run reads past the data and the subtraction
    // cannot wrap.
    if (length > data.size_bytes - offset ||
        disk.write_sectors(run.first_sector, run.sector_count, data.bytes + offset) !=
            fat::DeviceStatus::OK) {
      return fat::fail("the built-in demo volume is damaged; rebuild the program");
    }
    offset += length;
  }
  if (offset != data.size_bytes) {
    return fat::fail("the built-in demo volume is damaged; rebuild the program");
  }
  return disk;
}

}  // namespace machine::demo_image
