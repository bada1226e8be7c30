// Dreamy through the interface, at 1920 x 1080, with a feathered region in the middle of the frame.
#include "BenchSupport.h"

namespace vexlor::bench {
namespace {

// Args: blur radius, region shape (0 box, 1 ellipse, 2 none), workers (0: all).
void Dreamy(benchmark::State& state) {
    EffectCall call(state, 2);
    for (auto _ : state)
        call.Run(&Vexlor::Dreamy, int(state.range(0)), 200, 880, 1600, 320, 1, int(state.range(1)), 0.5f, 0);
    CountFrames(state, call.size);
}
BENCHMARK(Dreamy)
    ->ArgNames({"radius", "shape", "workers"})
    ->Args({8, 1, 0})
    ->Args({32, 0, 0})
    ->Args({8, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace vexlor::bench
