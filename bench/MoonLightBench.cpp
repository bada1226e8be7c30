// Moonlight through the interface, at 1920 x 1080.
#include "RegionBench.h"

namespace vexlor::bench {
namespace {

void MoonLight(benchmark::State& state) { RegionEffect(state, &Vexlor::MoonLight); }
BENCHMARK(MoonLight)
    ->ArgNames({"degree", "shape", "workers"})
    ->Args({16, 1, 0})
    ->Args({64, 0, 0})
    ->Args({16, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace vexlor::bench
