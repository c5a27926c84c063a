/*
 * Keeps the memory blocks in a vector ordered by segment, with the program's block at the front.
 * Resizing changes a block in place up to its neighbour or a limit, and allocating places a new
 * block in a gap between the existing ones. Both depend on that order, and on a limit that moves
 * whenever the program's block changes size.
 */
#include "machine/bios/memory_blocks.h"

#include <algorithm>

namespace machine::bios {

// The cap of 1024 KB gives at most 65536 paragraphs, so the multiplication cannot overflow.
MemoryBlocks::MemoryBlocks(uint32_t free_kb)
    : free_paragraphs_(std::min<uint32_t>(free_kb, 1024) * PARAGRAPHS_PER_KB),
      blocks_{{PROGRAM_SEGMENT, CONVENTIONAL_MEMORY_END_SEGMENT - PROGRAM_SEGMENT}} {}

// With 64 KB free and the program's block cut to 1000h paragraphs, that block ends at 1800h and
// the limit is 2800h.
uint32_t MemoryBlocks::allocation_limit() const {
  return std::min(CONVENTIONAL_MEMORY_END_SEGMENT, blocks_.front().end() + free_paragraphs_);
}

platform::DosResult<uint16_t> MemoryBlocks::resize(uint16_t segment, uint16_t paragraphs) {
  auto block = std::find_if(blocks_.begin(), blocks_.end(),
                            [segment](const Block& b) { return b.segment == segment; });
  if (block == blocks_.end()) {
    return platform::DosResult<uint16_t>::failure(platform::DosError::INVALID_MEMORY_BLOCK);
  }
  const bool is_program_block = block == blocks_.begin();
  const auto next = block + 1;
  uint32_t limit = next != blocks_.end() ? next->segment
                   : is_program_block    ? CONVENTIONAL_MEMORY_END_SEGMENT
                                         : allocation_limit();
  // If the program's block has shrunk since, this block may reach past the new limit. Its own end
  // then serves as the limit, so it can keep its present size.
  if (!is_program_block) limit = std::min(limit, std::max(allocation_limit(), block->end()));
  const uint32_t largest = limit - block->segment;
  if (paragraphs > largest) {
    return {platform::DosError::INSUFFICIENT_MEMORY,
            static_cast<uint16_t>(std::min<uint32_t>(largest, 0xFFFF))};
  }
  block->paragraphs = paragraphs;
  return platform::DosResult<uint16_t>::success(paragraphs);
}

platform::DosResult<uint16_t> MemoryBlocks::allocate(uint16_t paragraphs) {
  const uint32_t limit = allocation_limit();
  uint32_t largest = 0;
  for (size_t index = 0; index < blocks_.size(); ++index) {
    const uint32_t gap_start = blocks_[index].end();
    const uint32_t gap_end =
        std::min(limit, index + 1 < blocks_.size() ? blocks_[index + 1].segment : limit);
    // A block may begin or end past the limit, and the unsigned subtraction below would then wrap.
    if (gap_end <= gap_start) continue;
    const uint32_t gap = gap_end - gap_start;
    // The lowest gap that is large enough wins, and inserting straight after the block before it
    // keeps the vector ordered.
    if (gap >= paragraphs) {
      blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(index) + 1,
                     Block{gap_start, paragraphs});
      return platform::DosResult<uint16_t>::success(static_cast<uint16_t>(gap_start));
    }
    largest = std::max(largest, gap);
  }
  return {platform::DosError::INSUFFICIENT_MEMORY,
          static_cast<uint16_t>(std::min<uint32_t>(largest, 0xFFFF))};
}

}  // namespace machine::bios
