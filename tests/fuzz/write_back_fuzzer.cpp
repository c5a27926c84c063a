// libFuzzer target (c): folioglyph's D, REPLACE and RESTORE (with P) on a mutated volume.

#include <cstddef>
#include <cstdint>

#include "reliability/fuzz_bodies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  reliability::fuzz::stop_on_harm(reliability::fuzz::run_write_backs_on_volume(data, size));
  return 0;
}
