// bloom: bright parts of the picture glow along light streaks.
#include "interface/Methods.h"
#include "options/EffectList.h"
#include "options/Tables.h"

namespace vexlor::options {

// No yuv flag: bloom treats the bytes of any frame alike.
Effect commands::bloom() {
    return {"bloom",
            "bright parts of the picture glow along light streaks",
            {Integer("streaks", "4", 1, 64, "number of streaks"),
             Integer("taps", "16", 1, 255, "taps per streak"),
             Size("length", "0.111", 0, kMaxSide, 2, "length of a streak"),
             Number("angle", "DEGREES", "45", -360, 360, "direction of the first streak; the others are evenly spread"),
             Number("strength", "S", "1", 0, 10, "weight of the streaks")},
            "--streaks 6 --length 0.2",
            [](const Invocation& run) {
                const auto count = static_cast<int32_t>(run.values.Integer("streaks"));
                const auto taps = static_cast<int32_t>(run.values.Integer("taps"));
                const Streaks streaks = MakeStreaks(count, taps, run.Pixels("length"), run.values.Number("angle"),
                                                    run.values.Number("strength"));
                // Offsets are in pixels of this picture: the reference width is its own.
                const BloomParams params{static_cast<uint32_t>(run.frame.width), streaks.taps.data(),
                                         streaks.weights.data(), static_cast<uint8_t>(taps),
                                         static_cast<uint16_t>(count)};
                run.Check(methods::Bloom(run.vexlor, run.Frame(), params), "Bloom");
            }};
}

}  // namespace vexlor::options
