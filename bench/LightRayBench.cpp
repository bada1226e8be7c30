// Light ray through the interface, at the sizes hosts use.
#include "BenchSupport.h"

namespace vexlor::bench {
namespace {

// Args: frame height (1080 or 2160), degree, workers (0: all).
void LightRay(benchmark::State& state) {
    EffectCall call(state, 2, state.range(0) == 2160 ? kUhd : kHd);
    std::vector<int32_t> table(64);
    for (int k = 0; k < 64; ++k) table[k] = 65536 - k * 400;
    for (auto _ : state) call.Run(&Vexlor::LightRay, int(state.range(1)), 0.6f, 0.3f, table.data(), table.data(), 1);
    CountFrames(state, call.size);
}
BENCHMARK(LightRay)
    ->ArgNames({"height", "degree", "workers"})
    ->Args({1080, 16, 0})
    ->Args({1080, 64, 0})
    ->Args({2160, 16, 0})
    ->Args({2160, 64, 0})
    ->Args({1080, 64, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace vexlor::bench
