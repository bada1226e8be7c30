// The resampling effects' calls through the positions their effect object keeps
// (call/PositionCache.h).
#pragma once

#include "call/EffectCall.h"
#include "kernels/Bilinear.h"

namespace vexlor::effects {

// Runs resample(shape, first, room), the effect's kernel over the resampling launch `shape` from
// pixel `first` on, storing its positions where `room` is not null, or resamples through the
// positions kept for `key` and runs the kernel on the last block alone, for the padding. Without
// `cacheable` (or pixels) nothing is kept. False only when the device is out of memory.
template <class Resample>
bool ResampleThroughKeptPositions(EffectCall& call, bool cacheable, const PositionCache::Key& key,
                                  const Texture<uchar4>& source, uint32_t* result, Resample&& resample) {
    PositionCache* const cache = cacheable && call.pixels() > 0 ? call.positions() : nullptr;
    if (const int32_t* kept = cache != nullptr ? cache->Kept(key) : nullptr) {
        device::LaunchLanes<ResampleAtPositions>(frame::ResampleLaunch(call.pixels()), source, call.width(),
                                                 call.height(), View<int>(kept, 2 * call.pixels()), result);
        resample(frame::ResampleTailLaunch(), frame::ResampleTailStart(call.pixels()), nullptr);
        return true;
    }
    int32_t* room = nullptr;
    if (cache != nullptr && !cache->Reserve(key, call.pixels(), &room)) return false;
    resample(frame::ResampleLaunch(call.pixels()), 0, room);
    return true;
}

}  // namespace vexlor::effects
