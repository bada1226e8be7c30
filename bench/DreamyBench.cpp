// Dreamy through the interface, at 1920 x 1080.
#include "RegionBench.h"

namespace vexlor::bench {
namespace {

void Dreamy(benchmark::State& state) { RegionEffect(state, &Vexlor::Dreamy); }
BENCHMARK(Dreamy)
    ->ArgNames({"radius", "shape", "workers"})
    ->Args({8, 1, 0})
    ->Args({32, 0, 0})
    ->Args({8, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace vexlor::bench
