// vexlor replacecolor: gives pixels near one colour the chroma of another.
#include <cstdlib>
#include <string>

#include "cli/Command.h"
#include "frame/ColorConversion.h"
#include "frame/FixedPointYCbCr.h"

namespace vexlor::cli {
namespace {

// "RRGGBB" or "#RRGGBB" as a packed RGB pixel.
uint32_t ParseRgb(const std::string& option, const std::string& text) {
    const std::string digits = !text.empty() && text[0] == '#' ? text.substr(1) : text;
    char* end = nullptr;
    const unsigned long value = std::strtoul(digits.c_str(), &end, 16);
    if (digits.size() != 6 || *end != '\0' || digits.find_first_of("+-x ") != std::string::npos)
        throw UsageError("--" + option + ": '" + text + "' is not an RRGGBB colour");
    return static_cast<uint32_t>(value);
}

// The colour's studio-range Y, Cb, Cr as the method's frame holds them: the fixed-point conversion
// of the RGB method's kernels, or the conversion the tool gives the frame for the YUV method, so
// that a pixel of exactly that colour matches exactly.
YCbCr StudioColour(uint32_t rgb, bool yuv) {
    const uchar4 bytes = Unpack(rgb);
    if (!yuv) return ToYCbCr(bytes.x, bytes.y, bytes.z);
    const uchar4 converted = Unpack(RgbToYuv(bytes));
    return {converted.z, converted.y, converted.x};
}

void Apply(IVexlor& vexlor, Image& frame, const Arguments& arguments) {
    const bool yuv = arguments.Flag("yuv");
    const YCbCr from = StudioColour(ParseRgb("from", arguments.Text("from")), yuv);
    const YCbCr to = StudioColour(ParseRgb("to", arguments.Text("to")), yuv);
    const int tolerance = arguments.Integer("tolerance");
    if (tolerance < 0 || tolerance > 360) throw UsageError("--tolerance must lie in 0..360");
    auto method = yuv ? &IVexlor::ReplaceColor_YUV : &IVexlor::ReplaceColor_RGB;
    Check((vexlor.*method)(frame.width, frame.height, frame.pixels.data(), frame.pixels.data(), from.y, from.cb,
                           from.cr, to.y, to.cb, to.cr, tolerance, nullptr, nullptr, 1),
          yuv ? "ReplaceColor_YUV" : "ReplaceColor_RGB");
}

VEXLOR_COMMAND({"replacecolor",
                "gives pixels near one colour the hue of another, keeping their brightness",
                {{"from", "RRGGBB", "3c7828", "the colour to replace, as RGB hex"},
                 {"to", "RRGGBB", "b43c1e", "the colour whose chroma it takes, as RGB hex"},
                 {"tolerance", "DEG", "20", "hue distance in degrees, 0..360 (from a gray: a Y, Cb, Cr distance of degrees x 128 / 180)"}},
                true,
                Apply});

}  // namespace
}  // namespace vexlor::cli
