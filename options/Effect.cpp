#include "options/Effect.h"

#include <algorithm>
#include <string>

#include "effects/MethodTraits.h"
#include "kernels/ColorConversion.h"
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

FrameArguments Invocation::Frame() const {
    FrameArguments arguments;
    arguments.nWidth = frame.width;
    arguments.nHeight = frame.height;
    arguments.pSrc = frame.pixels;
    arguments.pDst = frame.pixels;
    arguments.bRGB = yuv ? 0 : 1;
    arguments.bCopyToHost = 1;
    return arguments;
}

int32_t Invocation::Pixels(const char* name) const {
    return static_cast<int32_t>(values.Pixels(name, ShorterSide(), notes));
}

void Invocation::Check(HRESULT result, const char* method) const {
    if (result != S_OK)
        throw PictureError("the library's " + std::string(method) + " method failed on a " +
                           SizeText(frame.width, frame.height) +
                           " frame; it gives no reason, and with the picture and every value checked before the "
                           "call that leaves a failed device allocation");
}

namespace {

Option YuvFlag() {
    return Flag("yuv", "run the method's YUV path: the picture goes to it as a YUV frame and comes back as RGB");
}

// A command has a YUV path when a method of it takes YUV frames, by its flag or as its own.
bool TakesYuvFrames(std::string_view command) {
    return std::any_of(kMethodTraits.begin(), kMethodTraits.end(), [&](const MethodTraits& method) {
        return command == method.command && method.frames != Frames::kRgb;
    });
}

}  // namespace

const std::vector<Effect>& Effects() {
    static const std::vector<Effect> effects = [] {
        // One effect per command of the method table; methods that share a command give it once.
        std::vector<Effect> all = {
#define VEXLOR_COMMAND_EFFECT(name, Params, command, ...) commands::command(),
            VEXLOR_METHODS(VEXLOR_COMMAND_EFFECT)
#undef VEXLOR_COMMAND_EFFECT
        };
        std::sort(all.begin(), all.end(), [](const Effect& a, const Effect& b) { return std::string(a.name) < b.name; });
        all.erase(std::unique(all.begin(), all.end(),
                              [](const Effect& a, const Effect& b) { return std::string_view(a.name) == b.name; }),
                  all.end());
        for (Effect& effect : all)
            if (TakesYuvFrames(effect.name)) effect.options.push_back(YuvFlag());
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

Notes ApplyToFrame(IVexlor& vexlor, const Effect& effect, const Values& values, int32_t width, int32_t height,
                   const uint32_t* source, uint32_t* result, FrameFormat format, std::vector<Layer>* layers) {
    CheckPictureSize(width, height);
    const bool hasYuvPath = HasYuvPath(effect);
    if (format == FrameFormat::kYuv && !hasYuvPath)
        throw OptionError(std::string(effect.name) + " has no YUV path: give it RGB frames");
    if (effect.validate != nullptr) effect.validate(values);
    Notes notes;
    const FrameView frame{width, height, result};
    const std::size_t count = frame.size();
    if (count == 0) return notes;

    // Alpha is kept aside when the result takes the source's place.
    std::vector<uint8_t> kept;
    if (source == result) {
        kept.resize(count);
        for (std::size_t i = 0; i < count; ++i) kept[i] = static_cast<uint8_t>(source[i] >> 24);
    }
    auto alpha = [&](std::size_t i) { return source == result ? uint32_t{kept[i]} : source[i] >> 24; };
    // A picture goes to the YUV path as a YUV frame converted here, and comes back as RGB.
    const bool convert = format == FrameFormat::kRgb && hasYuvPath && values.Flag("yuv");
    if (convert) {
        for (std::size_t i = 0; i < count; ++i) result[i] = RgbToYuv(Unpack(source[i]));
    } else {
        for (std::size_t i = 0; i < count; ++i) result[i] = source[i] & 0x00FFFFFF;
    }
    effect.apply(Invocation{vexlor, frame, values, format == FrameFormat::kYuv || convert, notes, layers});
    if (convert) {
        for (std::size_t i = 0; i < count; ++i) result[i] = YuvToRgb(Unpack(result[i])) | alpha(i) << 24;
    } else {
        for (std::size_t i = 0; i < count; ++i) result[i] = (result[i] & 0x00FFFFFF) | alpha(i) << 24;
    }
    if (layers != nullptr)
        for (Layer& layer : *layers)
            for (std::size_t i = 0; i < count; ++i)
                layer.picture.pixels[i] = (layer.picture.pixels[i] & 0x00FFFFFF) | alpha(i) << 24;
    return notes;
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
