// Chains of effects, written as video tools write their filter chains:
//
//     glow=radius=0.02:strength=1:enable='between(t,2,5)',kaleidoscope=segments=6
//
// Effects are separated by commas; an effect's options follow its name after '=', separated by
// colons, each `key=value`, or a bare value for the options in their declared order. Inside '...'
// commas, colons, equals signs and spaces are plain text, and a backslash makes the next
// character plain: one level of quoting, so `radius='0:0.01 5:0.05'` needs no second escape.
// Beside its options every effect takes `enable`, the time range it applies to (frames outside
// pass through unchanged), and a numeric option takes keyframes, `TIME:VALUE` pairs separated by
// spaces, interpolated linearly and held before the first and after the last.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "options/Effect.h"

namespace vexlor::options {

// The options every effect of a chain takes beside its own: `enable`.
const std::vector<Option>& StepOptions();

// A closed range of seconds: "2-5", or "between(t,2,5)".
struct TimeRange {
    double start = 0, end = 0;
    bool Contains(double time) const { return time >= start && time <= end; }
};
// Throws OptionError naming --enable.
TimeRange ParseTimeRange(std::string_view text);

// One effect of a chain: its values, its time range and its keyframed options.
class Step {
public:
    explicit Step(const Effect& effect);

    // Sets one of the effect's options or `enable` from its text; a numeric option's text with a
    // ':' is keyframes. A flag also takes 1 and 0. Throws OptionError.
    void Set(std::string_view name, std::string_view text);
    // Throws OptionError for values that cannot go together at some time (dreamy's edges out of
    // order); linear keyframes need checking only at the times they name.
    void Check() const;

    const Effect& effect() const { return *effect_; }
    bool Enabled(double time) const { return !enable_ || enable_->Contains(time); }
    // The values at `time`: a keyframed option takes its interpolated value.
    Values At(double time) const;
    // The values before any keyframe: what holds at time 0 and for flags and words at every time.
    const Values& values() const { return values_; }

private:
    struct Keyframes {
        const Option* option;
        bool pixels;                                   // the values are pixels, not fractions
        std::vector<std::pair<double, double>> points;  // (seconds, value), in increasing time
    };
    Keyframes ParseKeyframes(const Option& option, std::string_view text) const;
    // The value at `time`, as an option's text.
    static std::string TextAt(const Keyframes& keyframes, double time);

    const Effect* effect_;
    Values values_;
    std::optional<TimeRange> enable_;
    std::vector<Keyframes> keyframes_;
};

using Chain = std::vector<Step>;

// Parses a chain; throws OptionError with the reason and, for an option, the effect it belongs to.
Chain ParseChain(std::string_view text);

// The steps that the time lies in the range of, with their values at that time.
std::vector<EffectRun> RunsAt(const Chain& chain, double time);

// Applies the steps in turn to a frame of the given time in seconds, from `source` into `result`
// (which may be the same pixels), as ApplyToFrame applies one. A step whose range leaves out the
// time passes the frame through unchanged. Layers are filled by the steps that give them.
Notes ApplyChain(IVexlor& vexlor, const Chain& chain, double time, int32_t width, int32_t height,
                 const uint32_t* source, uint32_t* result, FrameFormat format = FrameFormat::kRgb,
                 std::vector<Layer>* layers = nullptr);
Notes Apply(IVexlor& vexlor, const Chain& chain, Picture& picture, double time = 0,
            std::vector<Layer>* layers = nullptr);

// Whether every step runs its YUV path, so that the frames can go to it as YUV frames.
bool AllYuv(const Chain& chain);

}  // namespace vexlor::options
