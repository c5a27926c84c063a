#pragma once
// What each display adapter kind shows a program: where its text memory is,
// how large it is, its CRT controller port, its BIOS data bytes, and whether it
// answers the EGA information call.

#include <cstdint>

#include "machine/bios/machine_config.h"

namespace machine::bios {

enum class EgaCall : uint8_t { IGNORED, ANSWERED };

struct AdapterTraits {
  uint16_t text_segment = 0;
  uint16_t text_capacity_cells = 0;
  uint16_t crt_base_port = 0;        // the word at 0040:0063
  uint8_t ega_information_byte = 0;  // the byte at 0040:0087
  EgaCall ega_call = EgaCall::IGNORED;
  uint8_t power_on_mode = 0;
  uint16_t equipment_video_bits = 0;  // bits 4-5 of the equipment word at 0040:0010
};

constexpr uint16_t COLOUR_TEXT_CAPACITY_CELLS = 16384;  // 32 KiB
constexpr uint16_t MONO_TEXT_CAPACITY_CELLS = 2048;     // 4 KiB
constexpr uint16_t COLOUR_CRT_BASE_PORT = 0x3D4;
constexpr uint16_t MONO_CRT_BASE_PORT = 0x3B4;
constexpr uint16_t CRT_STATUS_PORT_OFFSET = 6;
constexpr uint8_t COLOUR_TEXT_MODE = 3;
constexpr uint8_t MONO_TEXT_MODE = 7;
// BL after INT 10h 12h BL=10h on a VGA: 256 KiB of video memory.
constexpr uint8_t VGA_EGA_MEMORY_ANSWER = 0x03;

constexpr AdapterTraits traits_of(Adapter adapter) {
  switch (adapter) {
    case Adapter::CGA:
      return {0xB800, COLOUR_TEXT_CAPACITY_CELLS, COLOUR_CRT_BASE_PORT,
              0x00,   EgaCall::IGNORED,           COLOUR_TEXT_MODE,
              0x20};
    case Adapter::MONO:
      return {0xB000, MONO_TEXT_CAPACITY_CELLS, MONO_CRT_BASE_PORT,
              0x00,   EgaCall::IGNORED,         MONO_TEXT_MODE,
              0x30};
    case Adapter::VGA:
      break;
  }
  // Bit 3 clear: the VGA is the active display; bits 5-6: 256 KiB.
  return {0xB800, COLOUR_TEXT_CAPACITY_CELLS, COLOUR_CRT_BASE_PORT,
          0x60,   EgaCall::ANSWERED,          COLOUR_TEXT_MODE,
          0x20};
}

}  // namespace machine::bios
