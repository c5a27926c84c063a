#include "machine/fat/block_device.h"

namespace machine::fat {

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
  return "unknown";
}

}  // namespace machine::fat
