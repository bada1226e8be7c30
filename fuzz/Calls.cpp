/*
 * Holds a library call as plain data, runs it on guarded buffers and checks what came back.
 * OrdinaryCall builds a valid call for a method, and Paths varies its pixel format, frame location
 * and host copy. Make lays out the buffers with canaries behind them, sends the call through
 * Invoke and records the outcome. ContractBreach then works out from the same call what may have
 * been written, so the call must not change between the two. Both sides share the size functions,
 * which count in 64 bits and give -1 for negative dimensions.
 */
#include "fuzz/Calls.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>

namespace vexlor::calls {
namespace {

using enum Slot;

// More pixels than any call here is given (a UHD frame is given, for the timing tool): the frames
// of a call the library must refuse.
constexpr int64_t kMaxPixels = int64_t{1} << 24;

// An overflow becomes the largest int64_t, which Bounded then turns into an empty buffer, where a
// wrapped product could look like a small valid size.
int64_t SaturatingProduct(int64_t a, int64_t b) {
    int64_t product;
    return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<int64_t>::max() : product;
}

// A buffer length that can be given: the length asked for, or none for a call that must be refused
// (no host has that much memory to give).
std::size_t Bounded(int64_t pixels) { return pixels >= 0 && pixels <= kMaxPixels ? std::size_t(pixels) : 0; }

template <class T>
std::vector<uint8_t> BytesOf(const std::vector<T>& values) {
    std::vector<uint8_t> bytes(values.size() * sizeof(T));
    // An empty vector's data() may be null, and memcpy must not be given null even for zero bytes.
    if (!bytes.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// An exact copy of `values` in memory of its own, so that reading past them is reported.
template <class T>
std::unique_ptr<T[]> ExactCopy(const std::vector<T>& values) {
    // new T[0] still gives a non-null pointer, so an empty table reaches the library as a real
    // pointer to nothing, distinct from a null one.
    std::unique_ptr<T[]> copy(new T[values.size()]);
    std::copy(values.begin(), values.end(), copy.get());
    return copy;
}

// The first index in [from, to) whose element is not `canary`, or -1.
template <class T>
int64_t FirstWritten(const std::vector<T>& buffer, std::size_t from, T canary) {
    // Elements before `from` may hold anything. An empty buffer gives -1, which is how the edge
    // and gray checks pass for methods that have no such outputs.
    for (std::size_t i = from; i < buffer.size(); ++i)
        if (buffer[i] != canary) return static_cast<int64_t>(i);
    return -1;
}

std::vector<uint32_t> DeviceFrameBefore(const Call& call) {
    // The buffer is the frame, then devicePadding up to the capacity, then guard pixels of
    // kCanary; each step overwrites part of the one before, so their order matters. A 37 x 23
    // frame has 851 pixels and a capacity of 1024, which leaves 173 of padding. The result depends
    // on the call alone, so ContractBreach can rebuild it for comparison.
    std::vector<uint32_t> device(Bounded(DeviceCapacityPixels(call)) + kGuardPixels, kCanary);
    std::fill(device.begin(), device.end() - kGuardPixels, call.devicePadding);
    std::copy_n(call.frame.begin(), std::min(call.frame.size(), device.size() - kGuardPixels), device.begin());
    return device;
}

}  // namespace

int64_t FramePixels(int32_t width, int32_t height) {
    if (width < 0 || height < 0) return -1;
    // Widened before multiplying: two int32_t values can overflow 32 bits, but their product fits
    // in 64.
    return int64_t{width} * height;
}

// The next multiple of 256 strictly above the count: 0 gives 256, 255 gives 256 and 256 gives 512.
int64_t CapacityPixels(int64_t pixels) { return pixels < 0 ? -1 : (pixels / 256 + 1) * 256; }

int64_t PaddedFramePixels(int32_t width, int32_t height, int32_t radius) {
    if (width < 0 || height < 0 || radius < 0) return -1;
    // Each side gets the radius twice and then goes to the next multiple of 16 strictly above:
    // width 43 with radius 2 is 47 and gives 48, while width 44 is 48 and gives 64.
    const int64_t paddedWidth = (int64_t{width} + 2 * int64_t{radius}) / 16 * 16 + 16;
    const int64_t paddedHeight = (int64_t{height} + 2 * int64_t{radius}) / 16 * 16 + 16;
    // With the radius added, both sides can pass 32 bits, so unlike in FramePixels the product can
    // overflow 64.
    return SaturatingProduct(paddedWidth, paddedHeight);
}

int64_t InputPixels(const Call& call) {
    // The Gaussian blur takes a frame that is already padded, so its input depends on the radius
    // in ints[0] as well as on the size.
    if (call.method == GaussianBlur) return PaddedFramePixels(call.width, call.height, call.ints[0]);
    return FramePixels(call.width, call.height);
}

int64_t OutputPixels(const Call& call) { return InputPixels(call); }

int64_t DeviceCapacityPixels(const Call& call) {
    // The padded size is itself the capacity here, so it isn't rounded up again to a multiple of
    // 256.
    if (call.method == GaussianBlur) return InputPixels(call);
    return CapacityPixels(FramePixels(call.width, call.height));
}

int64_t TableBytes(const Call& call, int t) {
    // Negative dimensions count as 0, so table lengths stay non-negative for calls that are meant
    // to be refused. t must be 0, 1 or 2.
    const int64_t w = std::max(call.width, 0), h = std::max(call.height, 0);
    switch (call.method) {
        case GaussianBlur: {
            const int64_t radius = call.ints[0];
            // The kernel has an entry for the middle and radius entries on each side, 5 for a
            // radius of 2; the other two tables have one entry per column and per row. Entries are
            // 4 bytes.
            const int64_t lengths[3] = {radius < 0 ? 0 : 2 * radius + 1, w, h};
            return lengths[t] * 4;
        }
        case RadialBlur: return std::max(call.ints[1], 0) * int64_t{4};
        case LightRay: return t < 2 ? 64 * 4 : 0;
        case Bloom: {
            // The casts keep the low 8 and 16 bits, so neither count is negative: -1 in ints[2]
            // counts as 255 taps. With 4 taps and 2 lights, table 0 is 4 * 2 * 8 = 64 bytes and
            // table 1 is 16.
            const int64_t taps = static_cast<uint8_t>(call.ints[2]), lights = static_cast<uint16_t>(call.ints[3]);
            return t == 0 ? taps * lights * 8 : t == 1 ? taps * 4 : 0;
        }
        // One byte per entry: 48 x 40 gives 174. An empty frame would come to -2, hence the max.
        case PencilSketch: return t == 0 ? std::max<int64_t>(0, 2 * (w + h) - 2) : 0;
        default: return 0;
    }
}

// The address marks a result pointer the library hasn't touched. Null couldn't serve, since a
// library that stores null has to be told from one that stores nothing. The static gives one
// address for the whole program, so Make and ContractBreach agree on it.
uint32_t* Unset() {
    static uint32_t unset;
    return &unset;
}

namespace {

// The arguments of a call as data, in the places its table line gives them.
struct FromCall {
    // References only, so a FromCall must not outlive the call and buffers it was made from;
    // Invoke uses it within one expression.
    const Call& call;
    const Buffers& buffers;

    // The branch is picked at compile time, first by the argument's kind and then by its base
    // type. place is the index within the call's array for that kind, so integers, floats and
    // tables are numbered separately.
    template <class Argument, int place>
    typename Argument::Type Get() const {
        using Type = typename Argument::Type;
        using table::Kind;
        if constexpr (Argument::kKind == Kind::kInteger) {
            // The call stores int32_t; a narrower parameter gets the low bits, as a caller passing
            // the value would.
            return static_cast<Type>(call.ints[place]);
        } else if constexpr (Argument::kKind == Kind::kFloat) {
            return call.floats[place];
        } else if constexpr (Argument::kKind == Kind::kTable) {
            return static_cast<Type>(buffers.tables[place]);
        } else if constexpr (Argument::kKind == Kind::kOutput) {
            // The two extra outputs are told apart by pointer type alone, so a third type has to
            // stop the build here.
            static_assert(std::is_same_v<Type, uint8_t*> || std::is_same_v<Type, uint32_t*>);
            if constexpr (std::is_same_v<Type, uint8_t*>) return buffers.pbyDstEdge;
            else return buffers.pDstGray;
        } else if constexpr (std::is_base_of_v<table::Width, Argument>) {
            return call.width;
        } else if constexpr (std::is_base_of_v<table::Height, Argument>) {
            return call.height;
        } else if constexpr (std::is_base_of_v<table::Src, Argument>) {
            return buffers.pSrc;
        } else if constexpr (std::is_base_of_v<table::Dst, Argument>) {
            return buffers.pDst;
        } else if constexpr (std::is_base_of_v<table::Rgb, Argument>) {
            return call.bRGB;
        } else if constexpr (std::is_base_of_v<table::DevSrc, Argument>) {
            return buffers.pDevSrc;
        } else if constexpr (std::is_base_of_v<table::DevDst, Argument>) {
            return buffers.ppDevDst;
        } else {
            // An argument type without a branch of its own ends up here and fails to compile,
            // instead of being passed as bCopyToHost.
            static_assert(std::is_base_of_v<table::Copy, Argument>);
            return call.bCopyToHost;
        }
    }
};

}  // namespace

// The pointers lead into the call's own vectors, so they hold while the call lives and its tables
// aren't changed. Make passes exact copies instead.
std::array<const void*, 3> TablesOf(const Call& call) {
    std::array<const void*, 3> tables{};
    for (int t = 0; t < 3; ++t) tables[t] = call.tables[t].null ? nullptr : call.tables[t].bytes.data();
    return tables;
}

HRESULT Invoke(IVexlor& vexlor, const Call& call, const Buffers& buffers) {
    // AtSlot turns the run-time slot into the type of its table line, for which the lambda is
    // instantiated; the value of line isn't used, just its type.
    return table::Lines::AtSlot(call.method, [&](auto line) {
        using Line = decltype(line);
        return Line::Arguments::Call(vexlor, Line::kMethod, FromCall{call, buffers});
    });
}

Outcome Make(IVexlor& vexlor, const Call& call) {
    const std::size_t output = Bounded(OutputPixels(call));
    // The library reads copies of exactly the given length, so an overrun leaves the allocation,
    // and the call's own data stays unshared.
    const std::unique_ptr<uint32_t[]> source = ExactCopy(call.frame);
    std::array<std::unique_ptr<uint8_t[]>, 3> tables;
    for (int t = 0; t < 3; ++t)
        if (!call.tables[t].null) tables[t] = ExactCopy(call.tables[t].bytes);

    Outcome outcome;
    // Guard pixels follow the output, and the whole buffer starts as canary so that a write after
    // a refused call shows as well.
    outcome.dst.assign(output + kGuardPixels, kCanary);
    if (call.method == PencilSketch2) {
        // The edge image has one byte per pixel, so four times the guard count gives a guard of
        // the same size in bytes as the others. Methods without these outputs leave both vectors
        // empty and are passed null below.
        outcome.edge.assign(output + 4 * kGuardPixels, kCanaryByte);
        outcome.gray.assign(output + kGuardPixels, kCanary);
    }
    if (call.onDevice) outcome.deviceFrame = DeviceFrameBefore(call);
    // Starts at the marker so that ContractBreach can tell whether the library stored anything.
    uint32_t* result = Unset();
    const Buffers buffers{call.nullSrc ? nullptr : source.get(),
                          call.nullDst ? nullptr : outcome.dst.data(),
                          call.onDevice ? outcome.deviceFrame.data() : nullptr,
                          call.nullResult ? nullptr : &result,
                          call.nullEdge || outcome.edge.empty() ? nullptr : outcome.edge.data(),
                          call.nullGray || outcome.gray.empty() ? nullptr : outcome.gray.data(),
                          {tables[0].get(), tables[1].get(), tables[2].get()}};
    outcome.code = Invoke(vexlor, call, buffers);
    outcome.result = result;
    // The handed-out frame is read just when a real pointer was stored; the marker points to a
    // single uint32_t and can't supply output pixels.
    if (result != Unset() && result != nullptr) outcome.handedOut.assign(result, result + output);
    return outcome;
}

// An empty string means the contract was kept; otherwise the text names the first breach found, in
// the order of the checks.
std::string ContractBreach(const Call& call, const Outcome& outcome) {
    char text[160];
    if (outcome.code != S_OK && outcome.code != E_FAIL) {
        std::snprintf(text, sizeof text, "returned 0x%08X", static_cast<unsigned>(outcome.code));
        return text;
    }
    const MethodTraits& traits = Traits(call.method);
    const bool succeeded = outcome.code == S_OK;
    const std::size_t output = Bounded(OutputPixels(call));
    // A method that hands out its result fills the host buffers just when bCopyToHost is 1; the
    // others do so on success regardless. After a failure written is 0, so every canary must still
    // be in place.
    const bool copies = succeeded && (!traits.HandsOut() || call.bCopyToHost == 1);
    const std::size_t written = copies ? output : 0;
    const char* how = succeeded ? "a success" : "a failure";
    if (const int64_t at = FirstWritten(outcome.dst, written, kCanary); at >= 0) {
        std::snprintf(text, sizeof text, "%s wrote pDst at pixel %lld of %zu written", how, static_cast<long long>(at),
                      written);
        return text;
    }
    // Gray has one element per pixel and edge one byte per pixel, so the same count holds for
    // both.
    if (const int64_t at = FirstWritten(outcome.gray, written, kCanary); at >= 0) {
        std::snprintf(text, sizeof text, "%s wrote pDstGray at pixel %lld", how, static_cast<long long>(at));
        return text;
    }
    if (const int64_t at = FirstWritten(outcome.edge, written, kCanaryByte); at >= 0) {
        std::snprintf(text, sizeof text, "%s wrote pbyDstEdge at byte %lld", how, static_cast<long long>(at));
        return text;
    }

    const bool stored = outcome.result != Unset();
    // A failure, a method that hands nothing out and a null ppDevDst all require the pointer to be
    // left alone; otherwise a success must store one that isn't null.
    if (!succeeded || !traits.HandsOut() || call.nullResult) {
        if (stored) return std::string(how) + " stored a result through ppDevDst";
    } else if (!stored || outcome.result == nullptr) {
        return "a success stored no result through ppDevDst";
    } else if (copies && !std::equal(outcome.handedOut.begin(), outcome.handedOut.end(), outcome.dst.begin())) {
        return "the result handed out differs from the host copy";
    }

    if (call.onDevice) {
        const std::vector<uint32_t> before = DeviceFrameBefore(call);
        const std::size_t capacity = before.size() - kGuardPixels;
        // The guard is checked for every method, even those allowed to write the device frame,
        // since no use of it reaches past the capacity.
        if (!std::equal(before.begin() + capacity, before.end(), outcome.deviceFrame.begin() + capacity))
            return "the device frame was written past its capacity";
        // A work buffer may be overwritten in either format, a frame marked kRead in neither, and
        // the remaining uses just when bRGB is 1.
        const bool mayWrite = traits.deviceFrame == DeviceFrameUse::kWorkBuffer ||
                              (traits.deviceFrame != DeviceFrameUse::kRead && call.bRGB == 1);
        // Compares the padding too, so a write between the frame's end and its capacity also
        // counts.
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
        // Nine significant digits are enough to recover a float exactly, so a printed call can be
        // repeated with the same values.
        std::snprintf(part, sizeof part, " %.9g", value);
        text += part;
    }
    text += ", tables";
    // Tables appear by length alone, so their contents have to come from the call itself.
    for (const Table& table : call.tables)
        text += table.null ? " null" : " " + std::to_string(table.bytes.size()) + "B";
    if (call.nullSrc) text += ", pSrc null";
    if (call.nullDst) text += ", pDst null";
    if (call.nullResult) text += ", ppDevDst null";
    if (call.nullEdge) text += ", pbyDstEdge null";
    if (call.nullGray) text += ", pDstGray null";
    return text;
}

std::vector<uint32_t> NoiseFrame(int64_t pixels, uint32_t seed) {
    // A negative count, or one beyond kMaxPixels, gives an empty frame.
    std::vector<uint32_t> frame(Bounded(pixels));
    uint32_t state = seed * 2654435761u + 1;
    for (uint32_t& pixel : frame) {
        // An xorshift step changes the whole word, so alpha varies along with the colours, and the
        // same seed gives the same frame.
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        pixel = state;
    }
    return frame;
}

Call OrdinaryCall(Slot method, int32_t width, int32_t height, uint32_t seed) {
    Call call;
    call.method = method;
    call.width = width;
    call.height = height;
    call.bRGB = Traits(method).frames == Frames::kYuv ? 0 : 1;
    // A region about the middle: top, bottom, right, left.
    const std::array<int32_t, 4> region{height / 4, height - height / 4, width - width / 4, width / 4};
    switch (method) {
        case GaussianBlur: {
            call.ints[0] = 2;
            // Five entries match radius 2. They add up to 16, the number that fills the column and
            // row tables.
            call.tables[0].bytes = BytesOf(std::vector<int32_t>{1, 4, 6, 4, 1});
            call.tables[1].bytes = BytesOf(std::vector<int32_t>(Bounded(width), 16));
            call.tables[2].bytes = BytesOf(std::vector<int32_t>(Bounded(height), 16));
            break;
        }
        case RadialBlur: {
            // Both integers are 4, and ints[1] sets the length of all three tables, so changing it
            // means changing the tables as well.
            call.ints = {4, 4};
            call.tables[0].bytes = BytesOf(std::vector<int32_t>{65536, 64880, 64225, 63569});
            call.tables[1].bytes = call.tables[0].bytes;
            call.tables[2].bytes = BytesOf(std::vector<int32_t>{0, 0, 1, 1});
            break;
        }
        case LightRay: {
            call.ints[0] = 8;
            call.floats = {0.5f, 0.4f};
            std::vector<int32_t> scales(64);
            // Falls from 65536 to 65536 - 600 * 63 = 27736, so all 64 entries stay positive.
            for (int k = 0; k < 64; ++k) scales[k] = 65536 - 600 * k;
            call.tables[0].bytes = call.tables[1].bytes = BytesOf(scales);
            break;
        }
        case PenInk: call.floats[0] = 0.3f; break;
        case Kaleidoscope: call.floats[0] = 0.3f, call.ints = {3, width / 2, height / 2}; break;
        case Abstractionism: call.floats[0] = 0.5f, call.ints = {2, 32}; break;
        case ColorEdge: call.ints[0] = 1; break;
        case ColorPainting: call.ints = {1, 2, 1, 1, 50, 40, 20}; break;
        case Bloom: {
            call.ints = {std::max(width, 1), 0, 4, 2};
            // Eight pairs of int32_t, 4 taps for each of 2 lights, which is the 64 bytes
            // TableBytes asks for; the four floats below are its 16 bytes.
            call.tables[0].bytes = BytesOf(std::vector<int32_t>{-1, 0, 1, 0, -2, 0, 2, 0, 0, -1, 0, 1, 0, -2, 0, 2});
            call.tables[1].bytes = BytesOf(std::vector<float>{0.5f, 0.5f, 0.25f, 0.25f});
            break;
        }
        case Glow: call.ints[0] = 2, call.floats[0] = 0.5f; break;
        case ReplaceColor_RGB:
        case ReplaceColor_YUV: call.ints = {120, 100, 160, 120, 160, 100, 30}; break;
        case PencilSketch: {
            call.ints = {2, 3, 60, 1};
            // The length comes from TableBytes because it depends on the frame's size, and the
            // remainder keeps each stroke value in 0..63.
            std::vector<uint8_t> strokes(Bounded(TableBytes(call, 0)));
            for (std::size_t k = 0; k < strokes.size(); ++k) strokes[k] = static_cast<uint8_t>(k * 37 % 64);
            call.tables[0].bytes = strokes;
            break;
        }
        case PencilSketch2: call.ints = {0, 3, 200}; break;
        case Woodcut_RGB:
        case Woodcut_YUV: call.floats[0] = 6.0f; break;
        case FishEye_NoInverse:
        case FishEye_Inverse: call.floats = {2.0f, 0.9f}, call.ints = {width / 2, height / 2}; break;
        case MoonLight:
            // The region goes in as top, bottom, right, left: at 64 x 36 that is 9, 27, 48, 16.
            call.ints = {4, region[0], region[1], region[2], region[3], 1, 0};
            call.floats[0] = 0.3f;
            break;
        case ChinesePainting: call.ints[0] = 2; break;
        case Dreamy:
            call.ints = {2, region[0], region[1], region[2], region[3], 0, 0};
            call.floats[0] = 0.4f;
            break;
    }
    // Has to come after the switch, because the Gaussian blur's input size depends on the radius
    // set there.
    call.frame = NoiseFrame(InputPixels(call), seed);
    return call;
}

std::vector<Call> Paths(const Call& ordinary) {
    const MethodTraits& traits = Traits(ordinary.method);
    // A method with a fixed format keeps the one OrdinaryCall chose, and one that hands nothing
    // out is run with the copy flag at 1. The device loop doubles the list, so there are 2 paths
    // at least and 8 when both flags vary.
    std::vector<uint8_t> formats{ordinary.bRGB}, copies{1};
    if (traits.frames == Frames::kByFlag) formats = {1, 0};
    if (traits.HandsOut()) copies = {1, 0};
    std::vector<Call> paths;
    for (const uint8_t bRGB : formats) {
        for (const bool onDevice : {false, true}) {
            for (const uint8_t bCopyToHost : copies) {
                // Each path is a full copy with the same frame and tables, so results can be
                // compared between paths. The three flags changed here don't enter the size
                // functions, so the buffers still fit.
                Call call = ordinary;
                call.bRGB = bRGB, call.onDevice = onDevice, call.bCopyToHost = bCopyToHost;
                paths.push_back(std::move(call));
            }
        }
    }
    return paths;
}

}  // namespace vexlor::calls
