// Replace colour through the interface on an HD frame, one rule at a time.
#include "BenchSupport.h"

namespace vexlor::bench {
namespace {

struct Rule {
    int32_t oriCb, oriCr, repCb, repCr;
};
// Gray source; coloured source with a gray target; coloured source and target.
constexpr Rule kRules[] = {{128, 128, 90, 240}, {90, 240, 128, 128}, {90, 240, 170, 60}};

// Args: rule (1..3), YUV frame (0 or 1).
void ReplaceColor(benchmark::State& state) {
    const Rule rule = kRules[state.range(0) - 1];
    const auto method = state.range(1) == 1 ? &Vexlor::ReplaceColor_YUV : &Vexlor::ReplaceColor_RGB;
    EffectCall call(state);
    for (auto _ : state) call.Run(method, 120, rule.oriCb, rule.oriCr, 0, rule.repCb, rule.repCr, 30);
    CountFrames(state, call.size);
}
BENCHMARK(ReplaceColor)
    ->ArgNames({"rule", "yuv"})
    ->ArgsProduct({{1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace vexlor::bench
