// The interface's methods called with a frame and a parameters struct, for the tool, the tests and
// the benchmarks: methods::Glow(vexlor, frame, GlowParams{...}) is vexlor.Glow(...) with every
// argument in its place (effects/MethodTable.h), reserved ones 0. Methods without a bRGB flag take
// no format from the frame.
#pragma once

#include "effects/MethodTraits.h"
#include "effects/Params.h"
#include "vexlor/Vexlor.h"

namespace vexlor::methods {

// The method of the table line `Line`.
template <class Line>
HRESULT Call(IVexlor& vexlor, const FrameArguments& frame, const typename Line::Params& params) {
    return Line::Arguments::Call(vexlor, Line::kMethod, table::FromStruct<typename Line::Params>{frame, params});
}

#define VEXLOR_METHOD_CALL(name, Params, ...)                                              \
    inline HRESULT name(IVexlor& vexlor, const FrameArguments& frame, const Params& params) { \
        return Call<table::name>(vexlor, frame, params);                                  \
    }
VEXLOR_METHODS(VEXLOR_METHOD_CALL)
#undef VEXLOR_METHOD_CALL

}  // namespace vexlor::methods
