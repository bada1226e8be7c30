// Fish-eye through the interface on an HD frame, both mappings.
#include "BenchSupport.h"

namespace vexlor::bench {
namespace {

// Args: inverse (0 or 1), workers (0: all).
void FishEye(benchmark::State& state) {
    const bool inverse = state.range(0) != 0;
    const WorkerScope workers(state.range(1) == 0 ? 1 << 20 : int(state.range(1)));
    const std::vector<uint32_t> frame = NoiseFrame(kHd);
    std::vector<uint32_t> out(frame.size());
    auto method = inverse ? &IVexlor::FishEye_Inverse : &IVexlor::FishEye_NoInverse;
    Vexlor vexlor;
    uint32_t* result = nullptr;
    for (auto _ : state) {
        (vexlor.*method)(kHd.width, kHd.height, frame.data(), out.data(), 0.01f, 0.9f, 900, 500, nullptr, &result,
                         1);
    }
    CountFrames(state, kHd);
}
BENCHMARK(FishEye)
    ->ArgNames({"inverse", "workers"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace vexlor::bench
