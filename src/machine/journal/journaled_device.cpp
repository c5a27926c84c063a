/*
 * Journals each write the base device could accept and makes the records durable before that
 * device is touched.
 */
#include "machine/journal/journaled_device.h"

#include <cstddef>
#include <vector>

namespace machine::journal {

fat::DeviceStatus JournaledDevice::write_sectors(uint64_t first, uint32_t count,
                                                 const uint8_t* in) {
  // The base device gives its own answer to writes that are empty or not allowed, and nothing is
  // journaled.
  if (count == 0 || base_.is_read_only() || !contains(first, count)) {
    return base_.write_sectors(first, count, in);
  }
  const uint32_t sector_bytes = base_.sector_size_bytes();
  std::vector<uint8_t> old_bytes(static_cast<size_t>(count) * sector_bytes);
  const fat::DeviceStatus read = base_.read_sectors(first, count, old_bytes.data());
  if (read != fat::DeviceStatus::OK) return read;
  for (uint32_t index = 0; index < count; ++index) {
    const size_t at = static_cast<size_t>(index) * sector_bytes;
    // A null pointer tells record that the run has kept this sector already.
    const uint8_t* old_sector =
        journal_.wants_old_bytes(first + index) ? old_bytes.data() + at : nullptr;
    if (!journal_.record(first + index, old_sector, in + at)) return fat::DeviceStatus::IO_ERROR;
  }
  if (!journal_.make_durable()) return fat::DeviceStatus::IO_ERROR;
  return base_.write_sectors(first, count, in);
}

}  // namespace machine::journal
