#pragma once
// The parts of the DOS services that live beside the BIOS: console output
// through the teletype, and memory blocks in the real-mode arena. The DOS
// services forward these calls here.

#include <cstdint>

#include "platform/dos_error.h"

namespace machine {

class ConsoleAndMemory {
 public:
  virtual ~ConsoleAndMemory() = default;
  // INT 21h 02h: teletype at the cursor (CR, LF, BEL, BS act; LF on row 24 scrolls).
  virtual void display_character(uint8_t character) = 0;
  // INT 21h 09h: every byte up to the first '$' through display_character.
  virtual void display_string(const uint8_t* text) = 0;
  // INT 21h 4Ah / 48h over the arena (see platform::Dos for the contracts).
  virtual platform::DosResult<uint16_t> resize_memory(uint16_t segment, uint16_t paragraphs) = 0;
  virtual platform::DosResult<uint16_t> allocate_memory(uint16_t paragraphs) = 0;
  virtual uint16_t program_segment() = 0;
};

}  // namespace machine
