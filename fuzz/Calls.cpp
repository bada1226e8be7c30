/*
 * Turns a method call held as data into a real call on the library and judges what came back.
 * OrdinaryCall builds a call with parameters, tables and noise frame, and Paths multiplies it into
 * format, input and copy variants. Run gives the call private buffers filled with canaries, passes
 * them to Invoke and stores everything observable in an Outcome. ContractBreach then needs that
 * Outcome together with the same, unchanged Call, because it recomputes sizes and the initial
 * device frame instead of having them stored. The size functions are shared by both steps, so a
 * change in one moves the allocation and the check together.
 */
#include "fuzz/Calls.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

namespace vexlor::calls {
namespace {

using enum Method;

// More pixels than any call here is given: the frames of a call the library must refuse.
constexpr int64_t kMaxPixels = int64_t{1} << 22;

// Indexed by the numeric value of Method, so the rows must stay in the enumerators' order. A row
// left out at the end would still compile, zero-filled and with a null name. Columns follow
// MethodTraits: name, hasRgbFlag, host, handsOut, deviceFrame.
constexpr MethodTraits kTraits[kMethodCount] = {
    {"GaussianBlur", false, HostWrites::kPaddedFrame, false, DeviceFrameUse::kRead},
    {"RadialBlur", false, HostWrites::kOnRequest, true, DeviceFrameUse::kRead},
    {"LightRay", true, HostWrites::kOnRequest, true, DeviceFrameUse::kRead},
    {"PenInk", true, HostWrites::kOnRequest, true, DeviceFrameUse::kRgbInPlace},
    {"Kaleidoscope", true, HostWrites::kOnRequest, true, DeviceFrameUse::kRead},
    {"Abstractionism", true, HostWrites::kOnRequest, true, DeviceFrameUse::kRgbInPlace},
    {"ColorEdge", true, HostWrites::kOnRequest, true, DeviceFrameUse::kRgbInPlace},
    {"ColorPainting", true, HostWrites::kOnRequest, true, DeviceFrameUse::kRgbInPlace},
    {"Bloom", false, HostWrites::kOnRequest, true, DeviceFrameUse::kRead},
    {"Glow", true, HostWrites::kOnRequest, true, DeviceFrameUse::kWritten},
    {"ReplaceColor_RGB", false, HostWrites::kOnRequest, true, DeviceFrameUse::kRead},
    {"ReplaceColor_YUV", false, HostWrites::kOnRequest, true, DeviceFrameUse::kRead},
    {"PencilSketch", false, HostWrites::kAlways, false, DeviceFrameUse::kRead},
    {"PencilSketch2", false, HostWrites::kLayers, false, DeviceFrameUse::kRead},
    {"Woodcut_RGB", false, HostWrites::kOnRequest, true, DeviceFrameUse::kRead},
    {"Woodcut_YUV", false, HostWrites::kOnRequest, true, DeviceFrameUse::kRead},
    {"FishEye_NoInverse", false, HostWrites::kOnRequest, true, DeviceFrameUse::kRead},
    {"FishEye_Inverse", false, HostWrites::kOnRequest, true, DeviceFrameUse::kRead},
    {"MoonLight", true, HostWrites::kOnRequest, true, DeviceFrameUse::kRead},
    {"ChinesePainting", true, HostWrites::kOnRequest, true, DeviceFrameUse::kRgbInPlace},
    {"Dreamy", true, HostWrites::kOnRequest, true, DeviceFrameUse::kRead},
};

// Meant for factors that are not negative: on overflow it answers INT64_MAX whatever the signs.
// Bounded later turns such a size into an empty buffer.
int64_t SaturatingProduct(int64_t a, int64_t b) {
    int64_t product;
    return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<int64_t>::max() : product;
}

// A buffer length that can be given: the length asked for, or none for a call that must be refused
// (no host has that much memory to give).
std::size_t Bounded(int64_t pixels) { return pixels >= 0 && pixels <= kMaxPixels ? std::size_t(pixels) : 0; }

// Takes the elements' bytes as they lie in memory, in host byte order, since a Table holds plain
// bytes that Invoke casts back to the element type.
template <class T>
std::vector<uint8_t> BytesOf(const std::vector<T>& values) {
    std::vector<uint8_t> bytes(values.size() * sizeof(T));
    // An empty vector may have a null data(), which memcpy must not be given even for zero bytes.
    if (!bytes.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// An exact copy of `values` in memory of its own, so that reading past them is reported.
template <class T>
std::unique_ptr<T[]> ExactCopy(const std::vector<T>& values) {
    // For zero elements new[] still returns a non-null pointer, so an empty table stays distinct
    // from one passed as null. A plain array also has no spare capacity that could hide an
    // overrun.
    std::unique_ptr<T[]> copy(new T[values.size()]);
    std::copy(values.begin(), values.end(), copy.get());
    return copy;
}

// The first index in [from, to) whose element is not `canary`, or -1.
template <class T>
int64_t FirstWritten(const std::vector<T>& buffer, std::size_t from, T canary) {
    // When `from` is at or past the end nothing is checked and the answer is -1. That covers the
    // gray and edge buffers, which stay empty for methods other than kPencilSketch2. A write of
    // the canary value itself goes unnoticed.
    for (std::size_t i = from; i < buffer.size(); ++i)
        if (buffer[i] != canary) return static_cast<int64_t>(i);
    return -1;
}

// Builds the device frame in three stretches: the frame, devicePadding up to the capacity, then
// the canaries. A 10 x 10 frame outside kGaussianBlur has 100 pixels, 156 of padding and 64
// canaries, 320 in all. It depends on the call alone, so ContractBreach can rebuild the same
// contents for its comparison.
std::vector<uint32_t> DeviceFrameBefore(const Call& call) {
    std::vector<uint32_t> device(Bounded(DeviceCapacityPixels(call)) + kGuardPixels, kCanary);
    std::fill(device.begin(), device.end() - kGuardPixels, call.devicePadding);
    // The smaller length keeps the copy out of the guard when the frame is longer than the
    // capacity, for instance when Bounded cut the capacity to 0.
    std::copy_n(call.frame.begin(), std::min(call.frame.size(), device.size() - kGuardPixels), device.begin());
    return device;
}

}  // namespace

// The index is not checked, so `method` must be one of the enumerators.
const MethodTraits& Traits(Method method) { return kTraits[static_cast<int>(method)]; }

// One side is widened before multiplying: 65536 x 65536 gives 4294967296, which 32 bits cannot
// hold. Two non-negative int32_t sides always fit in 64 bits, so no saturation is needed here.
int64_t FramePixels(int32_t width, int32_t height) {
    if (width < 0 || height < 0) return -1;
    return int64_t{width} * height;
}

// The result is strictly greater than `pixels`: 255 gives 256, 256 gives 512, and an empty frame
// still gets 256.
int64_t CapacityPixels(int64_t pixels) { return pixels < 0 ? -1 : (pixels / 256 + 1) * 256; }

int64_t PaddedFramePixels(int32_t width, int32_t height, int32_t radius) {
    if (width < 0 || height < 0 || radius < 0) return -1;
    // Each padded side becomes the next multiple of 16 strictly above side + 2 * radius. With
    // radius 2, a width of 11 gives 15 and so 16, while a width of 12 gives 16 and so 32.
    const int64_t paddedWidth = (int64_t{width} + 2 * int64_t{radius}) / 16 * 16 + 16;
    const int64_t paddedHeight = (int64_t{height} + 2 * int64_t{radius}) / 16 * 16 + 16;
    // The padded sides can each exceed 32 bits, so unlike in FramePixels their product can
    // overflow 64.
    return SaturatingProduct(paddedWidth, paddedHeight);
}

// For kGaussianBlur, ints[0] is the radius and must be set before the size is asked for.
int64_t InputPixels(const Call& call) {
    if (call.method == kGaussianBlur) return PaddedFramePixels(call.width, call.height, call.ints[0]);
    return FramePixels(call.width, call.height);
}

// A negative result means the size is invalid; callers that allocate pass it through Bounded,
// which makes it 0.
int64_t OutputPixels(const Call& call) { return InputPixels(call); }

// The kGaussianBlur frame already fills its whole capacity, so its guard follows the last frame
// pixel directly, with no devicePadding between.
int64_t DeviceCapacityPixels(const Call& call) {
    if (call.method == kGaussianBlur) return InputPixels(call);
    return CapacityPixels(FramePixels(call.width, call.height));
}

// `t` must be 0, 1 or 2. The element sizes match the pointer types Invoke casts to.
int64_t TableBytes(const Call& call, int t) {
    // Negative sides count as 0, so that a call with an invalid frame never yields a negative
    // table length.
    const int64_t w = std::max(call.width, 0), h = std::max(call.height, 0);
    switch (call.method) {
        case kGaussianBlur: {
            // Widened to 64 bits so that doubling a large radius cannot overflow. Radius 2 gives 5
            // entries, or 20 bytes.
            const int64_t radius = call.ints[0];
            const int64_t lengths[3] = {radius < 0 ? 0 : 2 * radius + 1, w, h};
            return lengths[t] * 4;
        }
        // All three tables have the same length, ints[1] entries of four bytes.
        case kRadialBlur: return std::max(call.ints[1], 0) * int64_t{4};
        case kLightRay: return t < 2 ? 64 * 4 : 0;
        case kBloom: {
            // The same narrowing as in Invoke, so the size follows the values the method receives:
            // 260 in ints[2] counts as 4 taps. Each tap of each light takes two int32_t, so 4 taps
            // and 2 lights need 64 bytes in table 0 and 16 in table 1.
            const int64_t taps = static_cast<uint8_t>(call.ints[2]), lights = static_cast<uint16_t>(call.ints[3]);
            return t == 0 ? taps * lights * 8 : t == 1 ? taps * 4 : 0;
        }
        // A 10 x 10 frame gives 38 bytes; the lower bound matters for 0 x 0, where the formula
        // gives -2.
        case kPencilSketch: return t == 0 ? std::max<int64_t>(0, 2 * (w + h) - 2) : 0;
        default: return 0;
    }
}

// Only the address matters: one static object gives the same pointer to Run, which stores it
// before the call, and to ContractBreach, which compares against it afterwards.
uint32_t* Unset() {
    static uint32_t unset;
    return &unset;
}

// Passes the entries of ints and floats by position, so the order here fixes what each entry means
// for OrdinaryCall and TableBytes. It checks and allocates nothing; null pointers in `b` go
// through as they are.
HRESULT Invoke(IVexlor& v, const Call& c, const Buffers& b) {
    const int32_t w = c.width, h = c.height;
    const std::array<int32_t, 8>& i = c.ints;
    const std::array<float, 2>& f = c.floats;
    auto ints = [&b](int t) { return static_cast<const int32_t*>(b.tables[t]); };
    const uint32_t* src = b.pSrc;
    uint32_t* dst = b.pDst;
    uint32_t* dev = b.pDevSrc;
    uint32_t** out = b.ppDevDst;
    const uint8_t copy = c.bCopyToHost, rgb = c.bRGB;
    switch (c.method) {
        // This method and RadialBlur take height before width; the rest take width first.
        case kGaussianBlur: return v.GaussianBlur(src, dst, h, w, i[0], ints(0), ints(1), ints(2), dev, out, copy);
        case kRadialBlur:
            return v.RadialBlur(src, dst, h, w, i[0], ints(0), ints(1), ints(2), i[1], dev, out, copy);
        case kLightRay: return v.LightRay(w, h, src, dst, i[0], f[0], f[1], ints(0), ints(1), rgb, dev, out, copy);
        case kPenInk: return v.PenInk(w, h, src, dst, f[0], rgb, dev, out, copy);
        case kKaleidoscope: return v.Kaleidoscope(w, h, src, dst, f[0], i[0], i[1], i[2], rgb, dev, out, copy);
        case kAbstractionism: return v.Abstractionism(w, h, src, dst, f[0], i[0], i[1], rgb, dev, out, copy);
        case kColorEdge: return v.ColorEdge(w, h, src, dst, i[0], rgb, dev, out, copy);
        case kColorPainting:
            return v.ColorPainting(w, h, src, dst, i[0], i[1], i[2], i[3], i[4], i[5], i[6], rgb, dev, out, copy);
        case kBloom:
            // The narrowing casts drop high bits, and TableBytes repeats those on ints[2] and
            // ints[3] when sizing the tables.
            return v.Bloom(w, h, src, dst, static_cast<uint32_t>(i[0]), i[1], ints(0),
                           static_cast<const float*>(b.tables[1]), static_cast<uint8_t>(i[2]),
                           static_cast<uint16_t>(i[3]), dev, out, copy);
        case kGlow: return v.Glow(w, h, src, dst, i[0], f[0], rgb, dev, out, copy);
        case kReplaceColorRgb:
            return v.ReplaceColor_RGB(w, h, src, dst, i[0], i[1], i[2], i[3], i[4], i[5], i[6], dev, out, copy);
        case kReplaceColorYuv:
            return v.ReplaceColor_YUV(w, h, src, dst, i[0], i[1], i[2], i[3], i[4], i[5], i[6], dev, out, copy);
        case kPencilSketch:
            return v.PencilSketch(w, h, src, dst, i[0], i[1], i[2], static_cast<uint8_t>(i[3]), i[4], i[5], i[6], i[7],
                                  static_cast<const uint8_t*>(b.tables[0]), dev, out, copy);
        case kPencilSketch2:
            return v.PencilSketch2(w, h, src, dst, i[0], i[1], i[2], i[3], i[4], i[5], i[6], b.pbyDstEdge, b.pDstGray,
                                   dev, out, copy);
        case kWoodcutRgb: return v.Woodcut_RGB(w, h, src, dst, f[0], dev, out, copy);
        case kWoodcutYuv: return v.Woodcut_YUV(w, h, src, dst, f[0], dev, out, copy);
        case kFishEyeNoInverse: return v.FishEye_NoInverse(w, h, src, dst, f[0], f[1], i[0], i[1], dev, out, copy);
        case kFishEyeInverse: return v.FishEye_Inverse(w, h, src, dst, f[0], f[1], i[0], i[1], dev, out, copy);
        case kMoonLight:
            return v.MoonLight(w, h, src, dst, i[0], i[1], i[2], i[3], i[4], rgb, i[5], f[0],
                               static_cast<uint8_t>(i[6]), dev, out, copy);
        case kChinesePainting: return v.ChinesePainting(w, h, src, dst, i[0], rgb, dev, out, copy);
        case kDreamy:
            return v.Dreamy(w, h, src, dst, i[0], i[1], i[2], i[3], i[4], rgb, i[5], f[0], static_cast<uint8_t>(i[6]),
                            dev, out, copy);
    }
    // Reached only for a Method value outside the enumeration.
    return E_FAIL;
}

Outcome Run(IVexlor& vexlor, const Call& call) {
    // An invalid or oversized frame gives 0 here, leaving pDst with nothing but its guard, so any
    // write to it shows up.
    const std::size_t output = Bounded(OutputPixels(call));
    const std::unique_ptr<uint32_t[]> source = ExactCopy(call.frame);
    std::array<std::unique_ptr<uint8_t[]>, 3> tables;
    // A null table leaves its pointer empty, and get() then passes nullptr on.
    for (int t = 0; t < 3; ++t)
        if (!call.tables[t].null) tables[t] = ExactCopy(call.tables[t].bytes);

    Outcome outcome;
    outcome.dst.assign(output + kGuardPixels, kCanary);
    // Filled for this method alone; the edge layer has one byte per pixel, so its guard of 4 *
    // kGuardPixels bytes is as large as the others.
    if (call.method == kPencilSketch2) {
        outcome.edge.assign(output + 4 * kGuardPixels, kCanaryByte);
        outcome.gray.assign(output + kGuardPixels, kCanary);
    }
    if (call.onDevice) outcome.deviceFrame = DeviceFrameBefore(call);
    uint32_t* result = Unset();
    // The vectors must have their final size by now, since resizing one could move the memory
    // these pointers refer to. pSrc points at the host copy even when onDevice also supplies
    // pDevSrc; only nullSrc clears it.
    const Buffers buffers{call.nullSrc ? nullptr : source.get(),
                          call.nullDst ? nullptr : outcome.dst.data(),
                          call.onDevice ? outcome.deviceFrame.data() : nullptr,
                          call.nullResult ? nullptr : &result,
                          call.nullEdge || outcome.edge.empty() ? nullptr : outcome.edge.data(),
                          call.nullGray || outcome.gray.empty() ? nullptr : outcome.gray.data(),
                          {tables[0].get(), tables[1].get(), tables[2].get()}};
    outcome.code = Invoke(vexlor, call, buffers);
    outcome.result = result;
    // Copied at once, so that later checks do not depend on the memory behind `result`. The return
    // code is not consulted: a pointer stored by a failing call is read too.
    if (result != Unset() && result != nullptr) outcome.handedOut.assign(result, result + output);
    return outcome;
}

// Reports the first breach found, in the order return code, host buffers, ppDevDst, device frame.
// `outcome` must come from Run with this same call.
std::string ContractBreach(const Call& call, const Outcome& outcome) {
    char text[160];
    if (outcome.code != S_OK && outcome.code != E_FAIL) {
        std::snprintf(text, sizeof text, "returned 0x%08X", static_cast<unsigned>(outcome.code));
        return text;
    }
    const MethodTraits& traits = Traits(call.method);
    const bool succeeded = outcome.code == S_OK;
    const std::size_t output = Bounded(OutputPixels(call));
    // Only the exact value 1 asks for a copy; 2 counts as no copy. Methods whose host writes are
    // not kOnRequest copy on success whatever the flag says.
    const bool copies = succeeded && (traits.host != HostWrites::kOnRequest || call.bCopyToHost == 1);
    // With 0 the scans below start at the first pixel, so a failure, or a success without a copy,
    // must leave the entire buffer at its canary. Otherwise only the guard is scanned.
    const std::size_t written = copies ? output : 0;
    const char* how = succeeded ? "a success" : "a failure";
    if (const int64_t at = FirstWritten(outcome.dst, written, kCanary); at >= 0) {
        std::snprintf(text, sizeof text, "%s wrote pDst at pixel %lld of %zu written", how, static_cast<long long>(at),
                      written);
        return text;
    }
    if (const int64_t at = FirstWritten(outcome.gray, written, kCanary); at >= 0) {
        std::snprintf(text, sizeof text, "%s wrote pDstGray at pixel %lld", how, static_cast<long long>(at));
        return text;
    }
    // `written` counts pixels, and serves as a byte count here because the edge layer has one byte
    // per pixel.
    if (const int64_t at = FirstWritten(outcome.edge, written, kCanaryByte); at >= 0) {
        std::snprintf(text, sizeof text, "%s wrote pbyDstEdge at byte %lld", how, static_cast<long long>(at));
        return text;
    }

    const bool stored = outcome.result != Unset();
    // Three reasons why nothing may be stored: the call failed, the method hands nothing out, or
    // ppDevDst was null, in which case Run's variable keeps its starting value. Past this test a
    // stored, non-null pointer is required, and its pixels are compared only if there is a host
    // copy.
    if (!succeeded || !traits.handsOut || call.nullResult) {
        if (stored) return std::string(how) + " stored a result through ppDevDst";
    } else if (!stored || outcome.result == nullptr) {
        return "a success stored no result through ppDevDst";
    } else if (copies && !std::equal(outcome.handedOut.begin(), outcome.handedOut.end(), outcome.dst.begin())) {
        return "the result handed out differs from the host copy";
    }

    if (call.onDevice) {
        const std::vector<uint32_t> before = DeviceFrameBefore(call);
        const std::size_t capacity = before.size() - kGuardPixels;
        // The guard is compared by itself first, since it binds even the methods that may write
        // the frame.
        if (!std::equal(before.begin() + capacity, before.end(), outcome.deviceFrame.begin() + capacity))
            return "the device frame was written past its capacity";
        // Permission depends on the method and format, not on the return code, so a failing call
        // may also have changed a frame it is allowed to write.
        const bool mayWrite = traits.deviceFrame == DeviceFrameUse::kWritten ||
                              (traits.deviceFrame == DeviceFrameUse::kRgbInPlace && call.bRGB == 1);
        // Compares the padding as well as the frame, so a stray write between the frame's end and
        // its capacity is found too.
        if (!mayWrite && before != outcome.deviceFrame) return "a device frame that is only read was written";
    }
    return {};
}

std::string Describe(const Call& call) {
    std::string text = Traits(call.method).name;
    char part[96];
    std::snprintf(part, sizeof part, " %d x %d, %s frame, bRGB %d, bCopyToHost %d, ints", call.width, call.height,
                  call.onDevice ? "device" : "host", call.bRGB, call.bCopyToHost);
    text += part;
    for (const int32_t value : call.ints) text += " " + std::to_string(value);
    text += ", floats";
    for (const float value : call.floats) {
        // Nine significant digits are enough to recover the exact float, so a call can be rebuilt
        // from its message.
        std::snprintf(part, sizeof part, " %.9g", value);
        text += part;
    }
    text += ", tables";
    for (const Table& table : call.tables)
        text += table.null ? " null" : " " + std::to_string(table.bytes.size()) + "B";
    if (call.nullSrc) text += ", pSrc null";
    if (call.nullDst) text += ", pDst null";
    if (call.nullResult) text += ", ppDevDst null";
    if (call.nullEdge) text += ", pbyDstEdge null";
    if (call.nullGray) text += ", pDstGray null";
    return text;
}

// A xorshift generator: each pixel is the next state, so the frame depends only on the seed and
// the length. A negative or oversized count gives an empty frame.
std::vector<uint32_t> NoiseFrame(int64_t pixels, uint32_t seed) {
    std::vector<uint32_t> frame(Bounded(pixels));
    // Unsigned arithmetic wraps by definition. The added 1 makes seed 0 start from 1, as a state
    // of zero would repeat forever.
    uint32_t state = seed * 2654435761u + 1;
    for (uint32_t& pixel : frame) {
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        pixel = state;
    }
    return frame;
}

// Table lengths here must agree with TableBytes for the chosen ints; changing a radius, count or
// tap number means changing its table too.
Call OrdinaryCall(Method method, int32_t width, int32_t height, uint32_t seed) {
    Call call;
    call.method = method;
    call.width = width;
    call.height = height;
    call.bRGB = method == kReplaceColorYuv || method == kWoodcutYuv ? 0 : 1;
    // A region about the middle: top, bottom, right, left.
    const std::array<int32_t, 4> region{height / 4, height - height / 4, width - width / 4, width / 4};
    switch (method) {
        case kGaussianBlur: {
            // Radius 2 calls for 2 * 2 + 1 = 5 weights. They sum to 16, the value that fills the
            // per-column and per-row tables.
            call.ints[0] = 2;
            call.tables[0].bytes = BytesOf(std::vector<int32_t>{1, 4, 6, 4, 1});
            call.tables[1].bytes = BytesOf(std::vector<int32_t>(Bounded(width), 16));
            call.tables[2].bytes = BytesOf(std::vector<int32_t>(Bounded(height), 16));
            break;
        }
        case kRadialBlur: {
            // The second 4 is the entry count that TableBytes reads for all three tables.
            call.ints = {4, 4};
            call.tables[0].bytes = BytesOf(std::vector<int32_t>{65536, 64880, 64225, 63569});
            call.tables[1].bytes = call.tables[0].bytes;
            call.tables[2].bytes = BytesOf(std::vector<int32_t>{0, 0, 1, 1});
            break;
        }
        case kLightRay: {
            call.ints[0] = 8;
            call.floats = {0.5f, 0.4f};
            std::vector<int32_t> scales(64);
            // Falls from 65536 to 27736 at k = 63, so every entry stays positive.
            for (int k = 0; k < 64; ++k) scales[k] = 65536 - 600 * k;
            call.tables[0].bytes = call.tables[1].bytes = BytesOf(scales);
            break;
        }
        case kPenInk: call.floats[0] = 0.3f; break;
        case kKaleidoscope: call.floats[0] = 0.3f, call.ints = {3, width / 2, height / 2}; break;
        case kAbstractionism: call.floats[0] = 0.5f, call.ints = {2, 32}; break;
        case kColorEdge: call.ints[0] = 1; break;
        case kColorPainting: call.ints = {1, 2, 1, 1, 50, 40, 20}; break;
        case kBloom: {
            // 4 taps and 2 lights need 4 * 2 * 2 = 16 integers in table 0 and 4 floats in table 1.
            // The first value stays at least 1 even for a frame of width 0.
            call.ints = {std::max(width, 1), 0, 4, 2};
            call.tables[0].bytes = BytesOf(std::vector<int32_t>{-1, 0, 1, 0, -2, 0, 2, 0, 0, -1, 0, 1, 0, -2, 0, 2});
            call.tables[1].bytes = BytesOf(std::vector<float>{0.5f, 0.5f, 0.25f, 0.25f});
            break;
        }
        case kGlow: call.ints[0] = 2, call.floats[0] = 0.5f; break;
        case kReplaceColorRgb:
        case kReplaceColorYuv: call.ints = {120, 100, 160, 120, 160, 100, 30}; break;
        case kPencilSketch: {
            call.ints = {2, 3, 60, 1};
            std::vector<uint8_t> strokes(Bounded(TableBytes(call, 0)));
            // Gives values from 0 to 63 in a scattered order: 0, 37, 10, 47 and so on.
            for (std::size_t k = 0; k < strokes.size(); ++k) strokes[k] = static_cast<uint8_t>(k * 37 % 64);
            call.tables[0].bytes = strokes;
            break;
        }
        case kPencilSketch2: call.ints = {0, 3, 200}; break;
        case kWoodcutRgb:
        case kWoodcutYuv: call.floats[0] = 6.0f; break;
        case kFishEyeNoInverse:
        case kFishEyeInverse: call.floats = {2.0f, 0.9f}, call.ints = {width / 2, height / 2}; break;
        case kMoonLight:
            // For a 100 x 80 frame the four region values are 20, 60, 75 and 25.
            call.ints = {4, region[0], region[1], region[2], region[3], 1, 0};
            call.floats[0] = 0.3f;
            break;
        case kChinesePainting: call.ints[0] = 2; break;
        case kDreamy:
            call.ints = {2, region[0], region[1], region[2], region[3], 0, 0};
            call.floats[0] = 0.4f;
            break;
    }
    // Must come after the switch: for kGaussianBlur the frame's size depends on the radius set
    // there.
    call.frame = NoiseFrame(InputPixels(call), seed);
    return call;
}

// Varies three flags and leaves everything else as in `ordinary`. That gives 8 calls for
// kLightRay, 4 for kRadialBlur, which has no format flag, and 2 for kGaussianBlur, where only host
// or device input differs.
std::vector<Call> Paths(const Call& ordinary) {
    const MethodTraits& traits = Traits(ordinary.method);
    // A method without the format flag keeps the bRGB of `ordinary`, so the YUV-only methods stay
    // at 0.
    std::vector<uint8_t> formats{ordinary.bRGB}, copies{1};
    if (traits.hasRgbFlag) formats = {1, 0};
    if (traits.host == HostWrites::kOnRequest) copies = {1, 0};
    std::vector<Call> paths;
    for (const uint8_t bRGB : formats) {
        for (const bool onDevice : {false, true}) {
            for (const uint8_t bCopyToHost : copies) {
                Call call = ordinary;
                call.bRGB = bRGB, call.onDevice = onDevice, call.bCopyToHost = bCopyToHost;
                paths.push_back(std::move(call));
            }
        }
    }
    return paths;
}

}  // namespace vexlor::calls
