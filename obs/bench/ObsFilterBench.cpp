// What the OBS filter adds to the effect at 1920 x 1080, in libobs under Xvfb (Mesa's software
// renderer): a picture source rendered with the filter (unthreaded, so the effect is inside the
// frame's time) beside the same source rendered without it and beside the effect alone, called as
// the filter calls it; and the conversions of an asynchronous source's NV12 and I420 frames to the
// library's RGB frame and back. Overhead = filtered - unfiltered - effect.
//
//     xvfb-run -a -s "-screen 0 640x480x24" build/bin/vexlor_obs_bench
#include <benchmark/benchmark.h>

#include <memory>

#include "obs/Frames.h"
#include "obs/tests/ObsHost.h"
#include "options/Effect.h"

extern "C" {
#include <media-io/video-io.h>
}

namespace {

using vexlor::obs::test::Host;
using vexlor::obs::test::Picture;
namespace options = vexlor::options;

constexpr uint32_t kWidth = 1920, kHeight = 1080;
constexpr const char* kEffect = "replacecolor";

Host& TheHost() {
    static Host host(kWidth, kHeight, VEXLOR_OBS_MODULE);
    return host;
}

const Picture& ThePicture() {
    static const Picture picture = vexlor::obs::test::TestPicture(kWidth, kHeight);
    return picture;
}

void Effect(benchmark::State& state) {
    const options::Effect& effect = *options::FindEffect(kEffect);
    const options::Values values(effect.options);
    IVexlor* vexlor = GetVexlor(0);
    std::vector<uint32_t> result(ThePicture().pixels.size());
    for (auto _ : state)
        options::ApplyToFrame(*vexlor, effect, values, kWidth, kHeight, ThePicture().pixels.data(), result.data());
    ReleaseVexlor(vexlor);
}

void Source(benchmark::State& state, bool filtered) {
    Host& host = TheHost();
    obs_source_t* source = host.CreatePicture(ThePicture());
    obs_source_t* filter = nullptr;
    if (filtered) {
        obs_data_t* settings = obs_data_create();
        obs_data_set_bool(settings, "obs-threaded", false);
        filter = obs_source_create_private((std::string("vexlor_") + kEffect + "_filter").c_str(), "filter", settings);
        obs_data_release(settings);
        obs_source_filter_add(source, filter);
    }
    for (auto _ : state) benchmark::DoNotOptimize(host.Render(source));
    if (filter != nullptr) {
        obs_source_filter_remove(source, filter);
        obs_source_release(filter);
    }
    obs_source_release(source);
}

void Conversions(benchmark::State& state, video_format format) {
    const Picture& picture = ThePicture();
    obs_source_frame frame{};
    frame.width = kWidth;
    frame.height = kHeight;
    frame.format = format;
    video_format_get_parameters_for_format(VIDEO_CS_709, VIDEO_RANGE_PARTIAL, format, frame.color_matrix,
                                           frame.color_range_min, frame.color_range_max);
    std::vector<uint8_t> luma(std::size_t(kWidth) * kHeight), chroma(std::size_t(kWidth) * kHeight / 2);
    frame.data[0] = luma.data();
    frame.linesize[0] = kWidth;
    frame.data[1] = chroma.data();
    if (format == VIDEO_FORMAT_NV12) {
        frame.linesize[1] = kWidth;
    } else {
        frame.linesize[1] = frame.linesize[2] = kWidth / 2;
        frame.data[2] = chroma.data() + chroma.size() / 2;
    }
    vexlor::obs::FrameConverter converter;
    std::vector<uint32_t> pixels = picture.pixels;
    converter.FromRgb(picture.pixels.data(), frame);
    for (auto _ : state) {
        converter.ToRgb(frame, pixels.data());
        converter.FromRgb(pixels.data(), frame);
    }
}

BENCHMARK(Effect)->Name("Effect/replacecolor")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Source, unfiltered, false)
    ->Name("PictureSource/unfiltered")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Source, filtered, true)
    ->Name("PictureSource/replacecolor")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Conversions, nv12, VIDEO_FORMAT_NV12)
    ->Name("Frames/NV12/in-and-out")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Conversions, i420, VIDEO_FORMAT_I420)
    ->Name("Frames/I420/in-and-out")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
