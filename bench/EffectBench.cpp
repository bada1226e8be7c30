// Every method through the interface, on a noise frame from the host with the result copied back:
// each method of the table in its ordinary call (fuzz/Calls.h), Effect/<Method>/ordinary, and
// cases of larger work, one line a case with its parameters named. Arg: workers (0: all of them).
#include <cmath>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "fuzz/Calls.h"
#include "interface/Methods.h"
#include "interface/Vexlor.h"

namespace vexlor::bench {
namespace {

// The captures below fill this by position as frame size, bRGB and padding, so the order of the
// fields matters: {kHd, 1, 8} is a full-HD RGB frame padded for radius 8. The default of -1 means
// no padding, which leaves 0 usable as a radius.
struct FrameOptions {
    FrameSize size = kHd;
    uint8_t bRGB = 1;
    // The blur radius of a padded frame (the Gaussian blur's), which the method reads instead.
    int paddedBy = -1;
};

// Calls alternate between parameters `even` and `odd`, which may be the same.
template <class Params>
void Alternating(benchmark::State& state, HRESULT (*method)(IVexlor&, const FrameArguments&, const Params&),
                 Params even, Params odd, FrameOptions options) {
    // Declared first so that it is destroyed last: the full set of workers returns after the
    // Vexlor instance and the buffers are gone.
    const WorkerScope workers(state, 0);
    const FrameSize size = options.size;
    // Only the noise frame takes the padded sides; the method is still told the unpadded width and
    // height. The padding must therefore agree with the radius in the parameters, or the rows
    // would not lie where the method looks for them.
    const FrameSize input = options.paddedBy < 0 ? size
                                                  : FrameSize{int(frame::PaddedSide(size.width, options.paddedBy)),
                                                              int(frame::PaddedSide(size.height, options.paddedBy))};
    const std::vector<uint32_t> frame = NoiseFrame(input);
    std::vector<uint32_t> out(frame.size());
    // One instance serves the whole run, so whatever it keeps from a call is there for the next
    // one. Its construction stays outside the timed loop.
    Vexlor vexlor;
    uint32_t* result = nullptr;
    const FrameArguments arguments{size.width, size.height, frame.data(), out.data(), options.bRGB, nullptr, &result, 1};
    // The first call takes `even` and the flag flips after each, so calls 1, 3 and 5 use `even`
    // and calls 2, 4 and 6 use `odd`.
    bool isOdd = false;
    for (auto _ : state) {
        // Anything but S_OK, other success codes included, turns the run into a reported error
        // instead of a time.
        if (method(vexlor, arguments, isOdd ? odd : even) != S_OK) state.SkipWithError("the method failed");
        isOdd = !isOdd;
    }
    // Counts the frame's own size and not the padded one, so the margin of a padded frame is left
    // out of the bytes: a full-HD call counts 1920 x 1080 x 4 = 8294400.
    CountFrames(state, size);
}

// Passes one parameter set as both `even` and `odd`, so from the second call on a method sees the
// parameters it has just had. Params is deduced from the method and from the argument, and the two
// must agree.
template <class Params>
void Effect(benchmark::State& state, HRESULT (*method)(IVexlor&, const FrameArguments&, const Params&),
            Params params, FrameOptions options) {
    Alternating(state, method, params, params, options);
}

// With parameters that change from call to call, so that nothing a call keeps for the next applies:
// what a first call costs.
template <class Params>
void EffectChanging(benchmark::State& state, HRESULT (*method)(IVexlor&, const FrameArguments&, const Params&),
                    Params even, Params odd, FrameOptions options) {
    // The two sets must differ in something the method's kept data depends on. They come round
    // again every second call, so this defeats what is kept for the previous call, not a store
    // that holds both sets.
    Alternating(state, method, even, odd, options);
}

// Gives a case two runs, one with all the workers and one with a single worker. Real time is used
// because the CPU time of the calling thread would miss work done on other threads.
void AllAndOneWorker(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgName("workers")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}

// The ordinary call of `slot` on a 1920 x 1080 frame.
void Ordinary(benchmark::State& state, Slot slot) {
    const WorkerScope workers(state, 0);
    const calls::Call call = calls::OrdinaryCall(slot, kHd.width, kHd.height);
    // The output is sized by the call, as its pixel count need not be the frame's. The grey and
    // edge buffers hold one entry a pixel, 2073600 each.
    std::vector<uint32_t> out(std::size_t(calls::OutputPixels(call))), gray(std::size_t(kHd.width) * kHd.height);
    std::vector<uint8_t> edge(gray.size());
    uint32_t* result = nullptr;
    // Holds raw pointers into the vectors above and into `call`, so none of them may be resized or
    // destroyed before the loop ends.
    const calls::Buffers buffers{call.frame.data(), out.data(), nullptr, &result, edge.data(), gray.data(),
                                 calls::TablesOf(call)};
    Vexlor vexlor;
    for (auto _ : state) {
        if (calls::Invoke(vexlor, call, buffers) != S_OK) state.SkipWithError("the method failed");
    }
    CountFrames(state, kHd);
}

// The flag exists for its initialiser, which registers the cases before main runs, as the
// BENCHMARK macros do. Walking the slots by number gives a newly added slot its case without a
// change here.
const bool kOrdinaryRegistered = [] {
    for (int s = 0; s < kSlotCount; ++s) {
        const Slot slot = static_cast<Slot>(s);
        const std::string name = std::string("Effect/") + Traits(slot).name + "/ordinary";
        // The slot is bound to the function as an extra argument, so state.range(0) remains the
        // worker count that Ordinary hands to WorkerScope.
        benchmark::RegisterBenchmark(name.c_str(), Ordinary, slot)->Apply(AllAndOneWorker);
    }
    return true;
}();

// The empty braces take the defaults: full HD, bRGB 1, no padding. A YUV case gets the same noise
// bits as an RGB one; only the flag passed to the method differs.
constexpr FrameOptions kRgb{}, kYuv{kHd, 0}, kUhdRgb{kUhd, 1};

// The tables that the methods read, built once.
struct Tables {
    std::vector<int32_t> gaussianMask, gaussianColumns, gaussianRows;
    std::vector<int32_t> wideMask, wideColumns, wideRows;  // radius 32
    std::vector<int32_t> zoomScale, zoomOffset;  // a zoom about the frame's centre, 16 samples
    std::vector<int32_t> rays;
    std::vector<int32_t> streakTaps;  // 4 streaks of 16 taps
    std::vector<float> streakWeights;
    std::vector<uint8_t> strokes;
    std::vector<uint8_t> edge;
    std::vector<uint32_t> gray;

