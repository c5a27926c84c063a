// The built-in demo volume, made in memory at every start without an image:
// the builder's share of start-up.

#include <benchmark/benchmark.h>

#include "machine/prep/demo_volume.h"

namespace {

void BM_BuildDemoVolume(benchmark::State& state) {
  for (auto _ : state) {
    auto demo = machine::prep::build_demo_volume();
    if (!demo) state.SkipWithError(demo.error().c_str());
    benchmark::DoNotOptimize(demo);
  }
}
BENCHMARK(BM_BuildDemoVolume)->Unit(benchmark::kMicrosecond);

}  // namespace
