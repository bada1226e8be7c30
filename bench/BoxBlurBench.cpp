// The colour box blur pair alone, each pass launched through the device layer on a full-HD frame:
// the horizontal pass walks rows, the vertical pass walks columns a frame's width apart.
#include "BenchSupport.h"
#include "frame/BoxBlur.h"

namespace vexlor::bench {
namespace {

VEXLOR_TEXTURE(uchar4, texRef_Src);
VEXLOR_TEXTURE(uchar4, texRef_Dest);
VEXLOR_BOX_BLUR_KERNELS(d_global_Bench_Blur_Step1, d_global_Bench_Blur_Step2, uchar4, texRef_Src, texRef_Dest)

enum Passes { kBoth, kRows, kColumns };

// Args: passes (0 both, 1 rows, 2 columns), blur radius, workers (0: all).
void ColourBoxBlur(benchmark::State& state) {
    const auto passes = Passes(state.range(0));
    const int radius = int(state.range(1));
    const WorkerScope workers(state, 2);
    const std::vector<uint32_t> source = NoiseFrame(kHd);
    const int64_t pixels = int64_t(source.size());
    const device::DeviceBuffer frame = DeviceFrame(kHd, source), temp = DeviceFrame(kHd, source);
    const device::TextureBinding bindSrc(texRef_Src, frame.data(), pixels * 4);
    const device::TextureBinding bindDest(texRef_Dest, temp.data(), pixels * 4);
    for (auto _ : state) {
        if (passes != kColumns)
            device::Launch<d_global_Bench_Blur_Step1>(frame::RowLaunch(kHd.height), kHd.width, kHd.height,
                                                      temp.as<uint32_t>(), radius);
        if (passes != kRows)
            device::Launch<d_global_Bench_Blur_Step2>(frame::ColumnLaunch(kHd.width), kHd.width, kHd.height,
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
