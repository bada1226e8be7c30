/*
 * Runs libobs headless inside the test process and feeds it pictures whose filtered result can be
 * read back. The constructor starts libobs, sets up video, opens the module under test and
 * registers three sources of its own. A picture source needs only Render, while a frames source
 * takes each picture through Show, which blocks until libobs's graphics thread has run the frame
 * through the filters; Render then reads what the source draws. Show finds the marker filter of a
 * source in a map that CreateFrames fills. The collected log is kept apart from the host, so it
 * can still be read once the host is gone.
 */
#include "obs/tests/ObsHost.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "obs/Staging.h"

extern "C" {
#include <libswscale/swscale.h>
#include <media-io/video-io.h>
#include <obs-module.h>
#include <util/platform.h>
}

namespace vexlor::obs::test {
namespace {

// libobs logs from its own threads as well as from the test's, so the lines are touched only under
// this mutex.
std::mutex logMutex;
std::vector<std::string> logLines;

// A message longer than 4095 characters is cut to fit the buffer. In libobs a lower level is more
// severe, so the test `level <= LOG_WARNING` echoes warnings and errors to stderr; other levels
// are only collected.
void Collect(int level, const char* format, va_list args, void*) {
    char line[4096];
    std::vsnprintf(line, sizeof line, format, args);
    std::lock_guard lock(logMutex);
    logLines.emplace_back(line);
    if (level <= LOG_WARNING) std::fprintf(stderr, "obs: %s\n", line);
}

// Owns a copy of the picture and the texture made from it; the texture stays null until the first
// draw.
struct PictureSource {
    Picture picture;
    gs_texture_t* texture = nullptr;
};

// The texture is bound before the loop, which draws the sprite once for each pass of the "Draw"
// technique. Must be called within the graphics context.
void DrawTexture(gs_texture_t* texture, uint32_t width, uint32_t height) {
    gs_effect_t* draw = obs_get_base_effect(OBS_EFFECT_DEFAULT);
    gs_effect_set_texture(gs_effect_get_param_by_name(draw, "image"), texture);
    while (gs_effect_loop(draw, "Draw")) gs_draw_sprite(texture, 0, width, height);
}

// libobs copies each obs_source_info on registration, so the structures can be locals; the
// callbacks are lambdas without captures because libobs takes plain function pointers.
void RegisterSources() {
    obs_source_info picture{};
    picture.id = "vexlor_test_picture";
    picture.type = OBS_SOURCE_TYPE_INPUT;
    picture.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_CUSTOM_DRAW;
    picture.get_name = [](void*) { return "Test picture"; };
    picture.create = [](obs_data_t* settings, obs_source_t*) -> void* {
        // The setting carries the address of the caller's Picture as an integer. It is copied
        // here, so the caller's object has to live only until the source has been created.
        return new PictureSource{*reinterpret_cast<const Picture*>(obs_data_get_int(settings, "picture"))};
    };
    picture.destroy = [](void* data) {
        auto* source = static_cast<PictureSource*>(data);
        // A source can be destroyed outside the graphics context, which freeing a texture
        // requires.
        obs_enter_graphics();
        gs_texture_destroy(source->texture);
        obs_leave_graphics();
        delete source;
    };
    picture.get_width = [](void* data) { return static_cast<PictureSource*>(data)->picture.width; };
    picture.get_height = [](void* data) { return static_cast<PictureSource*>(data)->picture.height; };
    picture.video_render = [](void* data, gs_effect_t*) {
        auto* source = static_cast<PictureSource*>(data);
        // Made where it is drawn: a texture made in another entry of the graphics context was
        // sometimes drawn empty the first time (Mesa's software renderer).
        if (source->texture == nullptr) {
            // Pixels are 32-bit words 0xAARRGGBB, which on a little-endian machine lie in memory
            // as B, G, R, A, the order GS_BGRA expects.
            const uint8_t* planes[] = {reinterpret_cast<const uint8_t*>(source->picture.pixels.data())};
            source->texture = gs_texture_create(source->picture.width, source->picture.height, GS_BGRA, 1, planes, 0);
        }
        DrawTexture(source->texture, source->picture.width, source->picture.height);
    };
    obs_register_source(&picture);

    obs_source_info frames{};
    frames.id = "vexlor_test_frames";
    frames.type = OBS_SOURCE_TYPE_INPUT;
    frames.output_flags = OBS_SOURCE_ASYNC_VIDEO;
    frames.get_name = [](void*) { return "Test frames"; };
    // The source has no state of its own: its handle stands in as the data pointer, and destroy
    // therefore has nothing to free.
    frames.create = [](obs_data_t*, obs_source_t* source) -> void* { return source; };
    frames.destroy = [](void*) {};
    obs_register_source(&frames);

    // Put last among a frames source's filters, it tells which frame has been through all of them.
    obs_source_info seen{};
    seen.id = "vexlor_test_seen";
    seen.type = OBS_SOURCE_TYPE_FILTER;
    seen.output_flags = OBS_SOURCE_ASYNC_VIDEO;
    seen.get_name = [](void*) { return "Frames seen"; };
    // Holds the timestamp of the last frame seen. It is atomic because the filter stores it on a
    // libobs thread while Show polls it from the test's.
    seen.create = [](obs_data_t*, obs_source_t*) -> void* { return new std::atomic<uint64_t>(0); };
    seen.destroy = [](void* data) { delete static_cast<std::atomic<uint64_t>*>(data); };
    seen.filter_video = [](void* data, obs_source_frame* frame) {
        static_cast<std::atomic<uint64_t>*>(data)->store(frame->timestamp);
        return frame;
    };
    obs_register_source(&seen);
}

// Waits for `done`, for at most ten seconds (the graphics thread ticks 30 times a second, but
// the machine may be busy).
template <typename Done>
void WaitFor(Done done, const char* what) {
    // The condition is checked before each 10 ms sleep, so one that already holds costs no wait;
    // 1000 rounds make the ten seconds.
    for (int wait = 0; wait < 1000; ++wait) {
        if (done()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    throw std::runtime_error(std::string("libobs did not ") + what + " in ten seconds");
}

// The frames sources' last filters, which their sources hold.
std::map<obs_source_t*, obs_source_t*> seenBy;

AVPixelFormat PixelFormat(video_format format) {
    switch (format) {
        case VIDEO_FORMAT_I420: return AV_PIX_FMT_YUV420P;
        case VIDEO_FORMAT_NV12: return AV_PIX_FMT_NV12;
        case VIDEO_FORMAT_RGBA: return AV_PIX_FMT_RGBA;
        case VIDEO_FORMAT_BGRA: return AV_PIX_FMT_BGRA;
        default: throw std::invalid_argument("the test makes no frames of this format");
    }
}

}  // namespace

// Blue rises from left to right and green from top to bottom, each reaching at most 254; red
// alternates between 40 and 200 in squares of 16 pixels. The picture depends on its size alone, so
// repeated calls give equal pixels.
Picture TestPicture(uint32_t width, uint32_t height) {
    Picture picture{width, height, std::vector<uint32_t>(std::size_t(width) * height)};
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t b = (x * 255) / width, g = (y * 255) / height;
            uint32_t r = ((x / 16 + y / 16) % 2) * 160 + 40;
            const int dx = int(x) - int(width) / 3, dy = int(y) - int(height) / 2;
            // A disk of a quarter of the height in radius: at 320 x 180 its centre is (106, 90)
            // and the limit is 180 * 180 / 16 = 2025, or 45 squared.
            if (dx * dx + dy * dy < int(height * height) / 16) r = 250;
            picture.pixels[std::size_t(y) * width + x] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    }
    return picture;
}

// The order matters: the log handler goes first so that startup messages are collected, and video
// is set up before the module is opened so that its graphics exist by then. A step that fails
// throws with libobs's code where there is one.
Host::Host(uint32_t width, uint32_t height, const std::string& modulePath) {
    base_set_log_handler(Collect, nullptr);
    if (!obs_startup("en-US", nullptr, nullptr)) throw std::runtime_error("obs_startup failed");
    obs_video_info video{};
    video.graphics_module = "libobs-opengl";
    video.fps_num = 30;
    video.fps_den = 1;
    // Equal base and output sizes leave no scaling.
    video.base_width = video.output_width = width;
    video.base_height = video.output_height = height;
    video.output_format = VIDEO_FORMAT_BGRA;
    video.gpu_conversion = true;
    video.colorspace = VIDEO_CS_709;
    video.range = VIDEO_RANGE_FULL;
    video.scale_type = OBS_SCALE_POINT;
    const int reset = obs_reset_video(&video);
    if (reset != OBS_VIDEO_SUCCESS) throw std::runtime_error("obs_reset_video failed: " + std::to_string(reset));
    obs_module_t* module = nullptr;
    const int opened = obs_open_module(&module, modulePath.c_str(), nullptr);
    if (opened != MODULE_SUCCESS) throw std::runtime_error("obs_open_module failed: " + std::to_string(opened));
    if (!obs_init_module(module)) throw std::runtime_error("obs_init_module failed");
    RegisterSources();
    // Renders made before the graphics thread has run a few frames of its own were sometimes
    // empty (Mesa's software renderer).
    WaitFor([] { return obs_get_total_frames() >= 10; }, "render its first frames");
}

Host::~Host() {
    // Released before libobs shuts down, which frees the sources' names before it releases the
    // sources it still holds.
    obs_set_output_source(0, nullptr);
    obs_shutdown();
}

// Returns a copy taken under the lock, so the caller can walk it while libobs goes on logging.
// Nothing clears the lines: a count covers the whole process so far, not one test.
std::vector<std::string> CollectedLog() {
    std::lock_guard lock(logMutex);
    return logLines;
}

// The picture is copied while the source is being created, so it may go away after this returns.
// The caller owns the returned reference.
obs_source_t* Host::CreatePicture(const Picture& picture) {
    obs_data_t* settings = obs_data_create();
    obs_data_set_int(settings, "picture", reinterpret_cast<intptr_t>(&picture));
    obs_source_t* source = obs_source_create_private("vexlor_test_picture", "picture", settings);
    obs_data_release(settings);
    return source;
}

obs_source_t* Host::CreateFrames() {
    obs_source_t* source = obs_source_create_private("vexlor_test_frames", "frames", nullptr);
    // Unbuffered, libobs shows the newest frame instead of pacing frames by their timestamps.
    obs_source_set_async_unbuffered(source, true);
    obs_source_t* seen = obs_source_create_private("vexlor_test_seen", "seen", nullptr);
    obs_source_filter_add(source, seen);
    // The source keeps its own reference to the filter, so the pointer put in the map is borrowed
    // and good only while the source holds it.
    obs_source_release(seen);
    seenBy[source] = seen;
    // On the output, so that the graphics thread ticks and renders it as OBS does a camera in a scene.
    obs_set_output_source(0, source);
    return source;
}

// Takes only a source made by CreateFrames; for another one the map lookup throws. The picture is
// converted to `format`, output, and waited for.
void Host::Show(obs_source_t* source, const Picture& picture, video_format format) {
    const int w = int(picture.width), h = int(picture.height);
    const AVPixelFormat own = PixelFormat(format);
    obs_source_frame frame{};
    frame.width = picture.width;
    frame.height = picture.height;
    frame.format = format;
    frame.full_range = false;
    // Also serves as the frame's identity: the wait below ends when the last filter reports this
    // very value.
    frame.timestamp = os_gettime_ns();
    video_format_get_parameters_for_format(VIDEO_CS_709, VIDEO_RANGE_PARTIAL, format, frame.color_matrix,
                                           frame.color_range_min, frame.color_range_max);
    std::vector<uint8_t> planes[3];
    const bool yuv = format == VIDEO_FORMAT_I420 || format == VIDEO_FORMAT_NV12;
    const int lines[3] = {h, (h + 1) / 2, (h + 1) / 2};
    // Chroma sizes round up for odd dimensions. At 320 x 180, I420 has lines of 320, 160 and 160
    // bytes, NV12 has 320 and 320 (U and V interleaved), and BGRA or RGBA has one plane of 1280.
    int linesize[4] = {yuv ? w : 4 * w, format == VIDEO_FORMAT_NV12 ? 2 * ((w + 1) / 2) : (w + 1) / 2, (w + 1) / 2, 0};
    const int count = format == VIDEO_FORMAT_I420 ? 3 : format == VIDEO_FORMAT_NV12 ? 2 : 1;
    uint8_t* data[4] = {};
    for (int p = 0; p < count; ++p) {
        planes[p].resize(std::size_t(linesize[p]) * lines[p]);
        data[p] = planes[p].data();
        frame.data[p] = data[p];
        frame.linesize[p] = uint32_t(linesize[p]);
    }
    SwsContext* context =
        sws_getContext(w, h, AV_PIX_FMT_BGRA, w, h, own, SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr,
                       nullptr, nullptr);
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
    // From full-range RGB to limited-range BT.709, matching the matrix and range given to libobs
    // above, so that it decodes with the same coefficients. 1 << 16 is 1.0 in 16.16 fixed point:
    // contrast and saturation stay unchanged.
    sws_setColorspaceDetails(context, coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16);
    const uint8_t* in[4] = {reinterpret_cast<const uint8_t*>(picture.pixels.data())};
    const int inLinesize[4] = {4 * w};
    sws_scale(context, in, inLinesize, 0, h, data, linesize);
    sws_freeContext(context);
    // A filter added later runs earlier: the last filter is put back as the newest.
    obs_source_t* last = obs_source_get_ref(seenBy.at(source));
    obs_source_filter_remove(source, last);
    obs_source_filter_add(source, last);
    obs_source_release(last);
    std::atomic<uint64_t>& seen = *static_cast<std::atomic<uint64_t>*>(obs_obj_get_data(last));
    obs_source_output_video(source, &frame);
    WaitFor([&] { return seen.load() == frame.timestamp; }, "render the frame");
    // The filters may run before the frame's texture is uploaded: two more frames of the graphics
    // thread and it is.
    const uint32_t frames = obs_get_total_frames();
    WaitFor([&] { return obs_get_total_frames() >= frames + 2; }, "render two more frames");
}

// For a source with video, libobs may put the update off to its graphics thread, so this waits for
// the "update" signal. The handler is connected before the update is requested, or the signal
// could come too early to be counted.
void Host::Update(obs_source_t* source, obs_data_t* settings) {
    std::atomic<int> updates = 0;
    signal_handler_t* signals = obs_source_get_signal_handler(source);
    auto counted = [](void* count, calldata_t*) { ++*static_cast<std::atomic<int>*>(count); };
    signal_handler_connect(signals, "update", counted, &updates);
    obs_source_update(source, settings);
    WaitFor([&] { return updates.load() > 0; }, "update the source");
    // The handler holds the address of a local counter, so it has to be disconnected before this
    // returns.
    signal_handler_disconnect(signals, "update", counted, &updates);
}

// Draws the source on the calling thread, holding the graphics context throughout. If the source
// has no size, or drawing or staging fails, the result is a default-constructed Picture, which a
// comparison of pixel counts then shows up.
Picture Host::Render(obs_source_t* source) {
    Picture result;
    obs_enter_graphics();
    const uint32_t width = obs_source_get_width(source), height = obs_source_get_height(source);
    gs_texrender_t* texrender = gs_texrender_create(GS_BGRA, GS_ZS_NONE);
    gs_stagesurf_t* stage = nullptr;
    std::vector<uint32_t> pixels(std::size_t(width) * height);
    // The order of the conditions counts: the texture is staged only after a successful render,
    // and the pixels are moved out only once they have been read back.
    if (width > 0 && height > 0 && RenderToTexture(texrender, source, width, height) &&
        Stage(stage, gs_texrender_get_texture(texrender), width, height, pixels.data()))
        result = {width, height, std::move(pixels)};
    gs_stagesurface_destroy(stage);
    gs_texrender_destroy(texrender);
    obs_leave_graphics();
    return result;
}

}  // namespace vexlor::obs::test
