// Radial blur through the interface on an HD frame.
#include "BenchSupport.h"

namespace vexlor::bench {
namespace {

// Args: samples, workers (0: all).
void RadialBlur(benchmark::State& state) {
    const int samples = int(state.range(0));
    EffectCall call(state, 1);
    // A zoom about the centre of the frame (column 960, row 540).
    std::vector<int32_t> scaleX, scaleY, offsetY;
    for (int k = 0; k < samples; ++k) {
        scaleX.push_back(int32_t(65536.0 * 960 / (960 + k)));
        scaleY.push_back(scaleX.back());
        offsetY.push_back(k * 540 / 960);
    }
    for (auto _ : state) {
        call.vexlor.RadialBlur(call.frame.data(), call.out.data(), kHd.height, kHd.width, samples, scaleX.data(),
                               scaleY.data(), offsetY.data(), samples, nullptr, &call.result, 1);
    }
    CountFrames(state, call.size);
}
BENCHMARK(RadialBlur)
    ->ArgNames({"samples", "workers"})
    ->Args({16, 0})
    ->Args({16, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace vexlor::bench
