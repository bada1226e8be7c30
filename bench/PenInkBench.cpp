// Pen and ink through the interface, at the size hosts use.
#include "BenchSupport.h"

namespace vexlor::bench {
namespace {

// Args: bRGB, workers (0: all).
void PenInk(benchmark::State& state) {
    EffectCall call(state, 1);
    for (auto _ : state) call.Run(&Vexlor::PenInk, 0.5f, uint8_t(state.range(0)));
    CountFrames(state, call.size);
}
BENCHMARK(PenInk)
    ->ArgNames({"rgb", "workers"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace vexlor::bench
