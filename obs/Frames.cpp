/*
 * Converts video frames between their own pixel format and packed BGRA through libswscale, and
 * copies frames plane by plane between buffers of the same format and size. Both directions of
 * conversion take the same path: get a context that fits the frame, set its colours for this
 * frame, then scale between two AVFrames that borrow the caller's memory. Each direction keeps its
 * own context, so alternating between them does not rebuild either. One table of pixel formats
 * serves the check for convertible formats, the conversion and the plane copies.
 */
#include "obs/Frames.h"

#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
#include <media-io/video-io.h>
}

namespace vexlor::obs {
namespace {

// AV_PIX_FMT_NONE marks a format that isn't converted; Takes tests for exactly that value, so a
// new case here also widens what Takes accepts.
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
    // Sums the absolute differences over all 16 matrix entries. The reference matrix is asked for
    // in the frame's own range, because range scaling changes the entries too and would blur the
    // comparison. A space without parameters counts as infinitely far.
    auto distance = [&](video_colorspace space) {
        float matrix[16], low[3], high[3];
        if (!video_format_get_parameters_for_format(space, frame.full_range ? VIDEO_RANGE_FULL : VIDEO_RANGE_PARTIAL,
                                                    frame.format, matrix, low, high))
            return INFINITY;
        float sum = 0;
        for (int i = 0; i < 16; ++i) sum += std::fabs(matrix[i] - frame.color_matrix[i]);
        return sum;
    };
    // The comparison is strict, so a tie goes to BT.709, also when both distances are infinite.
    return distance(VIDEO_CS_601) < distance(VIDEO_CS_709) ? SWS_CS_ITU601 : SWS_CS_ITU709;
}

constexpr int kFlags = SWS_BILINEAR;

// A context for frames of this size and format, made anew only when they change. Its slices run
// on as many threads as there are CPUs.
SwsContext* Context(SwsContext* context, const obs_source_frame& frame, bool toRgb) {
    const AVPixelFormat own = PixelFormat(frame.format);
    const int64_t w = frame.width, h = frame.height;
    // The RGB side is BGRA in both directions; only the frame's side varies.
    const AVPixelFormat from = toRgb ? own : AV_PIX_FMT_BGRA, to = toRgb ? AV_PIX_FMT_BGRA : own;
    int64_t width = 0, height = 0, source = 0, target = 0;
    if (context != nullptr) {
        // The context's own options serve as the cache key, so nothing else has to remember what
        // it was built for. The target size needs no check, since it is set equal to the source
        // size below.
        av_opt_get_int(context, "srcw", 0, &width);
        av_opt_get_int(context, "srch", 0, &height);
        av_opt_get_int(context, "src_format", 0, &source);
        av_opt_get_int(context, "dst_format", 0, &target);
        if (width == w && height == h && source == from && target == to) return context;
        // The old pointer is dead from here on, so the caller must replace its own with whatever
        // is returned, nullptr included.
        sws_freeContext(context);
    }
    context = sws_alloc_context();
    if (context == nullptr) return nullptr;
    av_opt_set_int(context, "srcw", w, 0);
    av_opt_set_int(context, "srch", h, 0);
    av_opt_set_int(context, "src_format", from, 0);
    av_opt_set_int(context, "dstw", w, 0);
    av_opt_set_int(context, "dsth", h, 0);
    av_opt_set_int(context, "dst_format", to, 0);
    av_opt_set_int(context, "sws_flags", kFlags, 0);
    // Has to be set before sws_init_context, which sets up the slice threads.
    av_opt_set_int(context, "threads", 0, 0);
    if (sws_init_context(context, nullptr, nullptr) < 0) {
        sws_freeContext(context);
        return nullptr;
    }
    return context;
}

// The frame's matrix and range, which may change from frame to frame.
void SetColors(SwsContext* context, const obs_source_frame& frame, bool toRgb) {
    if (!IsYuv(frame.format)) return;
    const int* coefficients = sws_getCoefficients(ColorSpace(frame));
    const int range = frame.full_range ? 1 : 0;
    // The source's range comes before the target's. The RGB side is full range (1) either way, and
    // the frame's range goes to the YUV side. Brightness 0 with contrast and saturation 1 << 16,
    // which is 1.0 in 16.16 fixed point, leaves the picture unadjusted.
    if (toRgb)
        sws_setColorspaceDetails(context, coefficients, range, coefficients, 1, 0, 1 << 16, 1 << 16);
    else
        sws_setColorspaceDetails(context, coefficients, 1, coefficients, range, 0, 1 << 16, 1 << 16);
}

void Keep(void*, uint8_t*) {}

// An AVFrame over memory that OBS or the filter holds; libswscale's frame calls take only
// reference-counted frames, so each plane gets a reference that frees nothing.
struct FrameOver {
    AVFrame* frame = av_frame_alloc();
    bool made = false;
    FrameOver(int width, int height, AVPixelFormat format, uint8_t* const* data, const int* linesize, int planes) {
        if (frame == nullptr) return;
        frame->width = width;
        frame->height = height;
        frame->format = format;
        const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
        for (int p = 0; p < planes; ++p) {
            frame->data[p] = data[p];
            frame->linesize[p] = linesize[p];
            // Chroma rows are rounded up: with height 5 and log2_chroma_h 1, -5 >> 1 is -3, giving
            // 3 rows, where 5 >> 1 would give 2 and lose the last one.
            const int lines = p == 0 ? height : -((-height) >> descriptor->log2_chroma_h);
            frame->buf[p] = av_buffer_create(data[p], std::size_t(linesize[p]) * lines, Keep, nullptr, 0);
            // Leaves made false; the destructor still runs and releases the references created so
            // far.
            if (frame->buf[p] == nullptr) return;
        }
        made = true;
    }
    // Drops the plane references, which calls Keep for each, so the pixels stay with their owner.
    ~FrameOver() { av_frame_free(&frame); }
};

bool Convert(SwsContext* context, const obs_source_frame& frame, uint32_t* pixels, bool toRgb) {
    const int w = static_cast<int>(frame.width), h = static_cast<int>(frame.height);
    int planes = 0;
    int linesize[4] = {};
    uint8_t* data[4] = {};
    // Planes are counted up to the first null pointer.
    for (; planes < MAX_AV_PLANES && planes < 4 && frame.data[planes] != nullptr; ++planes) {
        data[planes] = frame.data[planes];
        linesize[planes] = static_cast<int>(frame.linesize[planes]);
    }
    uint8_t* rgb[1] = {reinterpret_cast<uint8_t*>(pixels)};
    const int rgbLinesize[1] = {4 * w};
    FrameOver own(w, h, PixelFormat(frame.format), data, linesize, planes);
    FrameOver picture(w, h, AV_PIX_FMT_BGRA, rgb, rgbLinesize, 1);
    if (!own.made || !picture.made) return false;
    // sws_scale_frame takes the target first, then the source; a negative result is an error.
    return toRgb ? sws_scale_frame(context, picture.frame, own.frame) >= 0
                 : sws_scale_frame(context, own.frame, picture.frame) >= 0;
}

}  // namespace

