// libFuzzer target (a): a mutated volume mounted and walked through the DOS services.

#include <cstddef>
#include <cstdint>

#include "reliability/fuzz_bodies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  reliability::fuzz::stop_on_harm(reliability::fuzz::walk_volume_through_dos(data, size));
  return 0;
}
