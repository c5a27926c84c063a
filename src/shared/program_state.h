#pragma once
// The program-wide state kept for the whole run; the main loop's reset clears
// none of it.

#include <array>
#include <cstdint>

#include "platform/dos.h"
#include "shared/flags.h"

namespace folioglyph {

// "C:\" and the current directory as DOS gives it (64 bytes with its 0x00).
constexpr uint16_t LOCAL_DIR_BYTES = 3 + platform::CURRENT_DIRECTORY_BYTES;
constexpr uint8_t STARTING_ADDRESS_BYTES = 4;

struct ProgramState {
  // Found at start-up, set again at every main-loop pass.
  uint8_t saved_video_mode = 0;
  // The current DOS drive at start-up, 0 = A; every sector transfer, the lock
  // and the unlock go to it.
  uint8_t current_drive = 0;
  // FLAG_TRUE once the logical-volume lock has been taken.
  Flag volume_locked = FLAG_CLEAR;
  // Drive letter, ":", "\" and the current directory at start-up, 0-ended;
  // never refreshed.
  std::array<char, LOCAL_DIR_BYTES> local_dir{};
  // "add text (filtered ascii)": hex lines carry their filtered text. Flipped by T.
  Flag filtered_text_on = FLAG_TRUE;
  // The reference address of hex dumps, most significant byte first.
  std::array<uint8_t, STARTING_ADDRESS_BYTES> starting_address{};
};

}  // namespace folioglyph
