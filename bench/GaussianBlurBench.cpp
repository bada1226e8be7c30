// Gaussian blur through the interface on an HD picture inside its padded frame.
#include <cmath>

#include "BenchSupport.h"

namespace vexlor::bench {
namespace {

// Args: radius, workers (0: all).
void GaussianBlur(benchmark::State& state) {
    const int radius = int(state.range(0));
    // Only the buffers are padded; the call below still passes the HD size, height before width.
    const FrameSize padded{int(frame::PaddedSide(kHd.width, radius)), int(frame::PaddedSide(kHd.height, radius))};
    EffectCall call(state, 1, padded);
    std::vector<int32_t> mask;
    int32_t sum = 0;
    for (int k = -radius; k <= radius; ++k) {
        // The radius must be above 0, because it ends up in the divisor. Sigma is a third of it,
        // so the outermost weight is 4096 * exp(-4.5), about 46, whatever the radius.
        mask.push_back(int32_t(std::lround(4096 * std::exp(-k * k / (2.0 * radius * radius / 9)))));
        sum += mask.back();
    }
    // One entry per picture column and row, not per padded one, each the full mask sum.
    const std::vector<int32_t> columns(kHd.width, sum), rows(kHd.height, sum);
    for (auto _ : state) {
        call.vexlor.GaussianBlur(call.frame.data(), call.out.data(), kHd.height, kHd.width, radius, mask.data(),
                                 columns.data(), rows.data(), nullptr, nullptr, 1);
    }
    CountFrames(state, kHd);
}
BENCHMARK(GaussianBlur)
    ->ArgNames({"radius", "workers"})
    ->Args({8, 0})
    ->Args({8, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace vexlor::bench
