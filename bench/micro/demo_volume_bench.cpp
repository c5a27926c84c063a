// The built-in demo volume: what a start without an image pays for it (its
// bytes from the build laid onto a memory disk), beside building it anew as
// folioprep demo and the web page do.

#include <benchmark/benchmark.h>

#include "machine/demo_image/embedded_demo_volume.h"
#include "machine/prep/demo_volume.h"

namespace {

template <typename MakeVolume>
void make_volumes(benchmark::State& state, MakeVolume make_volume) {
  for (auto _ : state) {
    auto demo = make_volume();
    if (!demo) state.SkipWithError(demo.error().c_str());
    benchmark::DoNotOptimize(demo);
  }
}

void BM_EmbeddedDemoVolume(benchmark::State& state) {
  make_volumes(state, machine::demo_image::embedded_demo_volume);
}
BENCHMARK(BM_EmbeddedDemoVolume)->Unit(benchmark::kMicrosecond);

void BM_BuildDemoVolume(benchmark::State& state) {
  make_volumes(state, machine::prep::build_demo_volume);
}
BENCHMARK(BM_BuildDemoVolume)->Unit(benchmark::kMicrosecond);

}  // namespace
