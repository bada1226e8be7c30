// Abstractionism through the interface on a full-HD frame. The blur keeps running sums, so the
// cost must not grow with the radius.
#include "BenchSupport.h"

namespace vexlor::bench {
namespace {

// Args: blur radius, workers (0: all).
void Abstractionism(benchmark::State& state) {
    const int radius = int(state.range(0));
    const WorkerScope workers(state.range(1) == 0 ? 1 << 20 : int(state.range(1)));
    const std::vector<uint32_t> frame = NoiseFrame(kHd);
    std::vector<uint32_t> out(frame.size());
    Vexlor vexlor;
    uint32_t* result = nullptr;
    for (auto _ : state) {
        vexlor.Abstractionism(kHd.width, kHd.height, frame.data(), out.data(), 1.0f, radius, 32, 1, nullptr, &result,
                              1);
    }
    CountFrames(state, kHd);
}
BENCHMARK(Abstractionism)
    ->ArgNames({"radius", "workers"})
    ->Args({8, 0})
    ->Args({64, 0})
    ->Args({8, 1})
    ->Args({64, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace vexlor::bench
