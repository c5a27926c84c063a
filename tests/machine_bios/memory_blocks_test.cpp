/*
 * Exercises the allocation and resizing of memory blocks counted in 16-byte paragraphs. The
 * program's block holds all memory at first, so a test that wants to allocate shrinks it before
 * anything else. Blocks are then laid one after another behind the program, limited by the free
 * memory given to the constructor and by the end of conventional memory. A refusal carries the
 * largest size that could have been granted in the result's value.
 */
#include "machine/bios/memory_blocks.h"

#include <gtest/gtest.h>

namespace machine::bios {
namespace {

using platform::DosError;

constexpr uint16_t PROGRAM_PARAGRAPHS = 0x0400;
constexpr uint16_t WORK_BLOCK_PARAGRAPHS = 0x1000;

TEST(MemoryBlocks, ProgramOwnsEverythingUntilItShrinks) {
  MemoryBlocks blocks(600);
  auto refused = blocks.allocate(WORK_BLOCK_PARAGRAPHS);
  EXPECT_EQ(refused.error, DosError::INSUFFICIENT_MEMORY);
  // Nothing is free while the program holds everything, so the largest size on offer is 0.
  EXPECT_EQ(refused.value, 0);
  ASSERT_TRUE(blocks.resize(blocks.program_segment(), PROGRAM_PARAGRAPHS).ok());
  EXPECT_TRUE(blocks.allocate(WORK_BLOCK_PARAGRAPHS).ok());
}

TEST(MemoryBlocks, ThreeWorkBlocksLaidAfterProgramBelowA000) {
  MemoryBlocks blocks(600);
  ASSERT_TRUE(blocks.resize(blocks.program_segment(), PROGRAM_PARAGRAPHS).ok());
  // Each block must start right where the one before it ends, with no paragraph between them.
  uint32_t expected = blocks.program_segment() + PROGRAM_PARAGRAPHS;
  for (int block = 0; block < 3; ++block) {
    auto allocated = blocks.allocate(WORK_BLOCK_PARAGRAPHS);
    ASSERT_TRUE(allocated.ok()) << block;
    EXPECT_EQ(allocated.value, expected) << block;
    expected += WORK_BLOCK_PARAGRAPHS;
  }
  EXPECT_LE(expected, CONVENTIONAL_MEMORY_END_SEGMENT);
}

struct MemoryCase {
  uint32_t free_kb;
  int blocks_granted;      // of 4096 paragraphs each
  uint16_t largest_after;  // what the refusal reports
};

TEST(MemoryBlocks, FreeMemoryKnobLimitsWorkBlocks) {
  // One KiB is 64 paragraphs. 192 KiB gives 12288, exactly three blocks of 4096; 191 KiB gives
  // 12224, so two blocks fit and 4032 paragraphs remain for the refusal to report.
  const MemoryCase cases[] = {
      {600, 3, 0},  // the fourth is asked for only to see the limit
      {192, 3, 0}, {191, 2, 191 * 64 - 2 * 4096}, {128, 2, 0}, {100, 1, 100 * 64 - 4096}, {0, 0, 0},
      {640, 3, 0},
  };
  for (const MemoryCase& test : cases) {
    MemoryBlocks blocks(test.free_kb);
    ASSERT_TRUE(blocks.resize(blocks.program_segment(), PROGRAM_PARAGRAPHS).ok());
    int granted = 0;
    platform::DosResult<uint16_t> last{};
    for (int attempt = 0; attempt < 3; ++attempt) {
      last = blocks.allocate(WORK_BLOCK_PARAGRAPHS);
      // The loop stops at the first refusal and keeps it in last, whose error and value are
      // compared below.
      if (!last.ok()) break;
      ++granted;
    }
    EXPECT_EQ(granted, test.blocks_granted) << test.free_kb << " KiB";
    // With all three granted there is no refusal to look at, so largest_after is compared only for
    // the smaller amounts.
    if (granted < 3) {
      EXPECT_EQ(last.error, DosError::INSUFFICIENT_MEMORY) << test.free_kb << " KiB";
      EXPECT_EQ(last.value, test.largest_after) << test.free_kb << " KiB";
    }
  }
}

TEST(MemoryBlocks, MemoryEndsAtA000WhateverTheKnob) {
  // 640 KiB is 0xA000 paragraphs, so that much free memory laid behind the program would end past
  // segment A000. The memory end has to cut it short.
  MemoryBlocks blocks(640);
  ASSERT_TRUE(blocks.resize(blocks.program_segment(), PROGRAM_PARAGRAPHS).ok());
  uint32_t total = 0;
  for (;;) {
    auto allocated = blocks.allocate(WORK_BLOCK_PARAGRAPHS);
    if (!allocated.ok()) break;
    EXPECT_LE(allocated.value + WORK_BLOCK_PARAGRAPHS, CONVENTIONAL_MEMORY_END_SEGMENT);
    total += WORK_BLOCK_PARAGRAPHS;
  }
  EXPECT_LE(blocks.program_segment() + PROGRAM_PARAGRAPHS + total, CONVENTIONAL_MEMORY_END_SEGMENT);
}

TEST(MemoryBlocks, ResizeRefusals) {
  MemoryBlocks blocks(64);
  // The segment 0x1234 was never handed out, which is a different error from a lack of room.
  EXPECT_EQ(blocks.resize(0x1234, 10).error, DosError::INVALID_MEMORY_BLOCK);
  ASSERT_TRUE(blocks.resize(blocks.program_segment(), PROGRAM_PARAGRAPHS).ok());
  auto block = blocks.allocate(0x100);
  ASSERT_TRUE(block.ok());
  // The program's block cannot grow into the block after it.
  auto grown = blocks.resize(blocks.program_segment(), PROGRAM_PARAGRAPHS + 1);
  EXPECT_EQ(grown.error, DosError::INSUFFICIENT_MEMORY);
  EXPECT_EQ(grown.value, PROGRAM_PARAGRAPHS);
  // The last block can grow up to the free memory and no further.
  EXPECT_TRUE(blocks.resize(block.value, 64 * 64).ok());
  // 64 KiB free is 4096 paragraphs, all of them now in this block. One more is refused, and the
  // value reports the 4096 it may have.
  auto too_far = blocks.resize(block.value, 64 * 64 + 1);
  EXPECT_EQ(too_far.error, DosError::INSUFFICIENT_MEMORY);
  EXPECT_EQ(too_far.value, 64 * 64);
}

}  // namespace
}  // namespace machine::bios
