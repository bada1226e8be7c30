// The frames of OBS's asynchronous sources (cameras, media) to and from the library's RGB frame
// (packed pixels, bytes blue, green, red, alpha), converted by libswscale in the frame's own
// colour matrix and range.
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

    // `pixels` holds frame.width x frame.height pixels, rows without padding.
    bool ToRgb(const obs_source_frame& frame, uint32_t* pixels);
    bool FromRgb(const uint32_t* pixels, obs_source_frame& frame);

private:
    SwsContext* toRgb_ = nullptr;
    SwsContext* fromRgb_ = nullptr;
};

}  // namespace vexlor::obs
