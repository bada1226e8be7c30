// Kaleidoscope through the interface on an HD frame with six mirror pairs.
#include "BenchSupport.h"

namespace vexlor::bench {
namespace {

// Args: bRGB (1: RGB frame, 0: YUV frame, whose black pre-fill is copied rather than set), workers
// (0: all).
void Kaleidoscope(benchmark::State& state) {
    EffectCall call(state, 1);
    for (auto _ : state) call.Run(&Vexlor::Kaleidoscope, 0.4f, 6, 700, 400, uint8_t(state.range(0)));
    CountFrames(state, call.size);
}
BENCHMARK(Kaleidoscope)
    ->ArgNames({"rgb", "workers"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace vexlor::bench
