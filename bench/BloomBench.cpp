// Bloom through the interface at 1920 x 1080.
#include <cmath>

#include "BenchSupport.h"

namespace vexlor::bench {
namespace {

// Args: lights, taps per light, workers (0: all).
void Bloom(benchmark::State& state) {
    const int lights = int(state.range(0)), taps = int(state.range(1));
    EffectCall call(state, 2);
    std::vector<int32_t> table;
    // The table holds lights * taps offset pairs, x before y, light by light: tap k of light l
    // starts at entry 2 * (l * taps + k - 1). Taps lie 2 pixels apart, so with 16 taps a streak
    // ends 32 pixels out.
    for (int l = 0; l < lights; ++l) {
        const double angle = 6.283185307179586 * l / lights;
        for (int k = 1; k <= taps; ++k) {
            table.push_back(int32_t(std::lround(std::cos(angle) * 2 * k)));
            table.push_back(int32_t(std::lround(std::sin(angle) * 2 * k)));
        }
    }
    std::vector<float> weights(taps);
    // One falling ramp serves all lights: 16 taps weigh from 1 down to 1/16.
    for (int k = 0; k < taps; ++k) weights[k] = float(taps - k) / taps;
    for (auto _ : state)
        call.Run(&Vexlor::Bloom, 1920, 0, table.data(), weights.data(), uint8_t(taps), uint16_t(lights));
    CountFrames(state, call.size);
}
BENCHMARK(Bloom)
    ->ArgNames({"lights", "taps", "workers"})
    ->Args({4, 16, 0})
    ->Args({4, 16, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace vexlor::bench
