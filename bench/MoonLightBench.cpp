// Moonlight through the interface, at 1920 x 1080.
#include "BenchSupport.h"

namespace vexlor::bench {
namespace {

// Args: streak length, region shape (0 box, 1 ellipse, 2 none), workers (0: all).
void MoonLight(benchmark::State& state) {
    const FrameSize size = kHd;
    const WorkerScope workers(state.range(2) == 0 ? 1 << 20 : int(state.range(2)));
    const std::vector<uint32_t> frame = NoiseFrame(size);
    std::vector<uint32_t> out(frame.size());
    Vexlor vexlor;
    uint32_t* result = nullptr;
    for (auto _ : state) {
        vexlor.MoonLight(size.width, size.height, frame.data(), out.data(), int(state.range(0)), 200, 880, 1600, 320,
                         1, int(state.range(1)), 0.5f, 0, nullptr, &result, 1);
    }
    CountFrames(state, size);
}
BENCHMARK(MoonLight)
    ->ArgNames({"degree", "shape", "workers"})
    ->Args({16, 1, 0})
    ->Args({64, 0, 0})
    ->Args({16, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace vexlor::bench
