#pragma once
// The three 64 KiB work blocks, taken from DOS at start-up and kept for the
// whole run, and the counters that say what the first two hold.

#include <cstdint>

#include "platform/memory.h"

namespace folioglyph {

constexpr uint16_t WORK_BLOCK_PARAGRAPHS = 0x1000;  // 65,536 bytes
constexpr uint32_t WORK_BLOCK_BYTES = 0x10000;
// The bytes a file read asks for, after every reset.
constexpr uint16_t DEFAULT_BLOCK_SIZE = 20000;

struct WorkBlocks {
  // What is read: sectors, file blocks and POINTER blocks. Every absolute
  // sector transfer lands at or is taken from its start.
  uint8_t* read_buffer = nullptr;
  // What is formatted or staged: view lines and output bytes.
  uint8_t* text_buffer = nullptr;
  // RESTORE's adjusted back-up.
  uint8_t* spare_buffer = nullptr;
  // read_buffer as the sector packet carries it.
  platform::FarPointer read_buffer_address{};

  // Valid bytes of the current block at the start of read_buffer, and the
  // index of the next one to hand out.
  uint16_t read_length = 0;
  uint16_t read_position = 0;
  // Bytes one file read asks for.
  uint16_t block_size = DEFAULT_BLOCK_SIZE;
  // Bytes in use at the start of text_buffer (view lines or staged output).
  uint16_t text_fill = 0;
};

}  // namespace folioglyph
