// The one implementation of IVexlor: every method of the table (effects/MethodTable.h) unpacks its
// arguments into its frame arguments and its parameters struct, and runs its effect in the call
// frame. No method is written out here: each slot's override is made from its table line.
#pragma once

#include <type_traits>

#include "effects/Effects.h"
#include "effects/MethodTraits.h"
#include "interface/CallFrame.h"
#include "vexlor/Vexlor.h"

namespace vexlor {

// What every override shares: the object's buffers and the call frame.
class VexlorCore : public IVexlor {
protected:
    // Runs the method of `Line` on its arguments.
    template <class Line, class... Values>
    HRESULT Dispatch(bool (*effect)(EffectCall&, const typename Line::Params&), Values... values) {
        FrameArguments frame;
        frame.bRGB = Line::kFrames == Frames::kYuv ? 0 : 1;
        typename Line::Params params{};
        Line::Arguments::Unpack(frame, params, values...);
        const int64_t tableBytes = LargestTableBytes(params, frame.nWidth, frame.nHeight);
        constexpr bool onlyRead = Line::kDeviceFrame == DeviceFrameUse::kRead;
        if constexpr (Line::kHost == HostWrites::kOnRequest) {
            const int64_t scratchBytes = ScratchBytes(frame.nWidth, frame.nHeight);
            return frame_.Run(
                {frame, scratchBytes, frame::PixelCount(frame.nWidth, frame.nHeight), false, tableBytes, onlyRead},
                params, effect);
        } else {
            // A method that writes pDst on every call hands nothing out.
            frame.ppDevDst = nullptr;
            frame.bCopyToHost = 0;
            if constexpr (Line::kHost == HostWrites::kPaddedFrame) {
                const int64_t paddedBytes = PaddedScratchBytes(frame.nWidth, frame.nHeight, params.radius);
                return frame_.Run(
                    {frame, paddedBytes, paddedBytes < 0 ? 0 : paddedBytes / 4, true, tableBytes, onlyRead}, params,
                    effect);
            } else {
                return frame_.Run({frame, ScratchBytes(frame.nWidth, frame.nHeight),
                                   frame::PixelCount(frame.nWidth, frame.nHeight), true, tableBytes, onlyRead},
                                  params, effect);
            }
        }
    }

private:
    // First, so that it goes last: the object's buffers are released before the workers stop.
    device::BackendUser backendUser_;
    // Shared by all methods of the object, so a call to any one of them ends the life of the
    // device frame the last one handed out, unless that frame is passed in and comes back as the
    // result. It cannot be copied, and so neither can a Vexlor.
    CallFrame frame_;
};

// Each slot's override, in a namespace of the method's name: Override<Base> overrides the method
// on top of Base with the parameter list of the public header's slot.
namespace slots {
#define VEXLOR_OVERRIDE(name, ...)                                                               \
    namespace name {                                                                             \
    template <class Base, class Pointer = decltype(&IVexlor::name)>                              \
    struct Override;                                                                             \
    template <class Base, class... Values>                                                       \
    struct Override<Base, HRESULT (IVexlor::*)(Values...)> : Base {                              \
        HRESULT name(Values... values) override {                                                \
            return this->template Dispatch<table::name>(&effects::name, values...);              \
        }                                                                                        \
    };                                                                                           \
    }
VEXLOR_METHODS(VEXLOR_OVERRIDE)
#undef VEXLOR_OVERRIDE
}  // namespace slots

#define VEXLOR_OPEN(name, ...) slots::name::Override<
#define VEXLOR_CLOSE(...) >
using VexlorOverrides = VEXLOR_METHODS(VEXLOR_OPEN) VexlorCore VEXLOR_METHODS(VEXLOR_CLOSE);
#undef VEXLOR_CLOSE
#undef VEXLOR_OPEN

class Vexlor final : public VexlorOverrides {
public:
#if defined(_WIN32) && !defined(_MSC_VER)
    void* ScalarDeletingDestructor(unsigned int flags) override;
#endif
};

// A method of the public header that the table lacks leaves a slot without an override.
static_assert(!std::is_abstract_v<Vexlor>, "every slot of IVexlor has its line in effects/MethodTable.h");

}  // namespace vexlor
