// What the benchmarks share: frames of the usual sizes and an effect object.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "frame/Device.h"
#include "interface/Vexlor.h"

namespace vexlor::bench {

struct FrameSize {
    int width, height;
};
inline constexpr FrameSize kHd{1920, 1080};
inline constexpr FrameSize kUhd{3840, 2160};

// A frame of varied colours.
inline std::vector<uint32_t> NoiseFrame(FrameSize size) {
    std::vector<uint32_t> frame(std::size_t(size.width) * size.height);
    uint32_t state = 2463534242u;
    for (uint32_t& pixel : frame) {
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        pixel = state & 0x00FFFFFF;
    }
    return frame;
}

// Reports frames per second and bytes of frame read per second.
inline void CountFrames(benchmark::State& state, FrameSize size) {
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * size.width * size.height * 4);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// Runs the benchmark body with `workers` workers, restoring all of them afterwards.
class WorkerScope {
public:
    explicit WorkerScope(int workers) { device::testing::SetWorkers(workers); }
    ~WorkerScope() { device::testing::SetWorkers(1 << 20); }
};

}  // namespace vexlor::bench
