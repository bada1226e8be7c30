// replacecolor: gives pixels near one colour the chroma of another.
#include "interface/Methods.h"
#include "kernels/ColorConversion.h"
#include "kernels/FixedPointYCbCr.h"
#include "options/EffectList.h"

namespace vexlor::options {
namespace {

// The colour's studio-range Y, Cb, Cr as the method's frame holds them: the fixed-point conversion
// of the RGB method's kernels, or the conversion the frame was given for the YUV method, so that a
// pixel of exactly that colour matches exactly.
YCbCr StudioColour(uint32_t rgb, bool yuv) {
    const uchar4 bytes = Unpack(rgb);
    if (!yuv) return ToYCbCr(bytes.x, bytes.y, bytes.z);
    const uchar4 converted = Unpack(RgbToYuv(bytes));
    return {converted.z, converted.y, converted.x};
}

void Apply(const Invocation& run) {
    const YCbCr from = StudioColour(run.values.Color("from"), run.yuv);
    const YCbCr to = StudioColour(run.values.Color("to"), run.yuv);
    const ReplaceColorParams params{from.y, from.cb, from.cr, to.y, to.cb, to.cr,
                                    static_cast<int32_t>(run.values.Integer("tolerance"))};
    if (run.yuv) {
        run.Check(methods::ReplaceColor_YUV(run.vexlor, run.Frame(), params), "ReplaceColor_YUV");
    } else {
        run.Check(methods::ReplaceColor_RGB(run.vexlor, run.Frame(), params), "ReplaceColor_RGB");
    }
}

}  // namespace

Effect commands::replacecolor() {
    return {"replacecolor",
            "gives pixels near one colour the hue of another, keeping their brightness",
            {Color("from", "3c7828", "the colour to replace"),
             Color("to", "b43c1e", "the colour whose chroma it takes"),
             Integer("tolerance", "40", 0, 360,
                     "hue distance in degrees (from a gray: a Y, Cb, Cr distance of degrees x 128 / 180)")},
            "--from 3c7828 --to 2040c0 --tolerance 40",
            Apply};
}

}  // namespace vexlor::options
