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

// One run of an effect on a frame, as the effect's code sees it.
struct Invocation {
    IVexlor& vexlor;
    FrameView frame;  // an RGB frame, or a YUV frame when `yuv`; byte 3 is 0
    const Values& values;
    bool yuv;
    Notes& notes;
    std::vector<Layer>* layers;  // null unless the host asked for layers

    // The frame as the methods take it, processed in place with the result copied back.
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
    // Its options; Effects() adds a "yuv" flag, last, where a method of the command takes YUV frames.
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
// Nothing is written to `result` before the picture and the values are checked; a failure after
// that leaves it undefined.
Notes ApplyToFrame(IVexlor& vexlor, const Effect& effect, const Values& values, int32_t width, int32_t height,
                   const uint32_t* source, uint32_t* result, FrameFormat format = FrameFormat::kRgb,
                   std::vector<Layer>* layers = nullptr);

// Whether the effect has the "yuv" flag of a YUV path.
bool HasYuvPath(const Effect& effect);

}  // namespace vexlor::options
