#pragma once
// NUL as an open file: reading gives nothing, writing swallows everything.

#include "machine/dos/drive.h"

namespace machine::dos {

class NullDevice final : public DriveFile {
 public:
  platform::DosResult<uint32_t> read(uint8_t*, uint32_t) override {
    return platform::DosResult<uint32_t>::success(0);
  }
  platform::DosResult<uint32_t> write(const uint8_t*, uint32_t count) override {
    return platform::DosResult<uint32_t>::success(count);
  }
  uint32_t position() const override { return 0; }
  void set_position(uint32_t) override {}
  uint32_t size_bytes() const override { return 0; }
  platform::DosError close() override { return platform::DosError::NONE; }
};

}  // namespace machine::dos
