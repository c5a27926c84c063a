#pragma once
// DOS console output and memory blocks beside the BIOS: the teletype that
// DOS character output drives, and the memory blocks of 4Ah and 48h.

#include <cstdint>

#include "machine/bios/bios_services.h"
#include "machine/bios/console_and_memory.h"
#include "machine/bios/machine_config.h"
#include "machine/bios/memory_blocks.h"

namespace machine::bios {

// DOS reads a "$"-ended string within one segment at most.
constexpr uint32_t DISPLAY_STRING_MAX_BYTES = 0x10000;

class ConsoleServices : public ConsoleAndMemory {
 public:
  // config.conventional_memory_kb is the memory free after the program's block.
  ConsoleServices(BiosServices& bios, const MachineConfig& config);

  // At the cursor of page 0: CR to column 0; LF one row down, scrolling the
  // screen up when it leaves row 24 (the new row in the attribute of the cell
  // under the cursor), just one row down below row 24; BEL rings the bell; BS
  // one column left; any other byte is written in the cell's own attribute
  // and the cursor advances, wrapping to the next row after column 79.
  void display_character(uint8_t character) override;
  // Stops at the first '$', or after DISPLAY_STRING_MAX_BYTES.
  void display_string(const uint8_t* text) override;
  platform::DosResult<uint16_t> resize_memory(uint16_t segment, uint16_t paragraphs) override;
  platform::DosResult<uint16_t> allocate_memory(uint16_t paragraphs) override;
  uint16_t program_segment() override { return blocks_.program_segment(); }

 private:
  void line_feed(platform::CursorPosition& cursor);

  BiosServices& bios_;
  MemoryBlocks blocks_;
};

}  // namespace machine::bios
