// Woodcut through the interface at 1920 x 1080, RGB and YUV frames.
#include "BenchSupport.h"

namespace vexlor::bench {
namespace {

// Args: YUV frame (0 or 1), blur radius, workers (0: all).
void Woodcut(benchmark::State& state) {
    const auto method = state.range(0) == 1 ? &Vexlor::Woodcut_YUV : &Vexlor::Woodcut_RGB;
    EffectCall call(state, 2);
    for (auto _ : state) call.Run(method, float(state.range(1)));
    CountFrames(state, call.size);
}
BENCHMARK(Woodcut)
    ->ArgNames({"yuv", "radius", "workers"})
    ->Args({0, 12, 0})
    ->Args({1, 12, 0})
    ->Args({0, 40, 0})
    ->Args({0, 12, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace vexlor::bench
