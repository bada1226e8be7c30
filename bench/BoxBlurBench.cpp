// The colour box blur pair alone, each pass launched through the device layer on a full-HD frame:
// the horizontal pass walks rows, the vertical pass walks columns a frame's width apart.
#include "BenchSupport.h"
#include "kernels/BoxBlur.h"

namespace vexlor::bench {
namespace {

enum Passes { kBoth, kRows, kColumns };

// Args: passes (0 both, 1 rows, 2 columns), blur radius, workers (0: all).
void ColourBoxBlur(benchmark::State& state) {
    const auto passes = Passes(state.range(0));
    const int radius = int(state.range(1));
    const WorkerScope workers(state, 2);
    const std::vector<uint32_t> noise = NoiseFrame(kHd);
    const int64_t pixels = int64_t(noise.size());
    const device::DeviceBuffer frame = DeviceFrame(kHd, noise), temp = DeviceFrame(kHd, noise);
    const Texture<uchar4> source = View<uchar4>(frame.data(), pixels), blurredRows = View<uchar4>(temp.data(), pixels);
    const LineSegments rows = SegmentsOf(kHd.width, kHd.height, radius);
    const LineSegments columns = SegmentsOf(kHd.height, kHd.width, radius);
    for (auto _ : state) {
        if (passes != kColumns)
            LaunchLinePass<BoxBlurRowPass<uchar4>>(kHd.height, rows, source, kHd.width, kHd.height,
                                                   temp.as<uint32_t>(), radius);
        if (passes != kRows)
            LaunchLinePass<BoxBlurColumnPass<uchar4>>(kHd.width, columns, blurredRows, kHd.width, kHd.height,
                                                      frame.as<uint32_t>(), radius);
        device::ThreadSynchronize();
        benchmark::ClobberMemory();
    }
    CountFrames(state, kHd);
}
BENCHMARK(ColourBoxBlur)
    ->ArgNames({"passes", "radius", "workers"})
    ->ArgsProduct({{kBoth, kRows, kColumns}, {8, 64}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace vexlor::bench
