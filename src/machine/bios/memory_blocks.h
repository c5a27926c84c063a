#pragma once
// DOS memory blocks in conventional memory. The program starts owning every
// paragraph up to A000h, as DOS leaves it; once it has cut its own block
// down (4Ah), up to free_kb of the memory after that block can be allocated
// (48h). Blocks are laid end to end, never beyond A000h, so none can reach
// the text memory.

#include <cstdint>
#include <vector>

#include "platform/dos_error.h"

namespace machine::bios {

constexpr uint16_t PROGRAM_SEGMENT = 0x0800;
constexpr uint32_t CONVENTIONAL_MEMORY_END_SEGMENT = 0xA000;
constexpr uint32_t PARAGRAPHS_PER_KB = 64;

class MemoryBlocks {
 public:
  explicit MemoryBlocks(uint32_t free_kb);

  uint16_t program_segment() const { return PROGRAM_SEGMENT; }
  // 4Ah: on failure the value is the largest size the block could have.
  // A segment that does not start a block fails with INVALID_MEMORY_BLOCK.
  platform::DosResult<uint16_t> resize(uint16_t segment, uint16_t paragraphs);
  // 48h: the segment of the new block; on failure the largest free block.
  platform::DosResult<uint16_t> allocate(uint16_t paragraphs);

 private:
  struct Block {
    uint32_t segment;
    uint32_t paragraphs;
    uint32_t end() const { return segment + paragraphs; }
  };
  // The end of what may be allocated: free_paragraphs past the program's block.
  uint32_t allocation_limit() const;

  uint32_t free_paragraphs_;
  std::vector<Block> blocks_;  // by segment; the program's own block first
};

}  // namespace machine::bios
