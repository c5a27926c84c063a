#pragma once
// The BIOS console services both programs call (INT 10h, 16h, 1Ah), the
// BIOS data bytes, the CRT status port and the text memory.

#include <cstdint>

#include "platform/memory.h"
#include "platform/text_memory.h"

namespace platform {

struct KeyWord {
  uint8_t char_code = 0;  // 0 for keys without a character
  uint8_t scan_code = 0;
};

struct CursorPosition {
  uint8_t row = 0;
  uint8_t column = 0;
};

struct CharacterAndAttribute {
  uint8_t character = 0x20;
  uint8_t attribute = 0x07;
};

struct TickCount {
  uint32_t ticks = 0;            // since midnight, about 18.2 a second
  bool midnight_passed = false;  // AL of INT 1Ah 00h
};

constexpr uint8_t EGA_INFORMATION_SUBFUNCTION = 0x10;
constexpr uint16_t BIOS_CRT_BASE_PORT_OFFSET = 0x0063;  // word at 0040:0063
constexpr uint16_t BIOS_EGA_INFORMATION_OFFSET = 0x0087;  // byte at 0040:0087
constexpr uint8_t CRT_STATUS_RETRACE_BIT = 0x01;
constexpr uint8_t HIDDEN_CURSOR_ROW = 25;

class Bios {
 public:
  virtual ~Bios() = default;

  // INT 10h 0Fh / 00h. Setting a text mode clears the screen and homes the cursor.
  virtual uint8_t get_video_mode() = 0;
  virtual void set_video_mode(uint8_t mode) = 0;
  // INT 10h 02h / 03h. A row of 25 or more hides the cursor.
  virtual void set_cursor_position(uint8_t page, uint8_t row, uint8_t column) = 0;
  virtual CursorPosition get_cursor_position(uint8_t page) = 0;
  // INT 10h 06h. line_count 0 blanks the whole window in fill_attribute.
  virtual void scroll_window_up(uint8_t line_count, uint8_t top_row, uint8_t left_column,
                                uint8_t bottom_row, uint8_t right_column,
                                uint8_t fill_attribute) = 0;
  // INT 10h 08h: the cell under the cursor.
  virtual CharacterAndAttribute read_character_and_attribute(uint8_t page) = 0;
  // INT 10h 12h with BL = subfunction: returns BL afterwards, changed when an
  // EGA or VGA answers.
  virtual uint8_t ega_information(uint8_t subfunction) = 0;
  // INT 16h 00h: waits for one key.
  virtual KeyWord read_key() = 0;
  // INT 1Ah 00h.
  virtual TickCount read_tick_count() = 0;
  // IN from an I/O port (only the CRT status port answers anything useful).
  virtual uint8_t read_port(uint16_t port) = 0;

  // The text memory at segment:0000 (B800h colour, B000h monochrome).
  virtual TextMemory& text_memory(uint16_t segment) = 0;
  // The whole real-mode address space (BIOS data area at 0040:0000).
  virtual Memory& memory() = 0;
};

}  // namespace platform
