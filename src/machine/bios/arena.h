#pragma once
// The real-mode address space of one machine: 1 MiB and the 64 KiB above it
// that segment:offset pairs can reach, zeroed at power-on.

#include <cstdint>
#include <vector>

#include "platform/memory.h"

namespace machine::bios {

class Arena {
 public:
  Arena() : bytes_(platform::ARENA_BYTES, 0), memory_(bytes_.data(), bytes_.size()) {}
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  platform::Memory& memory() { return memory_; }
  const platform::Memory& memory() const { return memory_; }
  uint8_t* at(uint16_t segment, uint16_t offset) { return memory_.at(segment, offset); }

 private:
  std::vector<uint8_t> bytes_;
  platform::Memory memory_;
};

}  // namespace machine::bios
