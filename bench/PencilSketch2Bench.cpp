// Pencil sketch 2 through the interface at 1920 x 1080: the three layers to the host.
#include "BenchSupport.h"

namespace vexlor::bench {
namespace {

// Args: workers (0: all).
void PencilSketch2(benchmark::State& state) {
    EffectCall call(state, 0);  // call.out takes the bright layer
    std::vector<uint32_t> gray(call.frame.size());
    std::vector<uint8_t> edge(call.frame.size());
    for (auto _ : state) {
        call.vexlor.PencilSketch2(kHd.width, kHd.height, call.frame.data(), call.out.data(), 0, 20, 255, 0, 0, 0, 0,
                                  edge.data(), gray.data(), nullptr, nullptr, 1);
    }
    CountFrames(state, call.size);
}
BENCHMARK(PencilSketch2)->ArgNames({"workers"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vexlor::bench
