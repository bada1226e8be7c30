// Glow through the interface at 1920 x 1080.
#include "BenchSupport.h"

namespace vexlor::bench {
namespace {

// Args: radius, bRGB, workers (0: all).
void Glow(benchmark::State& state) {
    EffectCall call(state, 2);
    for (auto _ : state) call.Run(&Vexlor::Glow, int(state.range(0)), 0.5f, uint8_t(state.range(1)));
    CountFrames(state, call.size);
}
BENCHMARK(Glow)
    ->ArgNames({"radius", "rgb", "workers"})
    ->Args({8, 1, 0})
    ->Args({8, 0, 0})
    ->Args({8, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace vexlor::bench
