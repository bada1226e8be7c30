#include "options/Effect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "effects/MethodTraits.h"
#include "kernels/ColorConversion.h"
#include "options/EffectList.h"

namespace vexlor::options {
namespace {

std::string SizeText(int64_t width, int64_t height) { return std::to_string(width) + " x " + std::to_string(height); }

}  // namespace

// INT32_MAX / 1024 is 2097151, so the limit is 2097150 * 256 + 255 = 536870655 pixels. That needs
// 2097151 blocks, or 2147482624 bytes; one more pixel would need exactly 2^31 bytes.
int64_t LibraryMaxPixels() {
    // (N / 256 + 1) * 256 * 4 bytes must not pass INT32_MAX.
    return (INT32_MAX / 1024 - 1) * 256 + 255;
}

// Zero sides pass. The side limit is tested before the product, so the 64-bit multiplication
// cannot overflow; 32767 x 32767 passes the side test but is still refused for its pixel count.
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

void CheckPicture(const Picture& picture) {
    CheckPictureSize(picture.width, picture.height);
    if (picture.pixels.size() != std::size_t(picture.width) * std::size_t(picture.height))
        throw PictureError("the picture holds " + std::to_string(picture.pixels.size()) + " pixels, not " +
                           SizeText(picture.width, picture.height));
}

FrameArguments Invocation::Frame() const {
    FrameArguments arguments;
    arguments.nWidth = frame.width;
    arguments.nHeight = frame.height;
    arguments.pSrc = frame.pixels;
    arguments.pDst = frame.pixels;
    arguments.bRGB = yuv ? 0 : 1;
    arguments.pDevSrc = deviceInput;
    arguments.ppDevDst = deviceResult;
    arguments.bCopyToHost = deviceResult == nullptr ? 1 : 0;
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

// A command whose every method copies its result to the host only when asked and hands it out on
// the device, and takes a device frame of the frame's own size: its result can go on to the next
// step of a chain without a copy to the host and back.
bool PassesOnDevice(std::string_view command) {
    return std::all_of(kMethodTraits.begin(), kMethodTraits.end(), [&](const MethodTraits& method) {
        return command != method.command || method.HandsOut();
    });
}

}  // namespace

Option MixOption() {
    return Number("mix", "M", "1", 0, 1,
                  "how much of the result is blended over the input: 0 gives the input back, 1 the effect alone");
}

uint32_t MixWeight(double mix) { return static_cast<uint32_t>(std::lround(std::clamp(mix, 0.0, 1.0) * 256)); }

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
        for (Effect& effect : all) {
            if (TakesYuvFrames(effect.name)) effect.options.push_back(YuvFlag());
            effect.options.push_back(MixOption());
        }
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

// One effect of a list as it is to run on a frame.
struct Pass {
    const EffectRun* run;
    uint32_t weight;  // of the mix, in 256ths
    bool convert;     // a picture goes to the YUV path as a YUV frame converted here, and comes back as RGB
    // The mix and the conversion need the frame on the host before and after the method; else the
    // method's result can stay on the device for the next method to take.
    bool needsHost() const { return weight != 256 || convert; }
    bool passesOnDevice() const { return !needsHost() && PassesOnDevice(run->effect->name); }
};

// Runs one effect in place on a frame whose bytes 3 are 0, and leaves them 0: from the host's
// pixels or from `device`, the result the step before handed out; with `keepOnDevice` the result
// stays on the device, its address in `device`, else it comes to the host's pixels.
void RunInPlace(IVexlor& vexlor, const Pass& pass, const FrameView& frame, FrameFormat format, Notes& notes,
                std::vector<Layer>* layers, uint32_t*& device, bool keepOnDevice) {
    const Values& values = pass.run->values;
    const std::size_t count = frame.size();
    uint32_t* pixels = frame.pixels;
    std::vector<uint32_t> input;  // for the mix
    if (pass.weight != 256) input.assign(pixels, pixels + count);
    if (pass.convert) ForEachPixel(count, [&](std::size_t i) { pixels[i] = RgbToYuv(Unpack(pixels[i])); });
    uint32_t* result = nullptr;
    Invocation invocation{vexlor, frame, values, format == FrameFormat::kYuv || pass.convert, notes, layers};
    invocation.deviceInput = device;
    invocation.deviceResult = keepOnDevice ? &result : nullptr;
    pass.run->effect->apply(invocation);
    if (keepOnDevice && result == nullptr)
        throw PictureError(std::string("the library's ") + pass.run->effect->name + " method handed out no result");
    device = result;
    if (pass.convert) ForEachPixel(count, [&](std::size_t i) { pixels[i] = YuvToRgb(Unpack(pixels[i])); });
    if (pass.weight != 256)
        ForEachPixel(count, [&](std::size_t i) { pixels[i] = MixPixel(input[i], pixels[i], pass.weight); });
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

// Bytes of C channels a pixel, red at byte kRed of each and blue at 2 - kRed, into a frame and
// back; alpha, the fourth byte, goes from source to result.
template <int kChannels, int kRed>
Notes ApplyToBytesIn(IVexlor& vexlor, const std::vector<EffectRun>& runs, int32_t width, int32_t height,
                     const uint8_t* source, uint8_t* result) {
    constexpr int kBlue = 2 - kRed;
    const std::size_t count = std::size_t(width) * std::size_t(height);
    std::unique_ptr<uint32_t[]> pixels(new uint32_t[count]);
    uint32_t* const frame = pixels.get();
    ForEachPixel(count, [&](std::size_t i) {
        const uint8_t* p = source + i * kChannels;
        if constexpr (kChannels == 4) {
            frame[i] = WithRedAt<kRed>(Word(p));
        } else {
            frame[i] = uint32_t{p[kBlue]} | uint32_t{p[1]} << 8 | uint32_t{p[kRed]} << 16;
        }
    });
    Notes notes = ApplyEffects(vexlor, runs, width, height, frame, frame, FrameFormat::kRgb, nullptr);
    ForEachPixel(count, [&](std::size_t i) {
        uint8_t* p = result + i * kChannels;
        if constexpr (kChannels == 4) {
            const uint32_t value = WithRedAt<kRed>(frame[i]);
            std::memcpy(p, &value, sizeof value);
        } else {
            p[kBlue] = static_cast<uint8_t>(frame[i]), p[1] = static_cast<uint8_t>(frame[i] >> 8);
            p[kRed] = static_cast<uint8_t>(frame[i] >> 16);
        }
    });
    return notes;
}

void CheckRuns(const std::vector<EffectRun>& runs, int32_t width, int32_t height, FrameFormat format) {
    CheckPictureSize(width, height);
    for (const EffectRun& run : runs) {
        if (format == FrameFormat::kYuv && !HasYuvPath(*run.effect))
            throw OptionError(std::string(run.effect->name) + " has no YUV path: give it RGB frames");
        if (run.effect->validate != nullptr) run.effect->validate(run.values);
    }
}

// The effects in turn on a frame whose bytes 3 are 0, in place.
void RunEffects(IVexlor& vexlor, const std::vector<EffectRun>& runs, const FrameView& frame, FrameFormat format,
                Notes& notes, std::vector<Layer>* layers) {
    std::vector<Pass> passes;
    for (const EffectRun& run : runs) {
        const uint32_t weight = run.values.Has("mix") ? MixWeight(run.values.Number("mix")) : 256;
        const bool convert = format == FrameFormat::kRgb && HasYuvPath(*run.effect) && run.values.Flag("yuv");
        if (weight != 0) passes.push_back({&run, weight, convert});
    }
    // A result that the next method takes as it is stays on the device between the two: its pixels
    // are those its copy to the host would hold, and the next method reads nothing past them.
    uint32_t* device = nullptr;
    for (std::size_t k = 0; k < passes.size(); ++k) {
        const bool keepOnDevice =
            k + 1 < passes.size() && passes[k].passesOnDevice() && passes[k + 1].passesOnDevice();
        RunInPlace(vexlor, passes[k], frame, format, notes, layers, device, keepOnDevice);
    }
}

}  // namespace

void SetAlphaAside(uint32_t* pixels, std::size_t count, std::vector<uint8_t>& alpha) {
    alpha.resize(count);
    ForEachPixel(count, [&](std::size_t i) {
        alpha[i] = static_cast<uint8_t>(pixels[i] >> 24);
        pixels[i] &= 0x00FFFFFF;
    });
}

void PutAlphaBack(uint32_t* pixels, std::size_t count, const std::vector<uint8_t>& alpha) {
    ForEachPixel(count, [&](std::size_t i) { pixels[i] = (pixels[i] & 0x00FFFFFF) | uint32_t{alpha[i]} << 24; });
}

Notes ApplyEffectsInPlace(IVexlor& vexlor, const std::vector<EffectRun>& runs, int32_t width, int32_t height,
                          uint32_t* frame, FrameFormat format) {
    CheckRuns(runs, width, height, format);
    Notes notes;
    if (int64_t{width} * height != 0) RunEffects(vexlor, runs, FrameView{width, height, frame}, format, notes, nullptr);
    return notes;
}

Notes ApplyEffects(IVexlor& vexlor, const std::vector<EffectRun>& runs, int32_t width, int32_t height,
                   const uint32_t* source, uint32_t* result, FrameFormat format, std::vector<Layer>* layers) {
    CheckRuns(runs, width, height, format);
    Notes notes;
    const FrameView frame{width, height, result};
    const std::size_t count = frame.size();
    if (count == 0) return notes;
    if (runs.empty()) {
        if (source != result) std::memcpy(result, source, count * sizeof(uint32_t));
        return notes;
    }

    // The effects see bytes 3 as 0: alpha is kept aside when the result takes the source's place.
    std::vector<uint8_t> kept;
    if (source == result) {
        SetAlphaAside(result, count, kept);
    } else {
        ForEachPixel(count, [&](std::size_t i) { result[i] = source[i] & 0x00FFFFFF; });
    }
    auto alpha = [&](std::size_t i) { return source == result ? uint32_t{kept[i]} : source[i] >> 24; };
    RunEffects(vexlor, runs, frame, format, notes, layers);
    if (source == result) {
        PutAlphaBack(result, count, kept);
    } else {
        ForEachPixel(count, [&](std::size_t i) { result[i] = (result[i] & 0x00FFFFFF) | alpha(i) << 24; });
    }
    if (layers != nullptr)
        for (Layer& layer : *layers) {
            uint32_t* const layerPixels = layer.picture.pixels.data();
            ForEachPixel(count, [&](std::size_t i) { layerPixels[i] = (layerPixels[i] & 0x00FFFFFF) | alpha(i) << 24; });
        }
    return notes;
}

Notes ApplyToFrame(IVexlor& vexlor, const Effect& effect, const Values& values, int32_t width, int32_t height,
                   const uint32_t* source, uint32_t* result, FrameFormat format, std::vector<Layer>* layers) {
    return ApplyEffects(vexlor, {EffectRun{&effect, values}}, width, height, source, result, format, layers);
}

Notes ApplyToBytes(IVexlor& vexlor, const std::vector<EffectRun>& runs, const BytePixels& layout,
                   const uint8_t* source, uint8_t* result) {
    if (layout.channels != 3 && layout.channels != 4)
        throw PictureError("pixels of " + std::to_string(layout.channels) + " bytes; the effects take 3 or 4");
    CheckPictureSize(layout.width, layout.height);
    const auto apply = layout.channels == 3 ? (layout.blueFirst ? ApplyToBytesIn<3, 2> : ApplyToBytesIn<3, 0>)
                                            : (layout.blueFirst ? ApplyToBytesIn<4, 2> : ApplyToBytesIn<4, 0>);
    return apply(vexlor, runs, layout.width, layout.height, source, result);
}

Notes Apply(IVexlor& vexlor, const Effect& effect, const Values& values, Picture& picture,
            std::vector<Layer>* layers) {
    CheckPicture(picture);
    return ApplyToFrame(vexlor, effect, values, picture.width, picture.height, picture.pixels.data(),
                        picture.pixels.data(), FrameFormat::kRgb, layers);
}

}  // namespace vexlor::options
