// Pencil sketch 2 through the interface at 1920 x 1080: the three layers to the host.
#include "BenchSupport.h"

namespace vexlor::bench {
namespace {

// Args: workers (0: all).
void PencilSketch2(benchmark::State& state) {
    const WorkerScope workers(state.range(0) == 0 ? 1 << 20 : int(state.range(0)));
    const std::vector<uint32_t> frame = NoiseFrame(kHd);
    std::vector<uint32_t> bright(frame.size()), gray(frame.size());
    std::vector<uint8_t> edge(frame.size());
    Vexlor vexlor;
    for (auto _ : state) {
        vexlor.PencilSketch2(kHd.width, kHd.height, frame.data(), bright.data(), 0, 20, 255, 0, 0, 0, 0, edge.data(),
                             gray.data(), nullptr, nullptr, 1);
    }
    CountFrames(state, kHd);
}
BENCHMARK(PencilSketch2)->ArgNames({"workers"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vexlor::bench
