// Radial blur through the interface on an HD frame.
#include "BenchSupport.h"

namespace vexlor::bench {
namespace {

// Args: samples, workers (0: all).
void RadialBlur(benchmark::State& state) {
    const int samples = int(state.range(0));
    const WorkerScope workers(state.range(1) == 0 ? 1 << 20 : int(state.range(1)));
    const std::vector<uint32_t> frame = NoiseFrame(kHd);
    std::vector<uint32_t> out(frame.size());
    // A zoom about the centre of the frame (column 960, row 540).
    std::vector<int32_t> scaleX, scaleY, offsetY;
    for (int k = 0; k < samples; ++k) {
        scaleX.push_back(int32_t(65536.0 * 960 / (960 + k)));
        scaleY.push_back(scaleX.back());
        offsetY.push_back(k * 540 / 960);
    }
    Vexlor vexlor;
    uint32_t* result = nullptr;
    for (auto _ : state) {
        vexlor.RadialBlur(frame.data(), out.data(), kHd.height, kHd.width, samples, scaleX.data(), scaleY.data(),
                          offsetY.data(), samples, nullptr, &result, 1);
    }
    CountFrames(state, kHd);
}
BENCHMARK(RadialBlur)
    ->ArgNames({"samples", "workers"})
    ->Args({16, 0})
    ->Args({16, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace vexlor::bench
