// Light ray through the interface, at the sizes hosts use.
#include "BenchSupport.h"

namespace vexlor::bench {
namespace {

// Args: frame height (1080 or 2160), degree, workers (0: all).
void LightRay(benchmark::State& state) {
    const FrameSize size = state.range(0) == 2160 ? kUhd : kHd;
    const int degree = int(state.range(1));
    const WorkerScope workers(state.range(2) == 0 ? 1 << 20 : int(state.range(2)));
    const std::vector<uint32_t> frame = NoiseFrame(size);
    std::vector<uint32_t> out(frame.size());
    std::vector<int32_t> table(64);
    for (int k = 0; k < 64; ++k) table[k] = 65536 - k * 400;
    Vexlor vexlor;
    uint32_t* result = nullptr;
    for (auto _ : state) {
        vexlor.LightRay(size.width, size.height, frame.data(), out.data(), degree, 0.6f, 0.3f, table.data(),
                        table.data(), 1, nullptr, &result, 1);
    }
    CountFrames(state, size);
}
BENCHMARK(LightRay)
    ->ArgNames({"height", "degree", "workers"})
    ->Args({1080, 16, 0})
    ->Args({1080, 64, 0})
    ->Args({2160, 16, 0})
    ->Args({2160, 64, 0})
    ->Args({1080, 64, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace vexlor::bench
