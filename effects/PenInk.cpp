// Pen and ink: the frame sharpened against a soft 13-tap blur and compressed into the tones
// 0..225 makes the ink layer; a colour dodge of the ink by a wide box blur of the inverted frame
// makes the wash. The result keeps the ink's hue and saturation and takes its lightness from the
// wash's luma through a black-level ramp. The effect works in RGB; a YUV frame is converted on the
// way in and out.
#include "effects/PenInk.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <utility>

#include "effects/Effects.h"
#include "kernels/BoxBlur.h"
#include "kernels/Hsl.h"
#include "kernels/Runs.h"
#include "language/Kernel.h"

namespace vexlor::effects {
namespace pen_ink {

InkKernel BuildInkKernel(double strength) {
    // Every step is rounded to single precision where the kernel's values are kept in it.
    auto single = [](double value) { return static_cast<double>(static_cast<float>(value)); };
    const double s = std::fabs(strength);
    const double s1 = single(s + 1), s2 = single(2 * s1);
    const double reach = single(std::ceil(single(s2 - 0.5)));
    const int n = std::max(1, TruncateToInt(2 * reach + 1));
    const int half = n / 2;
    const double root = single(std::sqrt(s1));
    auto falloff = [&](double t) { return single(std::exp(single(-single(std::sqrt(t)) / (2 * root)))); };
    const double step = static_cast<float>(0.02);

    std::vector<double> taps(n);
    for (int i = half + 1; i < n; ++i) {
        // The mean of 50 samples across the tap; samples past the kernel's reach count as 0.
        const double x0 = single((i - half) - 0.5);
        double sum = 0;
        for (int j = 1; j <= 50; ++j) {
            if (x0 + 0.02 * j <= s2) sum = single(sum + falloff(single(x0 + step * j)));
        }
        taps[i] = single(sum / 50);
    }
    for (int m = 0; m < half; ++m) taps[m] = taps[n - 1 - m];
    double centre = 0;
    for (int j = 0; j <= 50; ++j) centre = single(centre + falloff(single(step * j + 0.5)));
    taps[half] = single(centre / 51);

    double total = 0;
    for (const double tap : taps) total = single(total + tap);
    InkKernel kernel{std::vector<int32_t>(n), std::vector<float>(n)};
    for (int k = 0; k < n; ++k) {
        const double tap = single(taps[k] / total);
        kernel.weights[k] = TruncateToInt(tap * 65536);
        kernel.taps[k] = static_cast<float>(tap);
    }
    return kernel;
}

bool TapsInUnitRange(const InkKernel& kernel) {
    return std::all_of(kernel.taps.begin(), kernel.taps.end(), [](float tap) { return tap >= 0.0f && tap <= 1.0f; });
}

}  // namespace pen_ink

namespace {

constexpr double kInkStrength = 2.0;
// Sharpening gain 4.0 in 16.16: the ink is 5 x frame - 4 x blur.
constexpr int kSharpenAmount = 262144;
constexpr int kSharpenThreshold = 0;
constexpr int kWashRadius = 60;

// The ink kernel as kernel arguments: its 16.16 weights and its single-precision taps.
constexpr int kInkTapCapacity = 16;
struct InkTaps {
    ArgumentTable<int32_t, kInkTapCapacity> weights;
    ArgumentTable<float, kInkTapCapacity> taps;
    int count;
};

// The taps of the effect's kernel (strength 2.0), which its sums spell out one by one, so that
// their reads and products interleave.
constexpr int kInkTaps = 13;

template <class Add, std::size_t... K>
__device__ __forceinline__ void EveryTap(const Add& add, std::index_sequence<K...>) {
    (add(static_cast<int>(K)), ...);
}

// The kernels run under a linear launch, one thread per pixel, and are lane-generic
// (language/Lanes.h). Threads past the last pixel compute into the padding.

// The soft blur at `position` of a line of `length` pixels, pixel p at first + p * stride, bytes
// 0..2 (byte 3 of the ink is read by nothing, and is written as 0). A window that lies wholly in
// the line sums the taps' products with its bytes (InkProduct), unrenormalised; a window cut by an
// edge of the line (on either side, so lines shorter than the kernel are cut on both) weighs the
// pixels that exist and divides by the sum of their weights. An empty window, met only past the
// frame, gives 0. Lanes whose windows are cut weigh the taps outside them by 0, and a tap outside
// every lane's window is not read.
template <class Place, class First, class Position>
__device__ __forceinline__ auto InkBlur(const Texture<uchar4>& source, const InkTaps& kernel, const First& first,
                                        int stride, const Position& position, int length) {
    using Int = typename Place::Int;
    const int taps = kernel.count, half = taps / 2;
    const auto begin = Lanewise([half](int p) VEXLOR_INLINE_LAMBDA { return p < half ? half - p : 0; }, position);
    const auto end = Lanewise(
        [length, half, taps](int p) VEXLOR_INLINE_LAMBDA {
            return length - p + half < taps ? length - p + half : taps;
        },
        position);
    const auto whole = begin == 0 && end == taps;
    auto tap = [&](int k) VEXLOR_INLINE_LAMBDA { return tex1Dfetch(source, first + (position - half + k) * stride); };
    Int s0 = 0, s1 = 0, s2 = 0;
    auto add = [&](const auto& read, int k) VEXLOR_INLINE_LAMBDA {
        const auto p = read(k);
        const float scale = kernel.taps[k];
        s0 += pen_ink::InkProduct(p.x, scale), s1 += pen_ink::InkProduct(p.y, scale);
        s2 += pen_ink::InkProduct(p.z, scale);
    };
    auto sum = [&](auto read) VEXLOR_INLINE_LAMBDA {
        if (taps == kInkTaps) {
            EveryTap([&](int k) VEXLOR_INLINE_LAMBDA { add(read, k); }, std::make_index_sequence<kInkTaps>{});
        } else {
            for (int k = 0; k < taps; ++k) add(read, k);
        }
    };
    if (Any(whole)) {
        // Where the lanes' first taps are a run of pixels, each tap is the run `stride` further on;
        // when the last of them ends inside the view, every lane's read is the pixel that
        // tex1Dfetch gives (the indices agree modulo 2^32 and lie in [0, 2^31)).
        const auto window = first + (position - half) * stride;
        const int64_t lead = FirstLane(window);
        if (IsRun(window) && lead >= 0 &&
            lead + int64_t{taps - 1} * stride + kRunLength<Int> <= int64_t{Bound(source)}) {
            sum([&](int k) VEXLOR_INLINE_LAMBDA {
                return ReadRun(source, static_cast<int>(lead) + k * stride, window);
            });
        } else {
            sum(tap);
        }
    }
    const auto inside = Pack(s0 >> 16, s1 >> 16, s2 >> 16);
    if (!Any(!whole)) return inside;
    Int weight = 0, c0 = 0, c1 = 0, c2 = 0;
    for (int k = 0; k < taps; ++k) {
        const auto held = begin <= k && k < end;
        if (!Any(held)) continue;
        const auto p = tap(k);
        const Int w = Select(held, kernel.weights[k], 0);
        weight += w;
        c0 += w * p.x, c1 += w * p.y, c2 += w * p.z;
    }
    const auto cut = Pack(GuardedDivide(c0, weight), GuardedDivide(c1, weight), GuardedDivide(c2, weight));
    return Select(whole, inside, cut);
}

// Horizontal ink blur of the frame.
struct InkBlurRows {
    template <class Place>
    __device__ __forceinline__ void operator()(const Place& place, Texture<uchar4> frame, const InkTaps& kernel, int width,
                                               uint32_t* dst) const {
        const auto p = place.PixelOfFrame(width);
        place.Store(dst, p.i, InkBlur<Place>(frame, kernel, p.y * width, 1, p.x, width), true);
    }
};

// Vertical ink blur of the horizontal pass, then the frame sharpened against the blur and each
// colour compressed into the ink's tones: the ink layer. And the inverted frame (byte 3 passes
// through), which the wash blurs.
struct SharpenedInk {
    template <class Place>
    __device__ __forceinline__ void operator()(const Place& place, Texture<uchar4> frame, Texture<uchar4> rowBlur,
                                               const InkTaps& kernel, int width, int height, uint32_t* dst,
                                               uint32_t* inverse) const {
        const auto p = place.PixelOfFrame(width);
        const auto blurred = Unpack(InkBlur<Place>(rowBlur, kernel, p.x, width, p.y, height));
        const auto source = tex1Dfetch(frame, p.i);
        auto toned = [](int s, int b) VEXLOR_INLINE_LAMBDA {
            int d = s - b;
            if (kSharpenThreshold > (d < 0 ? -2 * d : 2 * d)) d = 0;
            return pen_ink::InkTone(ClampToByte(s + ((d * kSharpenAmount) >> 16)));
        };
        place.Store(dst, p.i,
                    Pack(Lanewise(toned, source.x, blurred.x), Lanewise(toned, source.y, blurred.y),
                         Lanewise(toned, source.z, blurred.z)),
                    true);
        place.Store(inverse, p.i, Pack(255 - source.x, 255 - source.y, 255 - source.z, source.w), true);
    }
};

// The wash, the ink dodged by the toned wide blur of the inverted frame; and the result, the ink's
// hue and saturation with the lightness of the wash's luma on the black-level ramp.
struct WashAndLightness {
    template <class Place>
    __device__ __forceinline__ void operator()(const Place& place, Texture<uchar4> blurredInverse,
                                               Texture<uchar4> ink, int black, uint32_t* wash,
                                               uint32_t* dst) const {
        const auto i = As<int>(place.PixelIndex());
        const auto blurred = tex1Dfetch(blurredInverse, i);
        const auto layer = tex1Dfetch(ink, i);
        // The toned blur is at most the darkest ink, 225, so the dodge always divides.
        auto dodge = [](int blur, int k) VEXLOR_INLINE_LAMBDA {
            return ClampToByte(pen_ink::DodgeQuotient(k, 255 - pen_ink::InkTone(blur)));
        };
        const auto blue = Lanewise(dodge, blurred.x, layer.x), green = Lanewise(dodge, blurred.y, layer.y),
                   red = Lanewise(dodge, blurred.z, layer.z);
        place.Store(wash, i, Pack(blue, green, red), true);
        auto lightness = [black](int b, int g, int r) VEXLOR_INLINE_LAMBDA {
            return pen_ink::RampTone(black, Luma(b, g, r) & 0xFF);
        };
        const auto tone = Lanewise(lightness, blue, green, red);
        auto recolour = [](int b, int g, int r, int level) VEXLOR_INLINE_LAMBDA {
            const Hsl hsl = RgbToHsl(b, g, r);
            const uchar4 rgb = HslToRgb(hsl.hue >> 8, hsl.saturation >> 8, level);
            return Pack(rgb.x, rgb.y, rgb.z);
        };
        place.Store(dst, i, Lanewise(recolour, layer.x, layer.y, layer.z, tone), true);
    }
};

}  // namespace

bool PenInk(EffectCall& call, const PenInkParams& p) {
    const LaunchShape launch = call.LinearLaunch();
    // The frame textures cover the launch's whole blocks: the ink blur of the threads past the
    // last pixel reads the rest of the last block (cleared in a host frame).
    const std::size_t launchPixels = std::size_t{launch.grid.x} * kBlockThreads;
    const int black = TruncateToInt(double{p.fBlackLevel} * 128.0) & 0xFF;
    device::DeviceBuffer ink, wide;
    if (!ink.Allocate(launchPixels * 4) || !wide.Allocate(launchPixels * 4)) return false;
    const pen_ink::InkKernel kernel = pen_ink::BuildInkKernel(kInkStrength);
    if (!pen_ink::TapsInUnitRange(kernel)) return false;
    InkTaps taps{};
    if (!FillArgumentTable(taps.weights, kernel.weights.data(), kernel.weights.size()) ||
        !FillArgumentTable(taps.taps, kernel.taps.data(), kernel.taps.size()))
        return false;
    taps.count = static_cast<int>(kernel.weights.size());
    auto pixels = [launchPixels](const uint32_t* frame) { return View<uchar4>(frame, launchPixels); };
    const int width = call.width(), height = call.height();
    // The row blur, and then the wide blur's row pass, go to the result's buffer, and the wash is
    // written over the working frame, so a caller's RGB device frame ends up holding the wash.
    const FrameBuffer frame = call.Input(), result = call.Spare();
    uint32_t* const layer = ink.as<uint32_t>();
    uint32_t* const inverse = wide.as<uint32_t>();

    // The ink layer, and the inverted frame. Lines shorter than the kernel are blurred too, with
    // the kernel cut to them.
    device::LaunchLanes<InkBlurRows>(launch, pixels(frame), taps, width, result);
    device::LaunchLanes<SharpenedInk>(launch, pixels(frame), pixels(result), taps, width, height, layer, inverse);

    // The wash: the ink dodged by a wide blur of the inverted frame.
    BoxBlur(pixels(inverse), width, height, result, inverse, kWashRadius);
    device::LaunchLanes<WashAndLightness>(launch, pixels(inverse), pixels(layer), black, frame, result);
    return call.Finish(result);
}

}  // namespace vexlor::effects
