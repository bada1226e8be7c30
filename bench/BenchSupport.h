// What the benchmarks share: frames of the usual sizes and the workers they run with.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "language/Frame.h"
#include "runtime/Device.h"

namespace vexlor::bench {

struct FrameSize {
    int width, height;
};
inline constexpr FrameSize kNhd{640, 360};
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

// Runs the benchmark body with the workers its argument `index` names (0: all of them), restoring
// all of them afterwards.
class WorkerScope {
public:
    static constexpr int kAll = 1 << 20;

    WorkerScope(const benchmark::State& state, int index) {
        device::testing::SetWorkers(state.range(index) == 0 ? kAll : int(state.range(index)));
    }
    ~WorkerScope() { device::testing::SetWorkers(kAll); }
    WorkerScope(const WorkerScope&) = delete;
    WorkerScope& operator=(const WorkerScope&) = delete;
};

// A padded device frame of `size`, with `pixels` copied to its start when given.
inline device::DeviceBuffer DeviceFrame(FrameSize size, std::span<const uint32_t> pixels = {}) {
    device::DeviceBuffer buffer;
    buffer.Allocate(frame::PaddedPixelCount(int64_t(size.width) * size.height) * 4);
    if (!pixels.empty()) device::Memcpy(buffer.data(), pixels.data(), pixels.size_bytes(), device::kHostToDevice);
    return buffer;
}

}  // namespace vexlor::bench
