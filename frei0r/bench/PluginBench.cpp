// What a frei0r plug-in costs over calling the library directly: the same effect on the same
// 1920 x 1080 frame through f0r_update and through the interface's method, with the values the
// plug-in takes at its defaults; the difference is the plug-in's overhead per frame. On a busy
// machine the effect's own time varies by more than that, so the work the plug-in adds around the
// call (clearing byte 3 on the way in and bringing alpha back on the way out) is also timed alone,
// with an effect that does nothing.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "interface/Methods.h"
#include "options/Effect.h"

extern "C" {
#include <frei0r.h>
}

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

std::vector<uint32_t> Frame() {
    std::vector<uint32_t> pixels(std::size_t(kWidth) * kHeight);
    uint32_t state = 12345;
    for (uint32_t& pixel : pixels) pixel = state = state * 1664525u + 1013904223u;
    return pixels;
}

struct VexlorDeleter {
    void operator()(IVexlor* vexlor) const { ReleaseVexlor(vexlor); }
};

void RunPlugin(benchmark::State& state, const char* effect) {
    const std::string path = std::string(VEXLOR_FREI0R_DIR) + "/vexlor_" + effect + ".so";
    void* plugin = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (plugin == nullptr) throw std::runtime_error(dlerror());
    auto construct = reinterpret_cast<f0r_instance_t (*)(unsigned, unsigned)>(dlsym(plugin, "f0r_construct"));
    auto destruct = reinterpret_cast<void (*)(f0r_instance_t)>(dlsym(plugin, "f0r_destruct"));
    auto update = reinterpret_cast<void (*)(f0r_instance_t, double, const uint32_t*, uint32_t*)>(
        dlsym(plugin, "f0r_update"));
    const std::vector<uint32_t> in = Frame();
    std::vector<uint32_t> out(in.size());
    f0r_instance_t instance = construct(kWidth, kHeight);
    for (auto _ : state) {
        update(instance, 0.0, in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    destruct(instance);
    dlclose(plugin);
}

template <typename Call>
void RunDirect(benchmark::State& state, Call call) {
    std::unique_ptr<IVexlor, VexlorDeleter> vexlor(GetVexlor(0));
    const std::vector<uint32_t> in = Frame();
    std::vector<uint32_t> out(in.size());
    vexlor::FrameArguments frame;
    frame.nWidth = kWidth;
    frame.nHeight = kHeight;
    frame.pSrc = in.data();
    frame.pDst = out.data();
    frame.bCopyToHost = 1;
    for (auto _ : state) {
        call(*vexlor, frame);
        benchmark::DoNotOptimize(out.data());
    }
}

// The plug-ins' defaults at 1080 px: pen ink's black level 0.25, glow's radius 0.022 x 1080 = 24 px
// and strength 0.5.
void PenInkPlugin(benchmark::State& state) { RunPlugin(state, "penink"); }
void PenInkDirect(benchmark::State& state) {
    RunDirect(state, [](IVexlor& v, const vexlor::FrameArguments& f) {
        vexlor::methods::PenInk(v, f, vexlor::PenInkParams{0.25f});
    });
}
void GlowPlugin(benchmark::State& state) { RunPlugin(state, "glow"); }
void GlowDirect(benchmark::State& state) {
    RunDirect(state, [](IVexlor& v, const vexlor::FrameArguments& f) {
        vexlor::methods::Glow(v, f, vexlor::GlowParams{24, 0.5f});
    });
}

void PluginWorkAroundTheCall(benchmark::State& state) {
    const vexlor::options::Effect nothing{"nothing", "", {}, "", [](const vexlor::options::Invocation&) {}};
    const vexlor::options::Values values(nothing.options);
    std::unique_ptr<IVexlor, VexlorDeleter> vexlor(GetVexlor(0));
    const std::vector<uint32_t> in = Frame();
    std::vector<uint32_t> out(in.size());
    for (auto _ : state) {
        vexlor::options::ApplyToFrame(*vexlor, nothing, values, kWidth, kHeight, in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
}

BENCHMARK(PluginWorkAroundTheCall)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PenInkDirect)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PenInkPlugin)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GlowDirect)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GlowPlugin)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
