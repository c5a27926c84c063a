// libFuzzer target (d): docpager through its four documents on a mutated volume.

#include <cstddef>
#include <cstdint>

#include "reliability/fuzz_bodies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  reliability::fuzz::stop_on_harm(reliability::fuzz::run_docpager_on_volume(data, size));
  return 0;
}
