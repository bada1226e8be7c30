// Measuring the maths functions against double precision: the error of one result in units in
// the last place, and the largest error over a run of inputs.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "language/Maths.h"

namespace vexlor::testing {

inline float FloatOfBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline uint32_t BitsOfFloat(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// |got - exact| in units of the spacing of floats at `exact` (2^-149 among the subnormals). An
// infinity counts as 2^128, one step past the largest float, so that overflowing early or late
// shows as an error; a NaN where the result is a number, or the other way round, is infinitely far.
inline double UlpError(float got, double exact) {
    if (std::isnan(exact) || std::isnan(got)) return std::isnan(exact) && std::isnan(got) ? 0.0 : INFINITY;
    const double magnitude = std::fabs(exact);
    int exponent = 0;
    std::frexp(std::min(magnitude, 0x1p128), &exponent);  // magnitude = f 2^exponent, f in [1/2, 1)
    const double ulp = std::ldexp(1.0, std::clamp(exponent - 24, -149, 104));
    const auto clip = [](double v) { return std::clamp(v, -0x1p128, 0x1p128); };
    return std::fabs(clip(got) - clip(exact)) / ulp;
}

struct OneArgument {
    const char* name;
    float (*function)(float);
    double (*reference)(double);
};

inline const OneArgument kOneArgumentFunctions[] = {
    {"Exp", maths::Exp, [](double x) { return std::exp(x); }},
    {"Log", maths::Log, [](double x) { return std::log(x); }},
    {"Sin", maths::Sin, [](double x) { return std::sin(x); }},
    {"Cos", maths::Cos, [](double x) { return std::cos(x); }},
};

// The largest error over the inputs with bit patterns first, first + stride, ... below `end`, and
// an FNV-1a hash of the results' bits, which pins them down.
struct Sweep {
    double maxUlp = 0;
    uint32_t worstInput = 0;
    uint64_t hash = 14695981039346656037ull;

    void Add(uint32_t inputBits, float got, double exact) {
        const double error = UlpError(got, exact);
        if (error > maxUlp || (error != error)) maxUlp = error, worstInput = inputBits;
        uint32_t bits = BitsOfFloat(got);
        if (got != got) bits = 0x7FC00000u;  // NaN payloads may differ between platforms
        for (int i = 0; i < 4; ++i) hash = (hash ^ ((bits >> (8 * i)) & 0xFF)) * 1099511628211ull;
    }
    void Merge(const Sweep& other) {
        if (other.maxUlp > maxUlp) maxUlp = other.maxUlp, worstInput = other.worstInput;
    }
    std::string Worst() const {
        char text[96];
        std::snprintf(text, sizeof text, "%.4f ulp at %a (0x%08X)", maxUlp, FloatOfBits(worstInput), worstInput);
        return text;
    }
};

inline Sweep SweepOneArgument(const OneArgument& f, uint64_t first, uint64_t end, uint64_t stride) {
    Sweep sweep;
    for (uint64_t bits = first; bits < end; bits += stride) {
        const float x = FloatOfBits(static_cast<uint32_t>(bits));
        sweep.Add(static_cast<uint32_t>(bits), f.function(x), f.reference(x));
    }
    return sweep;
}

// Atan2 on every pair of x and y from two runs of bit patterns: `count` patterns of each, spaced
// `stride` apart from `first`.
struct PatternRun {
    uint32_t first, stride, count;
};

inline Sweep SweepAtan2(PatternRun ys, PatternRun xs) {
    Sweep sweep;
    for (uint32_t i = 0; i < xs.count; ++i) {
        const float x = FloatOfBits(xs.first + i * xs.stride);
        for (uint32_t j = 0; j < ys.count; ++j) {
            const uint32_t yBits = ys.first + j * ys.stride;
            const float y = FloatOfBits(yBits);
            sweep.Add(yBits, maths::Atan2(y, x), std::atan2(double{y}, double{x}));
        }
    }
    return sweep;
}

}  // namespace vexlor::testing
