// The effects as a host offers them: each with its options (options/Options.h), the limits of the
// pictures it takes, and the code that turns the values into the method's parameters and tables
// and calls the method through the interface (interface/Methods.h). A host supplies the effect
// object and the picture; this layer reads no file and no command line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "call/FrameArguments.h"
#include "options/Options.h"
#include "vexlor/Vexlor.h"

namespace vexlor::options {

// A picture as the library's RGB frame: packed pixels with bytes blue, green, red, and alpha in
// byte 3, which the effects do not see and which comes back as it was.
struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
};

// A picture an effect gives beside its result (the layers of pencil sketch 2).
struct Layer {
    std::string name;
    Picture picture;
};

// Pixels that an effect works on in place, held by the host: an RGB frame, or a YUV frame.
struct FrameView {
    int32_t width = 0;
    int32_t height = 0;
    uint32_t* pixels = nullptr;
    std::size_t size() const { return std::size_t(width) * std::size_t(height); }
};

// The format of the frames a host hands over.
enum class FrameFormat { kRgb, kYuv };

// The resampling effects hold positions as 16.16 fixed point in 32 bits.
inline constexpr int64_t kMaxSide = 32767;

// The most pixels the library takes: its buffers, of whole blocks of 256 pixels with one to spare,
// are sized in signed 32-bit bytes.
int64_t LibraryMaxPixels();

// Throws PictureError, naming the limit, for a picture larger than the effects take.
void CheckPictureSize(int64_t width, int64_t height);

// Throws PictureError for a picture larger than the effects take, or whose pixels do not match
// its size.
void CheckPicture(const Picture& picture);

// One run of an effect on a frame, as the effect's code sees it.
struct Invocation {
    IVexlor& vexlor;
    FrameView frame;  // an RGB frame, or a YUV frame when `yuv`; byte 3 is 0
    const Values& values;
    bool yuv;
    Notes& notes;
    std::vector<Layer>* layers;  // null unless the host asked for layers
    // Between the steps of a chain the frame may stay on the device: not null, the input is this
    // device frame (the last step's result), not `frame`'s pixels.
    uint32_t* deviceInput = nullptr;
    // Not null: the result stays on the device, its address stored here, and `frame`'s pixels are
    // left as they were.
    uint32_t** deviceResult = nullptr;

    // The frame as the methods take it: processed in place with the result copied back, or from
    // and to the device as the two above say.
    FrameArguments Frame() const;
    int32_t ShorterSide() const { return frame.width < frame.height ? frame.width : frame.height; }
    // A size option in whole pixels of this frame.
    int32_t Pixels(const char* name) const;
    // Throws PictureError when a method reports failure.
    void Check(HRESULT result, const char* method) const;
};

struct Effect {
    const char* name;
    const char* summary;
    // Its options; Effects() adds a "yuv" flag where a method of the command takes YUV frames, and
    // "mix", last.
    std::vector<Option> options;
    const char* example;          // options for the help's example line
    void (*apply)(const Invocation& run);
    // Throws OptionError for values that cannot go together, whatever the picture.
    void (*validate)(const Values& values) = nullptr;
    std::vector<const char*> layers = {};  // the names of the layers it gives, if any
};

// Every effect, by name.
const std::vector<Effect>& Effects();
const Effect* FindEffect(std::string_view name);

// The option every effect takes, "mix": how much of the result is blended over the input, 0..1.
Option MixOption();

// The mix of each of bytes 0 to 2 of an input pixel and the pixel the method gave for it, with
// the result's weight in 256ths: (result w + input (256 - w) + 128) / 256, rounded down. Weight 0
// gives the input and 256 the result, each exactly; byte 3 comes out 0. Bytes 0 and 2 go through
// at once, each in 16 bits of its own, which the sum (at most 255 x 256 + 128) fits.
inline uint32_t MixPixel(uint32_t input, uint32_t result, uint32_t weight) {
    const uint32_t outer = ((result & 0xFF00FF) * weight + (input & 0xFF00FF) * (256 - weight) + 0x800080) >> 8;
    const uint32_t middle = ((result & 0xFF00) * weight + (input & 0xFF00) * (256 - weight) + 0x8000) >> 8;
    return (outer & 0xFF00FF) | (middle & 0xFF00);
}
// The result's weight for `mix`: round(mix x 256).
uint32_t MixWeight(double mix);

