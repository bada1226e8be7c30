// What the OBS filter adds to the effect at 1920 x 1080, in libobs under Xvfb (Mesa's software
// renderer), beside the effect alone as the filter calls it:
// - Frames/<format>: an asynchronous source's frame through the filter's own frame callback, on
//   the render thread (the effect inside the time) and beside it (frames 1/30 s apart, as a camera
//   gives them; the time is what the render thread spends on a frame);
// - PictureSource: a source that draws a texture, rendered and read back with the filter and
//   without it, on the render thread and beside it;
// - Stages: the graphics steps of the filter on rendered sources one by one, each waited for.
// Overhead = filtered - unfiltered - effect. VEXLOR_OBS_MODULE names another build of the module
// to measure instead of this one's.
//
//     xvfb-run -a -s "-screen 0 640x480x24" build/bin/vexlor_obs_bench
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "obs/Staging.h"
#include "obs/tests/ObsHost.h"
#include "options/Effect.h"

extern "C" {
#include <libswscale/swscale.h>
#include <media-io/video-io.h>
}

// The module's filter types as it registers them, so that their frame callback can be called as
// libobs calls it; everything else goes on to libobs.
std::map<std::string, obs_source_info>& Registered() {
    static std::map<std::string, obs_source_info> registered;
    return registered;
}

extern "C" void obs_register_source_s(const obs_source_info* info, size_t size) {
    using Register = void (*)(const obs_source_info*, size_t);
    static const auto next = reinterpret_cast<Register>(dlsym(RTLD_NEXT, "obs_register_source_s"));
    Registered()[info->id] = *info;
    next(info, size);
}

