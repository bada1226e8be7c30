// Abstractionism through the interface on a full-HD frame. The blur keeps running sums, so the
// cost must not grow with the radius.
#include "BenchSupport.h"

namespace vexlor::bench {
namespace {

// Args: blur radius, workers (0: all).
void Abstractionism(benchmark::State& state) {
    EffectCall call(state, 1);
    for (auto _ : state) call.Run(&Vexlor::Abstractionism, 1.0f, int(state.range(0)), 32, 1);
    CountFrames(state, call.size);
}
BENCHMARK(Abstractionism)
    ->ArgNames({"radius", "workers"})
    ->Args({8, 0})
    ->Args({64, 0})
    ->Args({8, 1})
    ->Args({64, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace vexlor::bench
