// Bloom through the interface at 1920 x 1080.
#include <cmath>

#include "BenchSupport.h"

namespace vexlor::bench {
namespace {

// Args: lights, taps per light, workers (0: all).
void Bloom(benchmark::State& state) {
    const FrameSize size = kHd;
    const int lights = int(state.range(0)), taps = int(state.range(1));
    const WorkerScope workers(state.range(2) == 0 ? 1 << 20 : int(state.range(2)));
    const std::vector<uint32_t> frame = NoiseFrame(size);
    std::vector<uint32_t> out(frame.size());
    std::vector<int32_t> table;
    for (int l = 0; l < lights; ++l) {
        const double angle = 6.283185307179586 * l / lights;
        for (int k = 1; k <= taps; ++k) {
            table.push_back(int32_t(std::lround(std::cos(angle) * 2 * k)));
            table.push_back(int32_t(std::lround(std::sin(angle) * 2 * k)));
        }
    }
    std::vector<float> weights(taps);
    for (int k = 0; k < taps; ++k) weights[k] = float(taps - k) / taps;
    Vexlor vexlor;
    uint32_t* result = nullptr;
    for (auto _ : state) {
        vexlor.Bloom(size.width, size.height, frame.data(), out.data(), 1920, 0, table.data(), weights.data(),
                     uint8_t(taps), uint16_t(lights), nullptr, &result, 1);
    }
    CountFrames(state, size);
}
BENCHMARK(Bloom)
    ->ArgNames({"lights", "taps", "workers"})
    ->Args({4, 16, 0})
    ->Args({4, 16, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace vexlor::bench
