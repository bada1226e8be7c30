#include "options/Effect.h"

#include <algorithm>
#include <string>

#include "frame/ColorConversion.h"
#include "options/EffectList.h"

namespace vexlor::options {
namespace {

std::string SizeText(int64_t width, int64_t height) { return std::to_string(width) + " x " + std::to_string(height); }

}  // namespace

int64_t LibraryMaxPixels() {
    // (N / 256 + 1) * 256 * 4 bytes must not pass INT32_MAX.
    return (INT32_MAX / 1024 - 1) * 256 + 255;
}

void CheckPictureSize(int64_t width, int64_t height) {
    if (width < 0 || height < 0) throw PictureError("a picture of " + SizeText(width, height) + " pixels");
    if (width > kMaxSide || height > kMaxSide)
        throw PictureError("the picture is " + SizeText(width, height) +
                           " pixels; the effects take at most 32767 pixels on a side");
    if (width * height > LibraryMaxPixels())
        throw PictureError("the picture is " + SizeText(width, height) + " = " + std::to_string(width * height) +
                           " pixels; the library takes at most " + std::to_string(LibraryMaxPixels()) +
                           " (its buffers are sized in signed 32-bit bytes)");
}

FrameArguments Run::Frame() const {
    FrameArguments arguments;
    arguments.nWidth = frame.width;
    arguments.nHeight = frame.height;
    arguments.pSrc = frame.pixels.data();
    arguments.pDst = frame.pixels.data();
    arguments.bRGB = yuv ? 0 : 1;
    arguments.bCopyToHost = 1;
    return arguments;
}

int32_t Run::Pixels(const char* name) const {
    return static_cast<int32_t>(values.Pixels(name, ShorterSide(), notes));
}

void Run::Check(HRESULT result, const char* method) const {
    if (result != S_OK)
        throw PictureError("the library's " + std::string(method) + " method failed on a " +
                           SizeText(frame.width, frame.height) +
                           " frame; it gives no reason, and with the picture and every value checked before the "
                           "call that leaves a failed device allocation");
}

Option YuvFlag() {
    return Flag("yuv", "run the method's YUV path: the picture goes to it as a YUV frame and comes back as RGB");
}

const std::vector<Effect>& Effects() {
    static const std::vector<Effect> effects = [] {
        std::vector<Effect> all = {AbstractEffect(),      BloomEffect(),       ChinesePaintingEffect(),
                                   ColorEdgeEffect(),     ColorPaintingEffect(), DreamyEffect(),
                                   FishEyeEffect(),       GaussianBlurEffect(), GlowEffect(),
                                   KaleidoscopeEffect(),  LightRayEffect(),    MoonLightEffect(),
                                   PencilSketchEffect(),  PencilSketch2Effect(), PenInkEffect(),
                                   RadialBlurEffect(),    ReplaceColorEffect(), WoodcutEffect()};
        std::sort(all.begin(), all.end(), [](const Effect& a, const Effect& b) { return std::string(a.name) < b.name; });
        return all;
    }();
    return effects;
}

const Effect* FindEffect(std::string_view name) {
    for (const Effect& effect : Effects())
        if (name == effect.name) return &effect;
    return nullptr;
}

Notes Apply(IVexlor& vexlor, const Effect& effect, const Values& values, Picture& picture,
            std::vector<Layer>* layers) {
    CheckPictureSize(picture.width, picture.height);
    const std::size_t count = std::size_t(picture.width) * std::size_t(picture.height);
    if (picture.pixels.size() != count)
        throw PictureError("the picture holds " + std::to_string(picture.pixels.size()) + " pixels, not " +
                           SizeText(picture.width, picture.height));
    if (effect.validate != nullptr) effect.validate(values);
    Notes notes;
    if (count == 0) return notes;

    std::vector<uint8_t> alpha(count);
    for (std::size_t i = 0; i < count; ++i) {
        alpha[i] = static_cast<uint8_t>(picture.pixels[i] >> 24);
        picture.pixels[i] &= 0x00FFFFFF;
    }
    const bool yuv = std::any_of(effect.options.begin(), effect.options.end(),
                                 [](const Option& option) { return std::string_view(option.name) == "yuv"; }) &&
                     values.Flag("yuv");
    if (yuv)
        for (uint32_t& pixel : picture.pixels) pixel = RgbToYuv(Unpack(pixel));
    effect.apply(Run{vexlor, picture, values, yuv, notes, layers});
    if (yuv)
        for (uint32_t& pixel : picture.pixels) pixel = YuvToRgb(Unpack(pixel));

    auto restoreAlpha = [&](Picture& result) {
        for (std::size_t i = 0; i < count; ++i)
            result.pixels[i] = (result.pixels[i] & 0x00FFFFFF) | uint32_t{alpha[i]} << 24;
    };
    restoreAlpha(picture);
    if (layers != nullptr)
        for (Layer& layer : *layers) restoreAlpha(layer.picture);
    return notes;
}

}  // namespace vexlor::options
