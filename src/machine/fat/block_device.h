#pragma once
// What the volume code sees of a disk: numbered sectors of one size, read and
// written in runs. An image file, a partition inside one, and memory are the
// implementations (image_file_device.h, partition_device.h, memory_device.h).

#include <cstdint>

namespace machine::fat {

enum class DeviceStatus : uint8_t {
  OK,
  OUT_OF_RANGE,  // a sector of the run lies past the end of the device
  READ_ONLY,     // a write to a device that cannot be written
  IO_ERROR,      // the host read or write failed
};

class BlockDevice {
 public:
  virtual ~BlockDevice() = default;

  virtual uint32_t sector_size_bytes() const = 0;
  virtual uint64_t sector_count() const = 0;
  virtual bool is_read_only() const = 0;

  // Reads `count` sectors from `first` into `out` (count * sector_size_bytes()
  // bytes). A run that does not lie wholly inside the device reads nothing and
  // returns OUT_OF_RANGE; a count of 0 is OK.
  virtual DeviceStatus read_sectors(uint64_t first, uint32_t count, uint8_t* out) = 0;
  // Writes `count` sectors from `in`; the bytes have reached the backing store
  // when this returns OK. Out-of-range runs and read-only devices write nothing.
  virtual DeviceStatus write_sectors(uint64_t first, uint32_t count, const uint8_t* in) = 0;
  // The bytes [skip_bytes, skip_bytes + length) of the run of `count` sectors
  // from `first`, into `out` (length bytes): a file read that begins or ends
  // inside a sector, as one transfer. skip_bytes + length must lie within the
  // run; range and status as read_sectors gives them for the whole run. This
  // default reads the whole run through a buffer; a device that addresses
  // bytes reads just those.
  virtual DeviceStatus read_sector_bytes(uint64_t first, uint32_t count, uint32_t skip_bytes,
                                         uint32_t length, uint8_t* out);
  // Makes every write so far durable on the backing store, as a power loss
  // of the host would find it. Nothing to do where there is no such store.
  virtual DeviceStatus make_durable() { return DeviceStatus::OK; }
  // A hint that the run [first, first + count) is about to be read, a sector
  // at a time: a device that can read it in one go may. It changes nothing.
  virtual void read_ahead(uint64_t /*first*/, uint32_t /*count*/) {}

  // True when the run [first, first + count) lies inside the device.
  bool contains(uint64_t first, uint64_t count) const {
    return first <= sector_count() && count <= sector_count() - first;
  }
};

// A short word for messages and logs ("out of range").
const char* describe(DeviceStatus status);

}  // namespace machine::fat
