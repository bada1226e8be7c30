// Chinese painting through the interface on an HD frame: the cost must not grow with the radius.
#include "BenchSupport.h"

namespace vexlor::bench {
namespace {

// Args: blur radius.
void ChinesePainting(benchmark::State& state) {
    const std::vector<uint32_t> frame = NoiseFrame(kHd);
    std::vector<uint32_t> out(frame.size());
    Vexlor vexlor;
    uint32_t* result = nullptr;
    for (auto _ : state) {
        vexlor.ChinesePainting(kHd.width, kHd.height, frame.data(), out.data(), int(state.range(0)), 1, nullptr,
                               &result, 1);
    }
    CountFrames(state, kHd);
}
BENCHMARK(ChinesePainting)->ArgNames({"radius"})->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vexlor::bench
