#pragma once
// The two things the fuzzers do with a mutated volume, kept here so that the
// reliability tests run every kept input through the very same code:
//
// (a) mount it and walk it through the DOS services: find first / next over
//     every directory, open and read every file, write a new one;
// (b) run folioglyph on it in-process, headless: start-up, a view of the
//     root and of \SUB, D of \SUB and of the root, C of \SUB\DEEP, X.
//
// The input is the leading bytes of a disk image (at most MAX_INPUT_BYTES);
// the disk is as long as its boot sector says, the rest zero, so that seeds
// stay small.

#include <cstddef>
#include <cstdint>

namespace reliability::fuzz {

constexpr size_t MAX_INPUT_BYTES = 4u << 20;

// What one run came to, for the regression tests.
struct BodyOutcome {
  bool mounted = false;
  uint32_t entries_found = 0;  // (a): directory entries the walk saw
  bool power_cut = false;      // (b): the keys ran out at a key wait
  int exit_code = -1;          // (b): when the program ended
};

BodyOutcome walk_volume_through_dos(const uint8_t* data, size_t size);
BodyOutcome run_folioglyph_on_volume(const uint8_t* data, size_t size);

}  // namespace reliability::fuzz
