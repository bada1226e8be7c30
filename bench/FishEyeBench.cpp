// Fish-eye through the interface on an HD frame, both mappings.
#include "BenchSupport.h"

namespace vexlor::bench {
namespace {

// Args: inverse (0 or 1), workers (0: all).
void FishEye(benchmark::State& state) {
    const auto method = state.range(0) != 0 ? &IVexlor::FishEye_Inverse : &IVexlor::FishEye_NoInverse;
    EffectCall call(state, 1);
    for (auto _ : state) call.Run(method, 0.01f, 0.9f, 900, 500);
    CountFrames(state, call.size);
}
BENCHMARK(FishEye)
    ->ArgNames({"inverse", "workers"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace vexlor::bench
