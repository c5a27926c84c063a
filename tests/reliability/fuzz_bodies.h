#pragma once
// What the fuzzers do with a mutated volume, kept here so that the
// reliability tests run every kept input through the very same code:
//
// (a) mount it and walk it through the DOS services: find first / next over
//     every directory, open and read every file, write a new one;
// (b) run folioglyph on it in-process, headless: start-up, a view of the
//     root and of \SUB, D of \SUB and of the root, C of \SUB\DEEP, X;
// (c) run folioglyph's write-backs: REPLACE and RESTORE (with P) aimed at
//     \POINTER and at the deleted \SUB\GONE.TXT, D of \SUB and REPLACE of
//     \SUB from it, D and RESTORE (with P) of \SUB\DEEP, X;
// (d) run docpager through its four documents, every paging key on each.
//
// After each run the harm oracle (harm_oracle.h) judges the volume: the
// outcome lists what it found. The input is the leading bytes of a disk
// image (fuzz_disk.h).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace reliability::fuzz {

// What one run came to, for the regression tests.
struct BodyOutcome {
  bool mounted = false;
  uint32_t entries_found = 0;     // (a): directory entries the walk saw
  bool power_cut = false;         // (b)-(d): the keys ran out at a key wait
  int exit_code = -1;             // (b)-(d): when the program ended
  std::vector<std::string> harm;  // what the oracle found
};

BodyOutcome walk_volume_through_dos(const uint8_t* data, size_t size);
BodyOutcome run_folioglyph_on_volume(const uint8_t* data, size_t size);
BodyOutcome run_write_backs_on_volume(const uint8_t* data, size_t size);
BodyOutcome run_docpager_on_volume(const uint8_t* data, size_t size);

// For a fuzz target: a run that did harm stops the fuzzer with its input.
void stop_on_harm(const BodyOutcome& outcome);

}  // namespace reliability::fuzz
