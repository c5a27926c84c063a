// libFuzzer target (b): folioglyph's start-up, directory views, D and C on a mutated volume.

#include <cstddef>
#include <cstdint>

#include "reliability/fuzz_bodies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  reliability::fuzz::stop_on_harm(reliability::fuzz::run_folioglyph_on_volume(data, size));
  return 0;
}
