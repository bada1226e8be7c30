// Colour painting through the interface on an HD frame, every radius the same, both contrast
// stages on curves: the cost must not grow with the radius.
#include "BenchSupport.h"

namespace vexlor::bench {
namespace {

// Args: blur radius (all four).
void ColorPainting(benchmark::State& state) {
    const std::vector<uint32_t> frame = NoiseFrame(kHd);
    std::vector<uint32_t> out(frame.size());
    const int radius = int(state.range(0));
    Vexlor vexlor;
    uint32_t* result = nullptr;
    for (auto _ : state) {
        vexlor.ColorPainting(kHd.width, kHd.height, frame.data(), out.data(), radius, radius, radius, radius, 40, 20,
                             30, 1, nullptr, &result, 1);
    }
    CountFrames(state, kHd);
}
BENCHMARK(ColorPainting)->ArgNames({"radius"})->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vexlor::bench
