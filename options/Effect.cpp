#include "options/Effect.h"

#include <algorithm>
#include <cstring>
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

// The passes over a picture's pixels. Each step reads and writes only its own pixel, of the host's
// pixels and of the frame, in place too: the steps are independent, and run in vector lanes.
template <class Step>
void ForEachPixel(std::size_t count, Step step) {
#if defined(__clang__)
#pragma clang loop vectorize(assume_safety)
#elif defined(__GNUC__)
#pragma omp simd
#endif
    for (std::size_t i = 0; i < count; ++i) step(i);
}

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
        ForEachPixel(count, [&](std::size_t i) { pixels[i] = RgbToYuv(Unpack(load(i))); });
    } else {
        ForEachPixel(count, [&](std::size_t i) { pixels[i] = load(i) & 0x00FFFFFF; });
    }
    effect.apply(Run{vexlor, frame, values, format == FrameFormat::kYuv || convert, notes, layers});
    if (convert) {
        ForEachPixel(count, [&](std::size_t i) { store(i, YuvToRgb(Unpack(pixels[i]))); });
    } else {
        ForEachPixel(count, [&](std::size_t i) { store(i, pixels[i] & 0x00FFFFFF); });
    }
    if (layers != nullptr)
        for (Layer& layer : *layers) {
            uint32_t* const layerPixels = layer.picture.pixels.data();
            ForEachPixel(count, [&](std::size_t i) { layerPixels[i] = (layerPixels[i] & 0x00FFFFFF) | alpha(i) << 24; });
        }
    return notes;
}

// A pixel of 4 bytes read and written as one little-endian word, as a frame's pixel is, so that
// red and blue swap places by shifts, which the loops run in vector lanes, not byte by byte.
uint32_t Word(const uint8_t* p) {
    uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

template <int kRed>
uint32_t WithRedAt(uint32_t pixel) {
    return kRed == 2 ? pixel : (pixel & 0xFF00FF00) | (pixel & 0xFF) << 16 | (pixel >> 16 & 0xFF);
}

// Bytes of C channels a pixel, red at byte kRed of each and blue at 2 - kRed, into the frame and
// back; alpha, the fourth byte, goes from source to result.
template <int kChannels, int kRed>
Notes ApplyToBytesIn(IVexlor& vexlor, const Effect& effect, const Values& values, int32_t width, int32_t height,
                     const uint8_t* source, uint8_t* result) {
    constexpr int kBlue = 2 - kRed;
    std::unique_ptr<uint32_t[]> pixels(new uint32_t[std::size_t(width) * std::size_t(height)]);
    auto load = [=](std::size_t i) {
        const uint8_t* p = source + i * kChannels;
        if constexpr (kChannels == 4) return WithRedAt<kRed>(Word(p));
        return uint32_t{p[kBlue]} | uint32_t{p[1]} << 8 | uint32_t{p[kRed]} << 16;
    };
    auto store = [=](std::size_t i, uint32_t pixel) {
        uint8_t* p = result + i * kChannels;
        if constexpr (kChannels == 4) {
            const uint32_t value = WithRedAt<kRed>(pixel) | (Word(source + i * 4) & 0xFF000000);
            std::memcpy(p, &value, sizeof value);
        } else {
            p[kBlue] = static_cast<uint8_t>(pixel), p[1] = static_cast<uint8_t>(pixel >> 8);
            p[kRed] = static_cast<uint8_t>(pixel >> 16);
        }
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
