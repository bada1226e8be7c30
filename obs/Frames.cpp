#include "obs/Frames.h"

#include <cmath>

extern "C" {
#include <libswscale/swscale.h>
#include <media-io/video-io.h>
}

namespace vexlor::obs {
namespace {

AVPixelFormat PixelFormat(video_format format) {
    switch (format) {
        case VIDEO_FORMAT_I420: return AV_PIX_FMT_YUV420P;
        case VIDEO_FORMAT_NV12: return AV_PIX_FMT_NV12;
        case VIDEO_FORMAT_I422: return AV_PIX_FMT_YUV422P;
        case VIDEO_FORMAT_I444: return AV_PIX_FMT_YUV444P;
        case VIDEO_FORMAT_YUY2: return AV_PIX_FMT_YUYV422;
        case VIDEO_FORMAT_YVYU: return AV_PIX_FMT_YVYU422;
        case VIDEO_FORMAT_UYVY: return AV_PIX_FMT_UYVY422;
        case VIDEO_FORMAT_RGBA: return AV_PIX_FMT_RGBA;
        case VIDEO_FORMAT_BGRA: return AV_PIX_FMT_BGRA;
        case VIDEO_FORMAT_BGRX: return AV_PIX_FMT_BGR0;
        default: return AV_PIX_FMT_NONE;
    }
}

bool IsYuv(video_format format) { return format_is_yuv(format); }

// OBS gives a frame's colour matrix, not its name: the nearest of BT.601's and BT.709's.
int ColorSpace(const obs_source_frame& frame) {
    auto distance = [&](video_colorspace space) {
        float matrix[16], low[3], high[3];
        if (!video_format_get_parameters_for_format(space, frame.full_range ? VIDEO_RANGE_FULL : VIDEO_RANGE_PARTIAL,
                                                    frame.format, matrix, low, high))
            return INFINITY;
        float sum = 0;
        for (int i = 0; i < 16; ++i) sum += std::fabs(matrix[i] - frame.color_matrix[i]);
        return sum;
    };
    return distance(VIDEO_CS_601) < distance(VIDEO_CS_709) ? SWS_CS_ITU601 : SWS_CS_ITU709;
}

constexpr int kFlags = SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP;

SwsContext* Context(SwsContext* context, const obs_source_frame& frame, bool toRgb) {
    const AVPixelFormat own = PixelFormat(frame.format);
    const int w = static_cast<int>(frame.width), h = static_cast<int>(frame.height);
    context = toRgb ? sws_getCachedContext(context, w, h, own, w, h, AV_PIX_FMT_BGRA, kFlags, nullptr, nullptr, nullptr)
                    : sws_getCachedContext(context, w, h, AV_PIX_FMT_BGRA, w, h, own, kFlags, nullptr, nullptr, nullptr);
    if (context != nullptr && IsYuv(frame.format)) {
        const int* coefficients = sws_getCoefficients(ColorSpace(frame));
        const int range = frame.full_range ? 1 : 0;
        if (toRgb)
            sws_setColorspaceDetails(context, coefficients, range, coefficients, 1, 0, 1 << 16, 1 << 16);
        else
            sws_setColorspaceDetails(context, coefficients, 1, coefficients, range, 0, 1 << 16, 1 << 16);
    }
    return context;
}

}  // namespace

FrameConverter::~FrameConverter() {
    sws_freeContext(toRgb_);
    sws_freeContext(fromRgb_);
}

bool FrameConverter::Takes(video_format format) { return PixelFormat(format) != AV_PIX_FMT_NONE; }

bool FrameConverter::ToRgb(const obs_source_frame& frame, uint32_t* pixels) {
    toRgb_ = Context(toRgb_, frame, true);
    if (toRgb_ == nullptr) return false;
    const int linesize[4] = {static_cast<int>(frame.linesize[0]), static_cast<int>(frame.linesize[1]),
                             static_cast<int>(frame.linesize[2]), static_cast<int>(frame.linesize[3])};
    uint8_t* out[4] = {reinterpret_cast<uint8_t*>(pixels), nullptr, nullptr, nullptr};
    const int outLinesize[4] = {static_cast<int>(frame.width * 4), 0, 0, 0};
    return sws_scale(toRgb_, frame.data, linesize, 0, static_cast<int>(frame.height), out, outLinesize) ==
           static_cast<int>(frame.height);
}

bool FrameConverter::FromRgb(const uint32_t* pixels, obs_source_frame& frame) {
    fromRgb_ = Context(fromRgb_, frame, false);
    if (fromRgb_ == nullptr) return false;
    const uint8_t* in[4] = {reinterpret_cast<const uint8_t*>(pixels), nullptr, nullptr, nullptr};
    const int inLinesize[4] = {static_cast<int>(frame.width * 4), 0, 0, 0};
    const int linesize[4] = {static_cast<int>(frame.linesize[0]), static_cast<int>(frame.linesize[1]),
                             static_cast<int>(frame.linesize[2]), static_cast<int>(frame.linesize[3])};
    return sws_scale(fromRgb_, in, inLinesize, 0, static_cast<int>(frame.height), frame.data, linesize) ==
           static_cast<int>(frame.height);
}

}  // namespace vexlor::obs