// Applies the effect to the picture in place: the picture goes to the method as an RGB frame, or
// as a YUV frame when the values set "yuv", and its alpha is kept. Fills `layers` when it is not
// null and the effect has them. Returns what values were brought within limits. Throws
// PictureError when the picture or a value does not fit, or the method fails, and OptionError for
// values that cannot go together.
Notes Apply(IVexlor& vexlor, const Effect& effect, const Values& values, Picture& picture,
            std::vector<Layer>* layers = nullptr);

// Applies the effect to a frame of `width` x `height` pixels from `source` into `result`, which
// may be the same pixels. An RGB frame goes to the method as Apply sends a picture; a YUV frame
// (bytes V, U, Y) goes to the method's YUV path as it is and comes back as a YUV frame, and is an
// OptionError for an effect without one. Byte 3 of every pixel is carried from source to result.
// With "mix" below 1 each pixel of the result is MixPixel of the source's and the method's, in
// the frame's own format (YUV bytes for a YUV frame); at 0 the method is not called.
// Nothing is written to `result` before the picture and the values are checked; a failure after
// that leaves it undefined.
Notes ApplyToFrame(IVexlor& vexlor, const Effect& effect, const Values& values, int32_t width, int32_t height,
                   const uint32_t* source, uint32_t* result, FrameFormat format = FrameFormat::kRgb,
                   std::vector<Layer>* layers = nullptr);

// An effect with its values, one of those that ApplyEffects applies in turn.
struct EffectRun {
    const Effect* effect;
    Values values;
};

// Applies the effects one after the other, each to the result of the one before, as ApplyToFrame
// applies one: the frame's alpha is set aside once and comes back at the end, each effect's mix
// blends its result over its own input. No effects copy the source.
Notes ApplyEffects(IVexlor& vexlor, const std::vector<EffectRun>& runs, int32_t width, int32_t height,
                   const uint32_t* source, uint32_t* result, FrameFormat format = FrameFormat::kRgb,
                   std::vector<Layer>* layers = nullptr);

// ApplyEffects in parts, for a host that runs them on threads of its own, as a video pipeline
// does: SetAlphaAside moves bytes 3 of the pixels into `alpha` and clears them, ApplyEffectsInPlace
// applies the effects to such a frame in place, and PutAlphaBack gives the pixels their alpha
// again, whatever the effects left in bytes 3. The three in turn give what ApplyEffects gives.
void SetAlphaAside(uint32_t* pixels, std::size_t count, std::vector<uint8_t>& alpha);
Notes ApplyEffectsInPlace(IVexlor& vexlor, const std::vector<EffectRun>& runs, int32_t width, int32_t height,
                          uint32_t* frame, FrameFormat format = FrameFormat::kRgb);
void PutAlphaBack(uint32_t* pixels, std::size_t count, const std::vector<uint8_t>& alpha);

// Pixels as hosts hold them outside frames (NumPy's arrays, decoded pictures): rows of 3 or 4
// bytes a pixel, red, green, blue (or blue first), and with 4 bytes alpha last.
struct BytePixels {
    int32_t width = 0;
    int32_t height = 0;
    int channels = 4;
    bool blueFirst = false;
};

// Applies the effects in turn to `source`, laid out as `layout` says, into `result`, laid out alike
// (the same bytes, or none of them), as ApplyEffects applies them to a frame: alpha is carried from
// source to result. Throws as ApplyEffects does; nothing is written to `result` before the picture
// and the values are checked.
Notes ApplyToBytes(IVexlor& vexlor, const std::vector<EffectRun>& runs, const BytePixels& layout,
                   const uint8_t* source, uint8_t* result);

// Whether the effect has the "yuv" flag of a YUV path.
bool HasYuvPath(const Effect& effect);

}  // namespace vexlor::options