    Tables() {
        // A 4096-scaled mask of sigma radius / 3, each column and row of frames up to UHD divided by
        // the mask's sum.
        auto gaussian = [](int radius, std::vector<int32_t>& mask, std::vector<int32_t>& columns,
                           std::vector<int32_t>& rows) {
            // Sums the rounded entries, not the exact Gaussian, so that dividing by it normalises
            // the mask as it is really stored.
            int32_t sum = 0;
            for (int k = -radius; k <= radius; ++k) {
                // With sigma = radius / 3 the divisor 2 sigma² is 2 radius² / 9. The centre gives
                // 4096, and either end gives 4096 * exp(-4.5) = 45.502, rounded to 46.
                mask.push_back(int32_t(std::lround(4096 * std::exp(-k * k / (2.0 * radius * radius / 9)))));
                sum += mask.back();
            }
            // The same sum is stored for each position, with no separate value near the borders.
            // At 3840 and 2160 entries the tables also cover the smaller frames.
            columns.assign(kUhd.width, sum), rows.assign(kUhd.height, sum);
        };
        // Yields 2 * 8 + 1 = 17 mask entries, and the next call 65. The radius here must match the
        // one in the parameter set that points at the mask.
        gaussian(8, gaussianMask, gaussianColumns, gaussianRows);
        gaussian(32, wideMask, wideColumns, wideRows);
        for (int k = 0; k < 16; ++k) {
            // A 16.16 fixed-point scale that shrinks with each sample, from 65536 at k = 0 to
            // 64527 at k = 15. Here 960 is half the full-HD width, so the table suits that frame
            // size alone.
            zoomScale.push_back(int32_t(65536.0 * 960 / (960 + k)));
            // Integer division drops the fraction: k = 1 gives 0, k = 2 gives 1 and k = 15 gives
            // 8. The 540 is half the full-HD height.
            zoomOffset.push_back(k * 540 / 960);
        }
        // Falls in even steps from 65536 to 65536 - 63 * 400 = 40336, so the entries stay
        // positive.
        for (int k = 0; k < 64; ++k) rays.push_back(65536 - k * 400);
        for (int l = 0; l < 4; ++l) {
            const double angle = 6.283185307179586 * l / 4;
            // Starts at 1 so that no tap falls on the pixel itself. Each tap is stored as an x, y
            // pair, one streak after another: streak 0 ends at (32, 0), and tap 3 of streak 1 is
            // (0, 6).
            for (int k = 1; k <= 16; ++k) {
                streakTaps.push_back(int32_t(std::lround(std::cos(angle) * 2 * k)));
                streakTaps.push_back(int32_t(std::lround(std::sin(angle) * 2 * k)));
            }
        }
        // Falls from 1 to 1/16 in steps of 1/16, values a float holds exactly.
        for (int k = 0; k < 16; ++k) streakWeights.push_back(float(16 - k) / 16);
        // As large as the UHD frames take; a smaller frame reads the first entries.
        strokes.resize(std::size_t(2) * (kUhd.width + kUhd.height) - 2);
        // A multiplicative scatter in place of a random generator, so the table is the same in
        // each run. The cast keeps the low eight bits of the shifted product; with a 64-bit
        // size_t, k = 1 gives 9 and k = 2 gives 19.
        for (std::size_t k = 0; k < strokes.size(); ++k) strokes[k] = uint8_t(k * 2654435761u >> 28);
        edge.resize(std::size_t(kUhd.width) * kUhd.height), gray.resize(edge.size());
    }
};
// Must stay above the parameter sets below: objects of one source file are initialised in order of
// definition, and those sets copy data() pointers out of this one. Its vectors must not grow
// afterwards, or the pointers would dangle.
Tables tables;

const Region kEllipse{.nTopBound = 200, .nBottomBound = 880, .nRightBound = 1600, .nLeftBound = 320,
                      .nRegionShape = 1, .fGradient = 0.5f, .bInverse = 0};
// The bounds are pixels and do not scale with the frame: 1280 x 680 covers about 42% of a full-HD
// frame but only about 10% of a UHD one. The HD and UHD times of a region case therefore differ in
// more than pixel count.
const Region kBox{.nTopBound = 200, .nBottomBound = 880, .nRightBound = 1600, .nLeftBound = 320,
                  .nRegionShape = 0, .fGradient = 0.5f, .bInverse = 0};

const GaussianBlurParams kGaussian{.radius = 8, .pGaussianMask = tables.gaussianMask.data(),
                                   .pMaskSumWidth = tables.gaussianColumns.data(),
                                   .pMaskSumHeight = tables.gaussianRows.data()};
const GaussianBlurParams kWideGaussian{.radius = 32, .pGaussianMask = tables.wideMask.data(),
                                       .pMaskSumWidth = tables.wideColumns.data(),
                                       .pMaskSumHeight = tables.wideRows.data()};
// Both axes share one scale table, and nTableLength must equal the 16 entries the Tables
// constructor pushes.
const RadialBlurParams kZoom{.degree = 16, .pScaleTableX = tables.zoomScale.data(),
                             .pScaleTableY = tables.zoomScale.data(), .pOffsetTableY = tables.zoomOffset.data(),
                             .nTableLength = 16};
// Builds the set for a given degree over the shared table of 64 entries, which is also the largest
// degree asked for below.
auto Rays(int degree) {
    return LightRayParams{.degree = degree, .fCenterX = 0.6f, .fCenterY = 0.3f, .pRayTableX = tables.rays.data(),
                          .pRayTableY = tables.rays.data()};
}
// The counts must agree with the Tables constructor: 4 streaks of 16 taps make 64 pairs, or 128
// integers.
const BloomParams kStreaks{.nReferenceWidth = 1920, .pKernelPos = tables.streakTaps.data(),
                           .pWeight = tables.streakWeights.data(), .kernelNumber = 16, .lightNumber = 4};
// Chroma of 128 is neutral, so the colour replaced here has no hue of its own, and it is the
// target that lies away from grey. The next two sets start from a strong chroma instead, at -38
// and +112 from neutral.
const ReplaceColorParams kGrayToRed{.nOriY = 120, .nOriCb = 128, .nOriCr = 128, .nRepY = 0, .nRepCb = 90,
                                    .nRepCr = 240, .nAngleTolerance = 30};
const ReplaceColorParams kRedToGray{.nOriY = 120, .nOriCb = 90, .nOriCr = 240, .nRepY = 0, .nRepCb = 128,
                                    .nRepCr = 128, .nAngleTolerance = 30};
const ReplaceColorParams kRedToGreen{.nOriY = 120, .nOriCb = 90, .nOriCr = 240, .nRepY = 0, .nRepCb = 170,
                                     .nRepCr = 60, .nAngleTolerance = 30};
const FishEyeParams kLens{.curvature = 0.01f, .fRadiusRatio = 0.9f, .CenterX = 900, .CenterY = 500};
// Differs from kLens by one pixel of CenterX, so the two do nearly the same work and the changing
// case measures the loss of reuse, not a different picture.
const FishEyeParams kMovedLens{.curvature = 0.01f, .fRadiusRatio = 0.9f, .CenterX = 901, .CenterY = 500};
const KaleidoscopeParams kWedges{.angle2 = 0.4f, .segmentNum = 6, .xOffset = 700, .yOffset = 400};
const KaleidoscopeParams kTurnedWedges{.angle2 = 0.41f, .segmentNum = 6, .xOffset = 700, .yOffset = 400};
auto Sketch(uint8_t bColor) {
    return PencilSketchParams{.blurRadius = 8, .nEdgeDegree = 60, .nEdgeIntensity = 64, .bColor = bColor,
                              .pbyRandomTable = tables.strokes.data()};
}
// The edge and grey buffers belong to `tables` and are sized for UHD, so the full-HD and UHD cases
// can share this set.
const PencilSketch2Params kSketch2{.nEdgeDegree = 20, .nEdgeIntensity = 255, .pbyDstEdge = tables.edge.data(),
                                   .pDstGray = tables.gray.data()};
auto Painting(int32_t radius) {
    return ColorPaintingParams{.blurRadius1 = radius, .blurRadius2 = radius, .blurRadius3 = radius,
                               .blurRadiusColor = radius, .nContrast1 = 40, .nContrast2 = 20, .adjustLevel = 30};
}

// clang-format off
BENCHMARK_CAPTURE(Effect, GaussianBlur/radius:8, methods::GaussianBlur, kGaussian, {kHd, 1, 8})->Apply(AllAndOneWorker);
// Reuses the tables of the full-HD case, whose column and row sums are longer than a 640 x 360
// frame needs.
BENCHMARK_CAPTURE(Effect, GaussianBlur/radius:8/nhd, methods::GaussianBlur, kGaussian, {kNhd, 1, 8})->Apply(AllAndOneWorker);
// The last number is the padding and must be 32, the radius in kWideGaussian.
BENCHMARK_CAPTURE(Effect, GaussianBlur/radius:32, methods::GaussianBlur, kWideGaussian, {kHd, 1, 32})->Apply(AllAndOneWorker);
BENCHMARK_CAPTURE(Effect, GaussianBlur/radius:8/uhd, methods::GaussianBlur, kGaussian, {kUhd, 1, 8})->Apply(AllAndOneWorker);
BENCHMARK_CAPTURE(Effect, RadialBlur/samples:16, methods::RadialBlur, kZoom, kRgb)->Apply(AllAndOneWorker);
BENCHMARK_CAPTURE(Effect, LightRay/degree:16, methods::LightRay, Rays(16), kRgb)->Apply(AllAndOneWorker);
BENCHMARK_CAPTURE(Effect, LightRay/degree:64, methods::LightRay, Rays(64), kRgb)->Apply(AllAndOneWorker);
BENCHMARK_CAPTURE(Effect, LightRay/degree:64/uhd, methods::LightRay, Rays(64), kUhdRgb)->Apply(AllAndOneWorker);
BENCHMARK_CAPTURE(Effect, PenInk, methods::PenInk, PenInkParams{.fBlackLevel = 0.5f}, kRgb)->Apply(AllAndOneWorker);
BENCHMARK_CAPTURE(Effect, PenInk/yuv, methods::PenInk, PenInkParams{.fBlackLevel = 0.5f}, kYuv)->Apply(AllAndOneWorker);
BENCHMARK_CAPTURE(Effect, Kaleidoscope, methods::Kaleidoscope,
                  KaleidoscopeParams{.angle2 = 0.4f, .segmentNum = 6, .xOffset = 700, .yOffset = 400}, kRgb)->Apply(AllAndOneWorker);
BENCHMARK_CAPTURE(Effect, Kaleidoscope/yuv, methods::Kaleidoscope,
                  KaleidoscopeParams{.angle2 = 0.4f, .segmentNum = 6, .xOffset = 700, .yOffset = 400}, kYuv)->Apply(AllAndOneWorker);
BENCHMARK_CAPTURE(Effect, Abstractionism/radius:8, methods::Abstractionism,
                  AbstractionismParams{.fParamScale = 1.0f, .blurRadius = 8, .quantization = 32}, kRgb)->Apply(AllAndOneWorker);
// Eight times the radius of the case above with all else equal, so the gap between the two times
// is the cost of the radius.
BENCHMARK_CAPTURE(Effect, Abstractionism/radius:64, methods::Abstractionism,
                  AbstractionismParams{.fParamScale = 1.0f, .blurRadius = 64, .quantization = 32}, kRgb)->Apply(AllAndOneWorker);
BENCHMARK_CAPTURE(Effect, ColorEdge/radius:8, methods::ColorEdge, ColorEdgeParams{.blurRadius = 8}, kRgb)->Apply(AllAndOneWorker);
BENCHMARK_CAPTURE(Effect, ColorPainting/radius:8, methods::ColorPainting, Painting(8), kRgb)->Apply(AllAndOneWorker);
BENCHMARK_CAPTURE(Effect, Bloom/streaks:4/taps:16, methods::Bloom, kStreaks, kRgb)->Apply(AllAndOneWorker);
BENCHMARK_CAPTURE(Effect, Glow/radius:8, methods::Glow, GlowParams{.blurRadius = 8, .fBlendDegree = 0.5f}, kRgb)->Apply(AllAndOneWorker);
BENCHMARK_CAPTURE(Effect, Glow/radius:8/yuv, methods::Glow, GlowParams{.blurRadius = 8, .fBlendDegree = 0.5f}, kYuv)->Apply(AllAndOneWorker);
BENCHMARK_CAPTURE(Effect, ReplaceColor_RGB/gray-to-red, methods::ReplaceColor_RGB, kGrayToRed, kRgb)->Apply(AllAndOneWorker);
BENCHMARK_CAPTURE(Effect, ReplaceColor_RGB/red-to-gray, methods::ReplaceColor_RGB, kRedToGray, kRgb)->Apply(AllAndOneWorker);
BENCHMARK_CAPTURE(Effect, ReplaceColor_YUV/red-to-green, methods::ReplaceColor_YUV, kRedToGreen, kYuv)->Apply(AllAndOneWorker);
BENCHMARK_CAPTURE(Effect, PencilSketch/color, methods::PencilSketch, Sketch(1), kRgb)->Apply(AllAndOneWorker);
BENCHMARK_CAPTURE(Effect, PencilSketch/gray, methods::PencilSketch, Sketch(0), kRgb)->Apply(AllAndOneWorker);
BENCHMARK_CAPTURE(Effect, PencilSketch2, methods::PencilSketch2, kSketch2, kRgb)->Apply(AllAndOneWorker);
BENCHMARK_CAPTURE(Effect, Woodcut_RGB/radius:12, methods::Woodcut_RGB, WoodcutParams{.fBlurRadius = 12}, kRgb)->Apply(AllAndOneWorker);
BENCHMARK_CAPTURE(Effect, Woodcut_RGB/radius:40, methods::Woodcut_RGB, WoodcutParams{.fBlurRadius = 40}, kRgb)->Apply(AllAndOneWorker);
BENCHMARK_CAPTURE(Effect, Woodcut_YUV/radius:12, methods::Woodcut_YUV, WoodcutParams{.fBlurRadius = 12}, kYuv)->Apply(AllAndOneWorker);
BENCHMARK_CAPTURE(Effect, FishEye_NoInverse, methods::FishEye_NoInverse, kLens, kRgb)->Apply(AllAndOneWorker);
BENCHMARK_CAPTURE(Effect, FishEye_Inverse, methods::FishEye_Inverse, kLens, kRgb)->Apply(AllAndOneWorker);
// Set against the plain FishEye_NoInverse case, the extra time is what reuse between equal calls
// saves.
BENCHMARK_CAPTURE(EffectChanging, FishEye_NoInverse/changing, methods::FishEye_NoInverse, kLens, kMovedLens, kRgb)->Apply(AllAndOneWorker);
BENCHMARK_CAPTURE(EffectChanging, FishEye_Inverse/changing, methods::FishEye_Inverse, kLens, kMovedLens, kRgb)->Apply(AllAndOneWorker);
BENCHMARK_CAPTURE(EffectChanging, Kaleidoscope/changing, methods::Kaleidoscope, kWedges, kTurnedWedges, kRgb)->Apply(AllAndOneWorker);
BENCHMARK_CAPTURE(Effect, MoonLight/degree:16/ellipse, methods::MoonLight, MoonLightParams{.nDegree = 16, .region = kEllipse}, kRgb)->Apply(AllAndOneWorker);
BENCHMARK_CAPTURE(Effect, MoonLight/degree:64/box, methods::MoonLight, MoonLightParams{.nDegree = 64, .region = kBox}, kRgb)->Apply(AllAndOneWorker);
BENCHMARK_CAPTURE(Effect, ChinesePainting/radius:8, methods::ChinesePainting, ChinesePaintingParams{.blurRadius = 8}, kRgb)->Apply(AllAndOneWorker);
BENCHMARK_CAPTURE(Effect, Dreamy/radius:8/ellipse, methods::Dreamy, DreamyParams{.blurRadius = 8, .region = kEllipse}, kRgb)->Apply(AllAndOneWorker);
BENCHMARK_CAPTURE(Effect, Dreamy/radius:32/box, methods::Dreamy, DreamyParams{.blurRadius = 32, .region = kBox}, kRgb)->Apply(AllAndOneWorker);
// A UHD frame has 8294400 pixels, four times full HD, so a time well above four times the matching
// full-HD case points to a cost beyond the pixel count.
BENCHMARK_CAPTURE(Effect, Bloom/streaks:4/taps:16/uhd, methods::Bloom, kStreaks, kUhdRgb)->Apply(AllAndOneWorker);
BENCHMARK_CAPTURE(Effect, PenInk/uhd, methods::PenInk, PenInkParams{.fBlackLevel = 0.5f}, kUhdRgb)->Apply(AllAndOneWorker);
BENCHMARK_CAPTURE(Effect, PencilSketch/color/uhd, methods::PencilSketch, Sketch(1), kUhdRgb)->Apply(AllAndOneWorker);
BENCHMARK_CAPTURE(Effect, PencilSketch2/uhd, methods::PencilSketch2, kSketch2, kUhdRgb)->Apply(AllAndOneWorker);
BENCHMARK_CAPTURE(Effect, Kaleidoscope/uhd, methods::Kaleidoscope, kWedges, kUhdRgb)->Apply(AllAndOneWorker);
BENCHMARK_CAPTURE(Effect, FishEye_NoInverse/uhd, methods::FishEye_NoInverse, kLens, kUhdRgb)->Apply(AllAndOneWorker);
BENCHMARK_CAPTURE(EffectChanging, FishEye_NoInverse/changing/uhd, methods::FishEye_NoInverse, kLens, kMovedLens, kUhdRgb)->Apply(AllAndOneWorker);
BENCHMARK_CAPTURE(EffectChanging, Kaleidoscope/changing/uhd, methods::Kaleidoscope, kWedges, kTurnedWedges, kUhdRgb)->Apply(AllAndOneWorker);
BENCHMARK_CAPTURE(Effect, MoonLight/degree:64/box/uhd, methods::MoonLight, MoonLightParams{.nDegree = 64, .region = kBox}, kUhdRgb)->Apply(AllAndOneWorker);
BENCHMARK_CAPTURE(Effect, ColorPainting/radius:8/uhd, methods::ColorPainting, Painting(8), kUhdRgb)->Apply(AllAndOneWorker);
BENCHMARK_CAPTURE(Effect, Abstractionism/radius:8/uhd, methods::Abstractionism,
                  AbstractionismParams{.fParamScale = 1.0f, .blurRadius = 8, .quantization = 32}, kUhdRgb)->Apply(AllAndOneWorker);
BENCHMARK_CAPTURE(Effect, ColorEdge/radius:8/uhd, methods::ColorEdge, ColorEdgeParams{.blurRadius = 8}, kUhdRgb)->Apply(AllAndOneWorker);
BENCHMARK_CAPTURE(Effect, ChinesePainting/radius:8/uhd, methods::ChinesePainting, ChinesePaintingParams{.blurRadius = 8}, kUhdRgb)->Apply(AllAndOneWorker);
// clang-format on

}  // namespace
}  // namespace vexlor::bench