namespace {

using vexlor::obs::test::Host;
using vexlor::obs::test::Picture;
namespace options = vexlor::options;

constexpr uint32_t kWidth = 1920, kHeight = 1080;
constexpr const char* kEffect = "replacecolor";
constexpr auto kFrameInterval = std::chrono::microseconds(33333);

Host& TheHost() {
    const char* module = std::getenv("VEXLOR_OBS_MODULE");
    static Host host(kWidth, kHeight, module != nullptr ? module : VEXLOR_OBS_MODULE);
    return host;
}

const Picture& ThePicture() {
    static const Picture picture = vexlor::obs::test::TestPicture(kWidth, kHeight);
    return picture;
}

// Waits until the GL driver has done all that was asked of it.
void Finish() {
    using GlFinish = void (*)();
    static void* glad = dlopen("libobsglad.so.1", RTLD_LAZY | RTLD_NOLOAD);
    static GlFinish* finish = glad ? static_cast<GlFinish*>(dlsym(glad, "glad_glFinish")) : nullptr;
    if (finish != nullptr && *finish != nullptr) (*finish)();
}

struct FilterOf {
    obs_source_t* filter;
    explicit FilterOf(bool threaded) {
        obs_data_t* settings = obs_data_create();
        obs_data_set_bool(settings, "obs-threaded", threaded);
        filter = obs_source_create_private((std::string("vexlor_") + kEffect + "_filter").c_str(), "filter", settings);
        obs_data_release(settings);
    }
    ~FilterOf() { obs_source_release(filter); }
};

void Effect(benchmark::State& state) {
    const options::Effect& effect = *options::FindEffect(kEffect);
    const options::Values values(effect.options);
    IVexlor* vexlor = GetVexlor(0);
    std::vector<uint32_t> result(ThePicture().pixels.size());
    for (auto _ : state)
        options::ApplyToFrame(*vexlor, effect, values, kWidth, kHeight, ThePicture().pixels.data(), result.data());
    ReleaseVexlor(vexlor);
}

// Beside the render thread the next frame comes a frame's time later, as OBS renders them.
void NextFrame(benchmark::State& state, bool threaded) {
    if (!threaded) return;
    state.PauseTiming();
    std::this_thread::sleep_for(kFrameInterval);
    state.ResumeTiming();
}

void Source(benchmark::State& state, bool filtered, bool threaded) {
    Host& host = TheHost();
    obs_source_t* source = host.CreatePicture(ThePicture());
    std::unique_ptr<FilterOf> filter;
    if (filtered) {
        filter = std::make_unique<FilterOf>(threaded);
        obs_source_filter_add(source, filter->filter);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(host.Render(source));
        NextFrame(state, threaded);
    }
    if (filter) obs_source_filter_remove(source, filter->filter);
    obs_source_release(source);
}

AVPixelFormat PixelFormat(video_format format) {
    switch (format) {
        case VIDEO_FORMAT_NV12: return AV_PIX_FMT_NV12;
        case VIDEO_FORMAT_I420: return AV_PIX_FMT_YUV420P;
        case VIDEO_FORMAT_RGBA: return AV_PIX_FMT_RGBA;
        default: return AV_PIX_FMT_BGRA;
    }
}

// A frame of the picture in `format`, BT.709 in limited range, as libobs allocates frames.
obs_source_frame* FrameOf(video_format format) {
    obs_source_frame* frame = obs_source_frame_create(format, kWidth, kHeight);
    video_format_get_parameters_for_format(VIDEO_CS_709, VIDEO_RANGE_PARTIAL, format, frame->color_matrix,
                                           frame->color_range_min, frame->color_range_max);
    SwsContext* context = sws_getContext(kWidth, kHeight, AV_PIX_FMT_BGRA, kWidth, kHeight, PixelFormat(format),
                                         SWS_BILINEAR, nullptr, nullptr, nullptr);
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(context, coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16);
    const uint8_t* in[4] = {reinterpret_cast<const uint8_t*>(ThePicture().pixels.data())};
    const int inLinesize[4] = {4 * int(kWidth)};
    int linesize[4] = {};
    for (int p = 0; p < 4; ++p) linesize[p] = int(frame->linesize[p]);
    sws_scale(context, in, inLinesize, 0, int(kHeight), frame->data, linesize);
    sws_freeContext(context);
    return frame;
}

void Frames(benchmark::State& state, video_format format, bool threaded) {
    TheHost();
    FilterOf filter(threaded);
    const obs_source_info& info = Registered().at(obs_source_get_id(filter.filter));
    void* data = obs_obj_get_data(filter.filter);
    obs_source_frame* frame = FrameOf(format);
    for (auto _ : state) {
        benchmark::DoNotOptimize(info.filter_video(data, frame));
        NextFrame(state, threaded);
    }
    obs_source_frame_destroy(frame);
}

// The graphics steps, in the graphics context, each waited for.
enum class Step { kRender, kStage, kUpload, kDraw };

void Stages(benchmark::State& state, Step step) {
    Host& host = TheHost();
    obs_source_t* source = host.CreatePicture(ThePicture());
    std::vector<uint32_t> pixels = ThePicture().pixels;
    obs_enter_graphics();
    gs_texrender_t* texrender = gs_texrender_create(GS_BGRA, GS_ZS_NONE);
    gs_stagesurf_t* stage = nullptr;
    gs_texture_t* texture = gs_texture_create(kWidth, kHeight, GS_BGRA, 1, nullptr, GS_DYNAMIC);
    vexlor::obs::RenderToTexture(texrender, source, kWidth, kHeight);
    vexlor::obs::Stage(stage, gs_texrender_get_texture(texrender), kWidth, kHeight, pixels.data());
    Finish();
    for (auto _ : state) {
        switch (step) {
            case Step::kRender: vexlor::obs::RenderToTexture(texrender, source, kWidth, kHeight); break;
            case Step::kStage:
                vexlor::obs::Stage(stage, gs_texrender_get_texture(texrender), kWidth, kHeight, pixels.data());
                break;
            case Step::kUpload:
                gs_texture_set_image(texture, reinterpret_cast<const uint8_t*>(pixels.data()), kWidth * 4, false);
                break;
            case Step::kDraw: {
                gs_texrender_reset(texrender);
                gs_texrender_begin(texrender, kWidth, kHeight);
                gs_ortho(0.0f, float(kWidth), 0.0f, float(kHeight), -100.0f, 100.0f);
                gs_effect_t* draw = obs_get_base_effect(OBS_EFFECT_DEFAULT);
                gs_effect_set_texture(gs_effect_get_param_by_name(draw, "image"), texture);
                while (gs_effect_loop(draw, "Draw")) gs_draw_sprite(texture, 0, kWidth, kHeight);
                gs_texrender_end(texrender);
                break;
            }
        }
        Finish();
    }
    gs_texture_destroy(texture);
    gs_stagesurface_destroy(stage);
    gs_texrender_destroy(texrender);
    obs_leave_graphics();
    obs_source_release(source);
}

#define VEXLOR_OBS_BENCH(...) \
    BENCHMARK_CAPTURE(__VA_ARGS__)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()

BENCHMARK(Effect)->Name("Effect/replacecolor")->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
VEXLOR_OBS_BENCH(Frames, bgra_on_the_render_thread, VIDEO_FORMAT_BGRA, false);
VEXLOR_OBS_BENCH(Frames, bgra_beside_it, VIDEO_FORMAT_BGRA, true);
VEXLOR_OBS_BENCH(Frames, rgba_on_the_render_thread, VIDEO_FORMAT_RGBA, false);
VEXLOR_OBS_BENCH(Frames, rgba_beside_it, VIDEO_FORMAT_RGBA, true);
VEXLOR_OBS_BENCH(Frames, nv12_on_the_render_thread, VIDEO_FORMAT_NV12, false);
VEXLOR_OBS_BENCH(Frames, nv12_beside_it, VIDEO_FORMAT_NV12, true);
VEXLOR_OBS_BENCH(Frames, i420_on_the_render_thread, VIDEO_FORMAT_I420, false);
VEXLOR_OBS_BENCH(Frames, i420_beside_it, VIDEO_FORMAT_I420, true);
VEXLOR_OBS_BENCH(Source, unfiltered, false, false);
VEXLOR_OBS_BENCH(Source, on_the_render_thread, true, false);
VEXLOR_OBS_BENCH(Source, unfiltered_paced, false, true);
VEXLOR_OBS_BENCH(Source, beside_it, true, true);
VEXLOR_OBS_BENCH(Stages, render_source_into_texture, Step::kRender);
VEXLOR_OBS_BENCH(Stages, stage_map_and_copy_out, Step::kStage);
VEXLOR_OBS_BENCH(Stages, upload_dynamic_texture, Step::kUpload);
VEXLOR_OBS_BENCH(Stages, draw_texture, Step::kDraw);

}  // namespace

BENCHMARK_MAIN();
