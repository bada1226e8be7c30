// The floor every effect is measured against: copying the frame. And the cost of the device
// layer itself: a conversion kernel launched through it against a plain loop over the same
// per-pixel code.
#include <cstring>

#include "BenchSupport.h"
#include "kernels/ColorConversion.h"

namespace vexlor::bench {
namespace {

void MemcpyFloor(benchmark::State& state) {
    const std::vector<uint32_t> source = NoiseFrame(kHd);
    std::vector<uint32_t> destination(source.size());
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), source.size() * 4);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    CountFrames(state, kHd);
}
BENCHMARK(MemcpyFloor)->Unit(benchmark::kMillisecond);

// The kernel's per-pixel code, texture read included, in a loop of its own: what the layer's walk
// over blocks and threads is measured against.
void YuvToRgbPlainLoop(benchmark::State& state) {
    const std::vector<uint32_t> source = NoiseFrame(kHd);
    std::vector<uint32_t> destination(source.size());
    const Texture<uchar4> yuv = View<uchar4>(source.data(), source.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < source.size(); ++i) destination[i] = YuvToRgb(tex1Dfetch(yuv, static_cast<int>(i)));
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    CountFrames(state, kHd);
}
BENCHMARK(YuvToRgbPlainLoop)->Unit(benchmark::kMillisecond);

// The conversion reading the frame directly, without the texture's bounds test: the compiler
// vectorises this loop, which the bounds test of every texture read prevents.
void YuvToRgbUncheckedLoop(benchmark::State& state) {
    const std::vector<uint32_t> source = NoiseFrame(kHd);
    std::vector<uint32_t> destination(source.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < source.size(); ++i) destination[i] = YuvToRgb(Unpack(source[i]));
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    CountFrames(state, kHd);
}
BENCHMARK(YuvToRgbUncheckedLoop)->Unit(benchmark::kMillisecond);

// Arg: workers (0: all).
void YuvToRgbLaunch(benchmark::State& state) {
    const WorkerScope workers(state, 0);
    const std::vector<uint32_t> source = NoiseFrame(kHd);
    const int64_t pixels = int64_t(source.size());
    const device::DeviceBuffer input = DeviceFrame(kHd, source), output = DeviceFrame(kHd);
    const Texture<uchar4> yuv = View<uchar4>(input.data(), pixels);
    for (auto _ : state) {
        device::Launch<ConvertFrame<Conversion::kYuvToRgb>>(frame::PixelLaunch(pixels), yuv, output.as<uint32_t>());
        benchmark::ClobberMemory();
    }
    CountFrames(state, kHd);
}
BENCHMARK(YuvToRgbLaunch)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vexlor::bench
