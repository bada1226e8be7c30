// Glow through the interface at 1920 x 1080.
#include "BenchSupport.h"

namespace vexlor::bench {
namespace {

// Args: radius, bRGB, workers (0: all).
void Glow(benchmark::State& state) {
    const FrameSize size = kHd;
    const int radius = int(state.range(0));
    const WorkerScope workers(state.range(2) == 0 ? 1 << 20 : int(state.range(2)));
    const std::vector<uint32_t> frame = NoiseFrame(size);
    std::vector<uint32_t> out(frame.size());
    Vexlor vexlor;
    uint32_t* result = nullptr;
    for (auto _ : state) {
        vexlor.Glow(size.width, size.height, frame.data(), out.data(), radius, 0.5f, uint8_t(state.range(1)), nullptr,
                    &result, 1);
    }
    CountFrames(state, size);
}
BENCHMARK(Glow)
    ->ArgNames({"radius", "rgb", "workers"})
    ->Args({8, 1, 0})
    ->Args({8, 0, 0})
    ->Args({8, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace vexlor::bench
