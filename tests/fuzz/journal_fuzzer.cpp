// libFuzzer target (e): the journal's reader, `changes` and `undo` over
// mutated and cut journals and changed images, judged by their own oracle.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "reliability/journal_fuzz_body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto harm = reliability::fuzz::run_journal_input(data, size);
  if (harm.empty()) return 0;
  for (const auto& line : harm) std::fprintf(stderr, "HARM: %s\n", line.c_str());
  std::abort();
}
