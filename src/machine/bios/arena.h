#pragma once
// The real-mode address space of one machine: 1 MiB and the 64 KiB above it
// that segment:offset pairs can reach, zeroed at power-on.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

#include "platform/memory.h"

namespace machine::bios {

class Arena {
 public:
  // Zeroed by the allocator: fresh pages are zero already, so the ones a run
  // never uses are never touched.
  Arena() : bytes_(allocate_zeroed()), memory_(bytes_.get(), platform::ARENA_BYTES) {}
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  platform::Memory& memory() { return memory_; }
  const platform::Memory& memory() const { return memory_; }
  uint8_t* at(uint16_t segment, uint16_t offset) { return memory_.at(segment, offset); }

 private:
  // As std::vector would: no memory is std::bad_alloc.
  static uint8_t* allocate_zeroed() {
    void* bytes = std::calloc(platform::ARENA_BYTES, 1);
    if (bytes == nullptr) throw std::bad_alloc();
    return static_cast<uint8_t*>(bytes);
  }
  struct FreeBytes {
    void operator()(uint8_t* bytes) const { std::free(bytes); }
  };
  std::unique_ptr<uint8_t, FreeBytes> bytes_;
  platform::Memory memory_;
};

}  // namespace machine::bios
