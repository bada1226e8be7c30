// Pen and ink through the interface, at the size hosts use.
#include "BenchSupport.h"

namespace vexlor::bench {
namespace {

// Args: bRGB, workers (0: all).
void PenInk(benchmark::State& state) {
    const FrameSize size = kHd;
    const WorkerScope workers(state.range(1) == 0 ? 1 << 20 : int(state.range(1)));
    const std::vector<uint32_t> frame = NoiseFrame(size);
    std::vector<uint32_t> out(frame.size());
    Vexlor vexlor;
    uint32_t* result = nullptr;
    for (auto _ : state) {
        vexlor.PenInk(size.width, size.height, frame.data(), out.data(), 0.5f, uint8_t(state.range(0)), nullptr,
                      &result, 1);
    }
    CountFrames(state, size);
}
BENCHMARK(PenInk)
    ->ArgNames({"rgb", "workers"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace vexlor::bench
