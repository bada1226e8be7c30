// Colour painting through the interface on an HD frame, every radius the same, both contrast
// stages on curves: the cost must not grow with the radius.
#include "BenchSupport.h"

namespace vexlor::bench {
namespace {

// Args: blur radius (all four).
void ColorPainting(benchmark::State& state) {
    const int radius = int(state.range(0));
    EffectCall call(state);
    for (auto _ : state) call.Run(&Vexlor::ColorPainting, radius, radius, radius, radius, 40, 20, 30, 1);
    CountFrames(state, call.size);
}
BENCHMARK(ColorPainting)->ArgNames({"radius"})->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vexlor::bench
