// The frames of OBS's asynchronous sources (cameras, media) to and from the library's RGB frame
// (packed pixels, bytes blue, green, red, alpha), converted by libswscale in the frame's own
// colour matrix and range; and copies of frames, which a worker thread works on while OBS shows
// the frame itself.
#pragma once

#include <cstdint>

extern "C" {
#include <obs.h>
}

struct SwsContext;

namespace vexlor::obs {

class FrameConverter {
public:
    FrameConverter() = default;
    ~FrameConverter();
    FrameConverter(const FrameConverter&) = delete;
    FrameConverter& operator=(const FrameConverter&) = delete;

    // Whether frames of this format are converted (else they pass through the filter).
    static bool Takes(video_format format);

    // Whether the frame's pixels are the library's RGB frame already: BGRA (or BGRX) in rows
    // without padding, which the effect takes as they are.
    static bool IsRgbFrame(const obs_source_frame& frame);

    // `pixels` holds frame.width x frame.height pixels, rows without padding.
    bool ToRgb(const obs_source_frame& frame, uint32_t* pixels);
    bool FromRgb(const uint32_t* pixels, obs_source_frame& frame);

private:
    SwsContext* toRgb_ = nullptr;
    SwsContext* fromRgb_ = nullptr;
};

// A frame of the filter's own, of the format, size, colour matrix and range of a frame of OBS's.
class FrameCopy {
public:
    FrameCopy() = default;
    ~FrameCopy() { obs_source_frame_free(&frame_); }
    FrameCopy(const FrameCopy&) = delete;
    FrameCopy& operator=(const FrameCopy&) = delete;

    // Takes `frame`'s pixels and what says how they are to be read.
    void CopyFrom(const obs_source_frame& frame);
    // Whether the pixels can take `frame`'s place: the same format, size, matrix and range.
    bool Fits(const obs_source_frame& frame) const;
    // Writes the pixels into `frame`, which Fits.
    void CopyInto(obs_source_frame& frame) const;

    obs_source_frame& Frame() { return frame_; }

private:
    obs_source_frame frame_{};
};

}  // namespace vexlor::obs
