// Kaleidoscope through the interface on an HD frame with six mirror pairs.
#include "BenchSupport.h"

namespace vexlor::bench {
namespace {

// Args: bRGB (1: RGB frame, 0: YUV frame, whose black pre-fill is copied rather than set), workers
// (0: all).
void Kaleidoscope(benchmark::State& state) {
    const uint8_t bRGB = uint8_t(state.range(0));
    const WorkerScope workers(state.range(1) == 0 ? 1 << 20 : int(state.range(1)));
    const std::vector<uint32_t> frame = NoiseFrame(kHd);
    std::vector<uint32_t> out(frame.size());
    Vexlor vexlor;
    uint32_t* result = nullptr;
    for (auto _ : state) {
        vexlor.Kaleidoscope(kHd.width, kHd.height, frame.data(), out.data(), 0.4f, 6, 700, 400, bRGB, nullptr,
                            &result, 1);
    }
    CountFrames(state, kHd);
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
