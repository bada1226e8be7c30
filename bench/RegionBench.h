// What the benchmarks of the two region effects share: a call of Dreamy or MoonLight at 1920 x 1080
// with a feathered region in the middle of the frame.
#pragma once

#include "BenchSupport.h"

namespace vexlor::bench {

using RegionMethod = HRESULT (Vexlor::*)(int32_t, int32_t, const uint32_t*, uint32_t*, int32_t, int32_t, int32_t,
                                         int32_t, int32_t, uint8_t, int32_t, float, uint8_t, uint32_t*, uint32_t**,
                                         uint8_t);

// Args: blur radius or streak length, region shape (0 box, 1 ellipse, 2 none), workers (0: all).
inline void RegionEffect(benchmark::State& state, RegionMethod method) {
    const FrameSize size = kHd;
    const WorkerScope workers(state.range(2) == 0 ? 1 << 20 : int(state.range(2)));
    const std::vector<uint32_t> frame = NoiseFrame(size);
    std::vector<uint32_t> out(frame.size());
    Vexlor vexlor;
    uint32_t* result = nullptr;
    for (auto _ : state) {
        (vexlor.*method)(size.width, size.height, frame.data(), out.data(), int(state.range(0)), 200, 880, 1600, 320,
                         1, int(state.range(1)), 0.5f, 0, nullptr, &result, 1);
    }
    CountFrames(state, size);
}

}  // namespace vexlor::bench
