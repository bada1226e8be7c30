// Woodcut through the interface at 1920 x 1080, RGB and YUV frames.
#include "BenchSupport.h"

namespace vexlor::bench {
namespace {

// Args: YUV frame (0 or 1), blur radius, workers (0: all).
void Woodcut(benchmark::State& state) {
    const bool yuv = state.range(0) == 1;
    const float radius = float(state.range(1));
    const WorkerScope workers(state.range(2) == 0 ? 1 << 20 : int(state.range(2)));
    const std::vector<uint32_t> frame = NoiseFrame(kHd);
    std::vector<uint32_t> out(frame.size());
    Vexlor vexlor;
    uint32_t* result = nullptr;
    for (auto _ : state) {
        if (yuv)
            vexlor.Woodcut_YUV(kHd.width, kHd.height, frame.data(), out.data(), radius, nullptr, &result, 1);
        else
            vexlor.Woodcut_RGB(kHd.width, kHd.height, frame.data(), out.data(), radius, nullptr, &result, 1);
    }
    CountFrames(state, kHd);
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
