// Moonlight through the interface, at 1920 x 1080, with a feathered region in the middle of the
// frame.
#include "BenchSupport.h"

namespace vexlor::bench {
namespace {

// Args: streak length, region shape (0 box, 1 ellipse, 2 none), workers (0: all).
void MoonLight(benchmark::State& state) {
    EffectCall call(state, 2);
    for (auto _ : state)
        call.Run(&Vexlor::MoonLight, int(state.range(0)), 200, 880, 1600, 320, 1, int(state.range(1)), 0.5f, 0);
    CountFrames(state, call.size);
}
BENCHMARK(MoonLight)
    ->ArgNames({"degree", "shape", "workers"})
    ->Args({16, 1, 0})
    ->Args({64, 0, 0})
    ->Args({16, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace vexlor::bench
