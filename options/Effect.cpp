#include "options/Effect.h"

#include <algorithm>
#include <memory>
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
    arguments.pSrc = frame.pixels;
    arguments.pDst = frame.pixels;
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

bool HasYuvPath(const Effect& effect) {
    return std::any_of(effect.options.begin(), effect.options.end(),
                       [](const Option& option) { return std::string_view(option.name) == "yuv"; });
}

namespace {

// The effect on `frame`, which takes each pixel i of the host's as load(i) gives it (an RGB frame's
// pixel; byte 3 is not looked at) and hands each result back to store(i, pixel), byte 3 zero. A
// picture with a YUV path to run goes to it as a YUV frame converted here, and comes back as RGB.
template <class Load, class Store, class Alpha>
Notes ApplyThrough(IVexlor& vexlor, const Effect& effect, const Values& values, FrameView frame, FrameFormat format,
                   Load load, Store store, Alpha alpha, std::vector<Layer>* layers) {
    CheckPictureSize(frame.width, frame.height);
    const bool hasYuvPath = HasYuvPath(effect);
    if (format == FrameFormat::kYuv && !hasYuvPath)
        throw OptionError(std::string(effect.name) + " has no YUV path: give it RGB frames");
    if (effect.validate != nullptr) effect.validate(values);
    Notes notes;
    const std::size_t count = frame.size();
    if (count == 0) return notes;

    uint32_t* pixels = frame.pixels;
    const bool convert = format == FrameFormat::kRgb && hasYuvPath && values.Flag("yuv");
    if (convert) {
        for (std::size_t i = 0; i < count; ++i) pixels[i] = RgbToYuv(Unpack(load(i)));
    } else {
        for (std::size_t i = 0; i < count; ++i) pixels[i] = load(i) & 0x00FFFFFF;
    }
    effect.apply(Run{vexlor, frame, values, format == FrameFormat::kYuv || convert, notes, layers});
    if (convert) {
        for (std::size_t i = 0; i < count; ++i) store(i, YuvToRgb(Unpack(pixels[i])));
    } else {
        for (std::size_t i = 0; i < count; ++i) store(i, pixels[i] & 0x00FFFFFF);
    }
    if (layers != nullptr)
        for (Layer& layer : *layers)
            for (std::size_t i = 0; i < count; ++i)
                layer.picture.pixels[i] = (layer.picture.pixels[i] & 0x00FFFFFF) | alpha(i) << 24;
    return notes;
}

// Bytes of C channels a pixel, red at byte kRed of each and blue at 2 - kRed, into the frame and
// back; alpha, the fourth byte, goes from source to result.
template <int kChannels, int kRed>
Notes ApplyToBytesIn(IVexlor& vexlor, const Effect& effect, const Values& values, int32_t width, int32_t height,
                     const uint8_t* source, uint8_t* result) {
    constexpr int kBlue = 2 - kRed;
    std::unique_ptr<uint32_t[]> pixels(new uint32_t[std::size_t(width) * std::size_t(height)]);
    auto load = [source](std::size_t i) {
        const uint8_t* p = source + i * kChannels;
        return uint32_t{p[kBlue]} | uint32_t{p[1]} << 8 | uint32_t{p[kRed]} << 16;
    };
    auto store = [source, result](std::size_t i, uint32_t pixel) {
        uint8_t* p = result + i * kChannels;
        p[kBlue] = static_cast<uint8_t>(pixel), p[1] = static_cast<uint8_t>(pixel >> 8);
        p[kRed] = static_cast<uint8_t>(pixel >> 16);
        if constexpr (kChannels == 4) p[3] = source[i * 4 + 3];
    };
    auto alpha = [source](std::size_t i) { return kChannels == 4 ? uint32_t{source[i * 4 + 3]} : 255u; };
    return ApplyThrough(vexlor, effect, values, FrameView{width, height, pixels.get()}, FrameFormat::kRgb, load, store,
                        alpha, nullptr);
}

}  // namespace

Notes ApplyToFrame(IVexlor& vexlor, const Effect& effect, const Values& values, int32_t width, int32_t height,
                   const uint32_t* source, uint32_t* result, FrameFormat format, std::vector<Layer>* layers) {
    // Alpha is kept aside when the result takes the source's place.
    std::vector<uint8_t> kept;
    if (source == result && width > 0 && height > 0) {
        CheckPictureSize(width, height);
        kept.resize(std::size_t(width) * std::size_t(height));
        for (std::size_t i = 0; i < kept.size(); ++i) kept[i] = static_cast<uint8_t>(source[i] >> 24);
    }
    auto alpha = [&](std::size_t i) { return source == result ? uint32_t{kept[i]} : source[i] >> 24; };
    return ApplyThrough(vexlor, effect, values, FrameView{width, height, result}, format,
                        [source](std::size_t i) { return source[i]; },
                        [result, &alpha](std::size_t i, uint32_t pixel) { result[i] = pixel | alpha(i) << 24; }, alpha,
                        layers);
}

Notes ApplyToBytes(IVexlor& vexlor, const Effect& effect, const Values& values, const BytePixels& layout,
                   const uint8_t* source, uint8_t* result) {
    if (layout.channels != 3 && layout.channels != 4)
        throw PictureError("pixels of " + std::to_string(layout.channels) + " bytes; the effects take 3 or 4");
    CheckPictureSize(layout.width, layout.height);
    const auto apply = layout.channels == 3 ? (layout.blueFirst ? ApplyToBytesIn<3, 2> : ApplyToBytesIn<3, 0>)
                                            : (layout.blueFirst ? ApplyToBytesIn<4, 2> : ApplyToBytesIn<4, 0>);
    return apply(vexlor, effect, values, layout.width, layout.height, source, result);
}

Notes Apply(IVexlor& vexlor, const Effect& effect, const Values& values, Picture& picture,
            std::vector<Layer>* layers) {
    CheckPictureSize(picture.width, picture.height);
    const std::size_t count = std::size_t(picture.width) * std::size_t(picture.height);
    if (picture.pixels.size() != count)
        throw PictureError("the picture holds " + std::to_string(picture.pixels.size()) + " pixels, not " +
                           SizeText(picture.width, picture.height));
    return ApplyToFrame(vexlor, effect, values, picture.width, picture.height, picture.pixels.data(),
                        picture.pixels.data(), FrameFormat::kRgb, layers);
}

}  // namespace vexlor::options
