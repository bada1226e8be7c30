// Benchmarks of effects whose one parameter is a blur radius.
#pragma once

#include "BenchSupport.h"

namespace vexlor::bench {

// Method through the interface on an HD RGB frame from the host; the argument is the radius.
template <auto Method>
void BenchRadius(benchmark::State& state) {
    const std::vector<uint32_t> frame = NoiseFrame(kHd);
    std::vector<uint32_t> out(frame.size());
    Vexlor vexlor;
    uint32_t* result = nullptr;
    for (auto _ : state)
        (vexlor.*Method)(kHd.width, kHd.height, frame.data(), out.data(), int(state.range(0)), 1, nullptr, &result, 1);
    CountFrames(state, kHd);
}

}  // namespace vexlor::bench
