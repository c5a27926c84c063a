#pragma once
// The real-mode address space the programs see: segment:offset pairs into
// one flat arena owned by the machine.

#include <cstddef>
#include <cstdint>

namespace platform {

struct FarPointer {
  uint16_t offset = 0;
  uint16_t segment = 0;
};

constexpr uint32_t linear_address(uint16_t segment, uint16_t offset) {
  return (static_cast<uint32_t>(segment) << 4) + offset;
}

// Every segment:offset pair lies inside the arena (it reaches 64 KiB past
// 1 MiB, as far as FFFF:FFFF), so no access through at() can leave it.
constexpr size_t ARENA_BYTES = 0x10FFF0;
constexpr uint16_t BIOS_DATA_SEGMENT = 0x0040;

class Memory {
 public:
  Memory(uint8_t* arena, size_t size_bytes) : arena_(arena), size_bytes_(size_bytes) {}

  uint8_t* at(uint16_t segment, uint16_t offset) const {
    return arena_ + linear_address(segment, offset);
  }
  uint8_t* at(FarPointer pointer) const { return at(pointer.segment, pointer.offset); }
  uint8_t read_byte(uint16_t segment, uint16_t offset) const { return *at(segment, offset); }
  uint16_t read_word(uint16_t segment, uint16_t offset) const {
    const uint8_t* p = at(segment, offset);
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
  }
  size_t size_bytes() const { return size_bytes_; }

 private:
  uint8_t* arena_;
  size_t size_bytes_;
};

}  // namespace platform
