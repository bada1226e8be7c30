// Pencil sketch through the interface, at the size hosts use.
#include "BenchSupport.h"

namespace vexlor::bench {
namespace {

// Args: blur radius, bColor, workers (0: all).
void PencilSketch(benchmark::State& state) {
    EffectCall call(state, 2);
    std::vector<uint8_t> strokes(std::size_t(2) * (kHd.width + kHd.height) - 2);
    for (std::size_t k = 0; k < strokes.size(); ++k) strokes[k] = uint8_t(k * 2654435761u >> 28);
    for (auto _ : state) {
        call.vexlor.PencilSketch(kHd.width, kHd.height, call.frame.data(), call.out.data(), int(state.range(0)), 60,
                                 64, uint8_t(state.range(1)), 0, 0, 0, 0, strokes.data(), nullptr, nullptr, 0);
    }
    CountFrames(state, call.size);
}
BENCHMARK(PencilSketch)
    ->ArgNames({"radius", "color", "workers"})
    ->Args({8, 1, 0})
    ->Args({8, 0, 0})
    ->Args({8, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace vexlor::bench
