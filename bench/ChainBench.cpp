// The options layer at 1920 x 1080: each effect of a chain alone, the chain, and an effect with a
// mix, as pictures and the plug-ins take them (a frame from the host, the result into another),
// and as the video tool's effects' thread runs them (in place on a frame whose alpha was set aside
// as it was decoded). What the layer adds around the methods shows as the chain's time past the
// sum of its effects'.
#include <memory>
#include <vector>

#include "BenchSupport.h"
#include "options/Chain.h"

namespace vexlor::bench {
namespace {

struct VexlorDeleter {
    void operator()(IVexlor* vexlor) const { ReleaseVexlor(vexlor); }
};

void Chain(benchmark::State& state, const char* text) {
    const options::Chain chain = options::ParseChain(text);
    const std::vector<uint32_t> frame = NoiseFrame(kHd);
    std::vector<uint32_t> result(frame.size());
    const std::unique_ptr<IVexlor, VexlorDeleter> vexlor(GetVexlor(0));
    for (auto _ : state) options::ApplyChain(*vexlor, chain, 0, kHd.width, kHd.height, frame.data(), result.data());
    CountFrames(state, kHd);
}

void ChainInPlace(benchmark::State& state, const char* text) {
    const options::Chain chain = options::ParseChain(text);
    std::vector<uint32_t> frame = NoiseFrame(kHd), work(frame.size());
    std::vector<uint8_t> alpha;
    options::SetAlphaAside(frame.data(), frame.size(), alpha);
    const std::unique_ptr<IVexlor, VexlorDeleter> vexlor(GetVexlor(0));
    for (auto _ : state) {
        state.PauseTiming();
        work = frame;
        state.ResumeTiming();
        options::ApplyEffectsInPlace(*vexlor, options::RunsAt(chain, 0), kHd.width, kHd.height, work.data());
    }
    CountFrames(state, kHd);
}

#define VEXLOR_CHAIN_BENCH(name, text)                                                                \
    BENCHMARK_CAPTURE(Chain, name, text)->Unit(benchmark::kMillisecond)->UseRealTime();               \
    BENCHMARK_CAPTURE(ChainInPlace, name, text)->Unit(benchmark::kMillisecond)->UseRealTime()

VEXLOR_CHAIN_BENCH(glow, "glow");
VEXLOR_CHAIN_BENCH(kaleidoscope, "kaleidoscope");
VEXLOR_CHAIN_BENCH(woodcut, "woodcut");
VEXLOR_CHAIN_BENCH(glow_kaleidoscope_woodcut, "glow,kaleidoscope,woodcut");
VEXLOR_CHAIN_BENCH(replacecolor_kaleidoscope_glow, "replacecolor,kaleidoscope,glow");
VEXLOR_CHAIN_BENCH(replacecolor, "replacecolor");
VEXLOR_CHAIN_BENCH(glow_mix, "glow=mix=0.5");
VEXLOR_CHAIN_BENCH(glow_keyframed, "glow=radius='0:0.01 5:0.05'");

}  // namespace
}  // namespace vexlor::bench
