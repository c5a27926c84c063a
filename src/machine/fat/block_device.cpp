/*
 * Builds a read of part of a run on whole-sector reads, and puts statuses into words.
 */
#include "machine/fat/block_device.h"

#include <cstring>
#include <memory>

namespace machine::fat {

DeviceStatus BlockDevice::read_sector_bytes(uint64_t first, uint32_t count, uint32_t skip_bytes,
                                            uint32_t length, uint8_t* out) {
  const size_t run_bytes = static_cast<size_t>(count) * sector_size_bytes();
  if (skip_bytes == 0 && length == run_bytes) return read_sectors(first, count, out);
  // Left uninitialised: read_sectors fills it whole or fails.
  const std::unique_ptr<uint8_t[]> run(new uint8_t[run_bytes]);
  const DeviceStatus status = read_sectors(first, count, run.get());
  // skip_bytes + length must lie within the run: with two 512-byte sectors, skipping 500 for 24
  // takes bytes 500 to 523, across both. A failed read copies nothing.
  if (status == DeviceStatus::OK) std::memcpy(out, run.get() + skip_bytes, length);
  return status;
}

const char* describe(DeviceStatus status) {
  switch (status) {
    case DeviceStatus::OK:
      return "ok";
    case DeviceStatus::OUT_OF_RANGE:
      return "sector out of range";
    case DeviceStatus::READ_ONLY:
      return "read-only";
    case DeviceStatus::IO_ERROR:
      return "I/O error";
  }
  // Only a value outside the cases above gets here.
  return "unknown";
}

}  // namespace machine::fat