FrameConverter::~FrameConverter() {
    sws_freeContext(toRgb_);
    sws_freeContext(fromRgb_);
}

bool FrameConverter::Takes(video_format format) { return PixelFormat(format) != AV_PIX_FMT_NONE; }

bool FrameConverter::IsRgbFrame(const obs_source_frame& frame) {
    // At width 1920 the rows must be exactly 7680 bytes apart; a larger linesize means padding,
    // and the frame has to be converted.
    return (frame.format == VIDEO_FORMAT_BGRA || frame.format == VIDEO_FORMAT_BGRX) &&
           frame.linesize[0] == 4 * frame.width;
}

bool FrameConverter::ToRgb(const obs_source_frame& frame, uint32_t* pixels) {
    // Stored before the check, so that after a failure the member is null rather than a freed
    // context, and the next call starts anew.
    toRgb_ = Context(toRgb_, frame, true);
    if (toRgb_ == nullptr) return false;
    SetColors(toRgb_, frame, true);
    return Convert(toRgb_, frame, pixels, true);
}

bool FrameConverter::FromRgb(const uint32_t* pixels, obs_source_frame& frame) {
    fromRgb_ = Context(fromRgb_, frame, false);
    if (fromRgb_ == nullptr) return false;
    SetColors(fromRgb_, frame, false);
    // The cast only satisfies FrameOver's parameter type; in this direction the pixels are the
    // source and are only read.
    return Convert(fromRgb_, frame, const_cast<uint32_t*>(pixels), false);
}

}  // namespace vexlor::obs

namespace vexlor::obs {
namespace {

// Each side keeps its own linesize, so the row padding may differ. Format and size are taken from
// `from`, and `to` must have the same.
void CopyPlanes(const obs_source_frame& from, obs_source_frame& to) {
    int fromLinesize[4] = {}, toLinesize[4] = {};
    const uint8_t* fromData[4] = {};
    uint8_t* toData[4] = {};
    for (int p = 0; p < 4 && p < MAX_AV_PLANES; ++p) {
        fromData[p] = from.data[p];
        toData[p] = to.data[p];
        fromLinesize[p] = int(from.linesize[p]);
        toLinesize[p] = int(to.linesize[p]);
    }
    av_image_copy(toData, toLinesize, fromData, fromLinesize, PixelFormat(from.format), int(from.width),
                  int(from.height));
}

}  // namespace

void FrameCopy::CopyFrom(const obs_source_frame& frame) {
    // Planes are allocated again only when format or size changes; otherwise the previous ones are
    // overwritten.
    if (frame_.format != frame.format || frame_.width != frame.width || frame_.height != frame.height) {
        obs_source_frame_free(&frame_);
        obs_source_frame_init(&frame_, frame.format, frame.width, frame.height);
    }
    CopyPlanes(frame, frame_);
    frame_.full_range = frame.full_range;
    std::memcpy(frame_.color_matrix, frame.color_matrix, sizeof frame.color_matrix);
    std::memcpy(frame_.color_range_min, frame.color_range_min, sizeof frame.color_range_min);
    std::memcpy(frame_.color_range_max, frame.color_range_max, sizeof frame.color_range_max);
}

bool FrameCopy::Fits(const obs_source_frame& frame) const {
    // A copy that was never filled has no first plane and fits nothing. The matrix is compared
    // byte for byte, which works because CopyFrom copies it unchanged.
    return frame_.data[0] != nullptr && frame_.format == frame.format && frame_.width == frame.width &&
           frame_.height == frame.height && frame_.full_range == frame.full_range &&
           std::memcmp(frame_.color_matrix, frame.color_matrix, sizeof frame.color_matrix) == 0;
}

void FrameCopy::CopyInto(obs_source_frame& frame) const { CopyPlanes(frame_, frame); }

}  // namespace vexlor::obs
