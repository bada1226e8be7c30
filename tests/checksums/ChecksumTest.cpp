// The same bytes from every build: every method of the interface on a set of calls (small and HD
// frames, RGB and YUV frames, each family of parameters, the frame from the host and from the
// device), each output hashed and compared with the table that the Linux build wrote.
//
// It links nothing but the shared library, through the public header and the two exports, so
// that the same source runs against any build of the library: the Windows DLL, the CUDA backend.
// The calls are made with the methods' parameters structs (interface/Methods.h, header only). A
// mismatch names the call.
//
//   vexlor_checksum_tests                       checks against tests/data/checksums.txt
//   vexlor_checksum_tests --table=FILE          checks against FILE
//   vexlor_checksum_tests --write [--table=F]   writes the table instead (Linux CPU build only)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/Calls.h"
#include "interface/Methods.h"
#include "vexlor/Vexlor.h"

namespace {

using vexlor::FrameArguments;
namespace methods = vexlor::methods;

// The path starts as the build's macro and is replaced by --table= in main, before either the
// check or the write uses it.
std::string tablePath = VEXLOR_CHECKSUM_TABLE;
bool writeTable = false;

using Pixels = std::vector<uint32_t>;

// FNV-1a over bytes, continuing from `hash`.
uint64_t Hash(const void* data, std::size_t bytes, uint64_t hash) {
    const auto* p = static_cast<const unsigned char*>(data);
    // Xor comes before the multiply, and the product wraps modulo 2^64, which is well defined for
    // unsigned values. Zero bytes give back `hash` unchanged, and hashing A then continuing with B
    // equals hashing A and B joined, which is what lets Checksum chain several outputs.
    for (std::size_t i = 0; i < bytes; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
    return hash;
}
// The standard FNV-1a 64-bit starting value. Every chain must begin here, or its checksums no
// longer match the stored table.
constexpr uint64_t kHashStart = 14695981039346656037ull;

// Varied colours, byte 3 included, the same for the same seed on every platform.
Pixels Noise(int width, int height, uint32_t seed) {
    Pixels frame(std::size_t(width) * height);
    // The added constant matters for seed 0: it gives state 12345, whereas a state of zero would
    // stay zero through every xorshift step below.
    uint32_t state = seed * 2654435761u + 12345u;
    for (std::size_t i = 0; i < frame.size(); ++i) {
        // One xorshift step per pixel. Only unsigned 32-bit shifts and xors are used, so the
        // sequence is the same whatever the compiler or platform.
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        // Smooth gradients under the noise, so that blurs and edges have something to work on.
        const auto x = uint32_t(i % width), y = uint32_t(i / width);
        // Byte 0 grows from left to right, byte 1 from top to bottom and byte 2 along the
        // diagonal. On a 37x23 frame the last pixel (x 36, y 22) gets 248, 243 and 122.
        const uint32_t smooth = ((x * 255 / width) | (y * 255 / height) << 8 | ((x + y) * 127 / (width + height)) << 16);
        // The masks keep the sum from carrying between bytes: noise adds at most 0x3F and the
        // gradient at most 0xBF, together 0xFE. Byte 3 comes from the noise alone, because the
        // gradient has nothing there.
        frame[i] = (state & 0xFF3F3F3Fu) + (smooth & 0x00BFBFBFu);
    }
    return frame;
}

struct Size {
    int width, height;
};

// One call: its name in the table, the frame it takes (for the Gaussian blur the padded frame),
// the picture's size and format, the method with its parameters bound, and any further host
// outputs it writes.
struct Call {
    // The name is the key of the table and also the source of the frame's noise, so it must be
    // unique among the calls and contain no whitespace. Renaming a call changes its checksum as
    // well as its key.
    std::string name;
    Size frame;
    Size picture;
    uint8_t bRGB;
    std::function<HRESULT(IVexlor&, const FrameArguments&)> method;
    // The bound parameters hold raw pointers, so the call has to own the memory behind them.
    // shared_ptr<const void> holds a vector of any element type and still destroys it correctly,
    // and copies of a Call share the same tables.
    std::vector<std::shared_ptr<const void>> tables = {};  // what the parameters point into
    // Checksum runs this after the method and passes in the hash so far; the default returns it
    // unchanged for methods whose only host output is the picture.
    std::function<uint64_t(uint64_t)> hashExtra = [](uint64_t hash) { return hash; };
};

// `method` with its parameters bound.
template <class Params>
std::function<HRESULT(IVexlor&, const FrameArguments&)> Bind(HRESULT (*method)(IVexlor&, const FrameArguments&,
                                                                               const Params&),
                                                             const Params& params) {
    // The parameters are captured by value, but pointers inside them are copied as pointers.
    // Whatever they point to must be kept alive through Call::tables.
    return [method, params](IVexlor& vexlor, const FrameArguments& frame) { return method(vexlor, frame, params); };
}

// Ties one GetVexlor to one ReleaseVexlor. Copying is deleted because a second copy would release
// the same object again. get() may return null, so the caller checks it before use.
class Object {
public:
    Object() : vexlor_(GetVexlor(0)) {}
    ~Object() { ReleaseVexlor(vexlor_); }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    IVexlor* get() const { return vexlor_; }

private:
    IVexlor* vexlor_;
};

// A copy of `frame` on the device, made through the interface: the YUV colour replacement with a
// gray source and no tolerance replaces nothing and writes every byte back as it was. The copy
// stays valid until the object's next call has finished, so that call may take it as pDevSrc.
uint32_t* Upload(IVexlor& vexlor, const Pixels& frame, Size size) {
    uint32_t* device = nullptr;
    // No host destination is passed, so the device pointer is the only result. It is read only
    // when the call reports S_OK; otherwise the caller gets null.
    const HRESULT code = vexlor.ReplaceColor_YUV(size.width, size.height, frame.data(), nullptr, 128, 128, 128, 128,
                                                 128, 128, 0, nullptr, &device, 0);
    return code == S_OK ? device : nullptr;
}

// The checksum of a call: its result code and every host output.
uint64_t Checksum(IVexlor& vexlor, const Call& call, bool fromDevice, uint32_t seed) {
    const Pixels frame = Noise(call.frame.width, call.frame.height, seed);
    // A known fill makes pixels that the method leaves alone hash the same on each run. For the
    // Gaussian blur the buffer has the padded frame's size, larger than the picture, so a write
    // beyond the picture's pixels changes the checksum too.
    Pixels out(frame.size(), 0xA5A5A5A5u);
    uint32_t* result = nullptr;
    // The upload must come directly before the tested call, since the device copy is only good
    // until the object's next call has finished. Another call in between would end its life.
    uint32_t* device = fromDevice ? Upload(vexlor, frame, call.frame) : nullptr;
    // A failed upload is reported as checksum 0, and the method under test is not run.
    if (fromDevice && device == nullptr) return 0;
    // Exactly one source is set: the host pointer is null when the frame comes from the device,
    // and the device pointer is null otherwise. The device result goes to `result`, which is not
    // hashed; only host memory is.
    const FrameArguments arguments{call.picture.width, call.picture.height, fromDevice ? nullptr : frame.data(),
                                   out.data(), call.bRGB, device, &result, 1};
    const HRESULT code = call.method(vexlor, arguments);
    // The result code goes in first, so a call that fails and one that succeeds differ even if
    // both leave the same pixels behind.
    uint64_t hash = Hash(&code, sizeof code, kHashStart);
    hash = Hash(out.data(), out.size() * 4, hash);
    return call.hashExtra(hash);
}

// ---- The calls ---------------------------------------------------------------------------------

constexpr Size kSmall{37, 23};
// With 2,073,600 pixels this frame is above the limit in ComputeAll for device runs, so it is
// tested from the host only; the small frame has 851.
constexpr Size kHd{1920, 1080};

std::string SizeName(Size size) { return std::to_string(size.width) + "x" + std::to_string(size.height); }

// Returns 2 * radius + 1 weights with 4096 at the centre, not normalised; the divisors make up for
// that. Sigma 1 and radius 3 give 46, 554, 2484, 4096, 2484, 554, 46.
std::vector<int32_t> GaussianMask(double sigma, int radius) {
    std::vector<int32_t> mask;
    for (int k = -radius; k <= radius; ++k)
        mask.push_back(static_cast<int32_t>(std::lround(4096 * std::exp(-k * k / (2 * sigma * sigma)))));
    return mask;
}

// For each position along a side, sums the mask weights that land inside the picture, so positions
// near an edge get a smaller divisor. With the radius 3 mask above, an inner position gets 10264,
// while position 0 loses the three weights before it and gets 7180.
std::vector<int32_t> GaussianDivisors(const std::vector<int32_t>& mask, int side) {
    const int radius = static_cast<int>(mask.size() / 2);
    std::vector<int32_t> divisors(side, 0);
    for (int position = 0; position < side; ++position)
        for (int k = 0; k < int(mask.size()); ++k)
            if (const int at = position - radius + k; at >= 0 && at < side) divisors[position] += mask[k];
    return divisors;
}

// Adds the radius on both sides and goes to the next multiple of 16 strictly above: 37 with radius
// 3 is 43 and becomes 48, but a sum of exactly 48 becomes 64.
int PaddedSide(int side, int radius) { return ((side + 2 * radius) / 16 + 1) * 16; }

void AddGaussianBlur(std::vector<Call>& calls, Size size, int radius, double sigma) {
    // The frame is the padded size while the picture keeps its own. For 37x23 and radius 3 the
    // frame is 48x32.
    const Size padded{PaddedSide(size.width, radius), PaddedSide(size.height, radius)};
    const auto mask = std::make_shared<std::vector<int32_t>>(GaussianMask(sigma, radius));
    const auto columns = std::make_shared<std::vector<int32_t>>(GaussianDivisors(*mask, size.width));
    const auto rows = std::make_shared<std::vector<int32_t>>(GaussianDivisors(*mask, size.height));
    calls.push_back({"GaussianBlur/" + SizeName(size) + "/radius" + std::to_string(radius), padded, size, 1,
                     Bind(methods::GaussianBlur, {radius, mask->data(), columns->data(), rows->data()}),
                     {mask, columns, rows}});
}

void AddRadialBlur(std::vector<Call>& calls, Size size, double fx, double fy, int samples) {
    const double cx = fx * size.width, cy = fy * size.height;
    auto scale = std::make_shared<std::vector<int32_t>>(), offset = std::make_shared<std::vector<int32_t>>();
    for (int k = 0; k < samples; ++k) {
        // Scales are 16.16 fixed point, 65536 being 1.0, and shrink as cx / (cx + k). On the 37x23
        // frame with the centre at one half, cx is 18.5, so k = 1 gives 62175. The matching
        // offsets k * cy / cx round to 0, 1, 1, 2 for four samples.
        scale->push_back(static_cast<int32_t>(std::lround((k == 0 ? 1.0 : cx / (cx + k)) * 65536.0)));
        offset->push_back(k == 0 ? 0 : static_cast<int32_t>(std::lround(k * cy / cx)));
    }
    calls.push_back({"RadialBlur/" + SizeName(size) + "/samples" + std::to_string(samples), size, size, 1,
                     Bind(methods::RadialBlur, {samples, scale->data(), scale->data(), offset->data(), samples}),
                     {scale, offset}});
}

void AddLightRay(std::vector<Call>& calls, Size size, uint8_t rgb, double length, int samples) {
    // The table has 64 entries whatever the sample count; entries past the last sample repeat its
    // value.
    auto table = std::make_shared<std::vector<int32_t>>(64);
    for (int k = 0; k < 64; ++k) {
        // The scale falls evenly from 1.0 to 1.0 - length at the last sample: length 0.4 with 32
        // samples ends at 0.6, stored as 39322. The inner max avoids dividing by zero for a single
        // sample, and the one below stops a length above 1 from going negative.
        const double scale = 1.0 - length * std::min(k, samples - 1) / std::max(1, samples - 1);
        (*table)[k] = static_cast<int32_t>(std::lround(std::max(0.0, scale) * 65536.0));
    }
    calls.push_back({"LightRay/" + SizeName(size) + (rgb ? "/rgb" : "/yuv") + "/samples" + std::to_string(samples),
                     size, size, rgb, Bind(methods::LightRay, {samples, 0.625f, 0.333f, table->data(), table->data()}),
                     {table}});
}

void AddBloom(std::vector<Call>& calls, Size size, int count, int taps, double length) {
    auto offsets = std::make_shared<std::vector<int32_t>>();
    auto weights = std::make_shared<std::vector<float>>();
    for (int s = 0; s < count; ++s) {
        // Streaks are spread evenly around the circle starting at 45 degrees, so four of them lie
        // on the diagonals.
        const double direction = (45.0 + 360.0 * s / count) * 3.14159265358979323846 / 180.0;
        for (int k = 0; k < taps; ++k) {
            const double distance = length * (k + 1) / taps;
            // Offsets are stored as x, y pairs, streak by streak and outwards within a streak.
            // With 4 taps and length 6 the distances are 1.5, 3, 4.5 and 6, so the first streak
            // gets (1,-1), (2,-2), (3,-3), (4,-4).
            offsets->push_back(static_cast<int32_t>(std::lround(std::cos(direction) * distance)));
            offsets->push_back(static_cast<int32_t>(std::lround(-std::sin(direction) * distance)));
        }
    }
    // One set of weights serves all streaks, falling linearly with distance: 4 taps and 4 streaks
    // give 0.4, 0.3, 0.2, 0.1.
    for (int k = 0; k < taps; ++k) weights->push_back(static_cast<float>(2.0 * (taps - k) / (taps + 1) / count));
    calls.push_back({"Bloom/" + SizeName(size) + "/streaks" + std::to_string(count), size, size, 1,
                     Bind(methods::Bloom, {uint32_t(size.width), offsets->data(), weights->data(), uint8_t(taps),
                                           uint16_t(count)}),
                     {offsets, weights}});
}

void AddPencilSketch(std::vector<Call>& calls, Size size, uint8_t color) {
    auto strokes = std::make_shared<std::vector<uint8_t>>(std::size_t(2) * (size.width + size.height) - 2);
    uint32_t state = 7;
    // Takes the top five bits of a linear congruential generator, whose low bits repeat quickly,
    // so entries run from 0 to 31. The start value is fixed, so the table is the same on each run;
    // its first entry is 25.
    for (uint8_t& entry : *strokes) entry = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 27);
    calls.push_back({"PencilSketch/" + SizeName(size) + (color ? "/colour" : "/gray"), size, size, 1,
                     Bind(methods::PencilSketch, {8, 60, 64, color, strokes->data()}),
                     {strokes}});
}

void AddPencilSketch2(std::vector<Call>& calls, Size size) {
    const std::size_t pixels = std::size_t(size.width) * size.height;
    auto edge = std::make_shared<std::vector<uint8_t>>(pixels);
    auto gray = std::make_shared<Pixels>(pixels);
    // These parameters point at buffers the method writes, not at input tables. The lambdas below
    // capture the shared pointers by value, which also keeps the buffers alive.
    const vexlor::PencilSketch2Params params{20, 192, edge->data(), gray->data()};
    calls.push_back({"PencilSketch2/" + SizeName(size), size, size, 1,
                     [=](IVexlor& v, const FrameArguments& a) {
                         // Both buffers are refilled before each run because the same Call is run
                         // from the host and then from the device; otherwise bytes left by the
                         // first run could hide that the second wrote nothing.
                         std::fill(edge->begin(), edge->end(), 0x5A);
                         std::fill(gray->begin(), gray->end(), 0x5A5A5A5Au);
                         return methods::PencilSketch2(v, a, params);
                     },
                     {edge, gray},
                     [=](uint64_t hash) { return Hash(gray->data(), pixels * 4, Hash(edge->data(), pixels, hash)); }});
}

struct RegionCase {
    const char* name;
    int32_t shape;
    float feather;
    uint8_t inverse;
};

void AddRegionEffects(std::vector<Call>& calls, Size size, uint8_t rgb, const RegionCase& c) {
    // The values are positional: one fifth and four fifths of the height, then four fifths of the
    // width before one fifth. For 37x23 they are 4, 18, 29, 7.
    const vexlor::Region region{size.height / 5, size.height * 4 / 5, size.width * 4 / 5, size.width / 5,
                                c.shape,         c.feather,           c.inverse};
    const std::string suffix = SizeName(size) + (rgb ? "/rgb/" : "/yuv/") + c.name;
    calls.push_back({"Dreamy/" + suffix, size, size, rgb, Bind(methods::Dreamy, {8, region})});
    calls.push_back({"MoonLight/" + suffix, size, size, rgb, Bind(methods::MoonLight, {16, region})});
}

struct ReplaceCase {
    const char* name;
    int32_t oriY, oriCb, oriCr, repCb, repCr, tolerance;
};

void AddReplaceColor(std::vector<Call>& calls, Size size, const ReplaceCase& c) {
    const std::string suffix = SizeName(size) + "/" + c.name;
    // Both methods get the same numbers, so each case tests one replacement in both formats. The
    // fourth value is fixed at 100 and is not part of ReplaceCase.
    const vexlor::ReplaceColorParams params{c.oriY, c.oriCb, c.oriCr, 100, c.repCb, c.repCr, c.tolerance};
    calls.push_back({"ReplaceColor_RGB/" + suffix, size, size, 1, Bind(methods::ReplaceColor_RGB, params)});
    calls.push_back({"ReplaceColor_YUV/" + suffix, size, size, 0, Bind(methods::ReplaceColor_YUV, params)});
}

// Methods whose parameters are all numbers, with one bRGB flag where the method has it.
void AddNumericCalls(std::vector<Call>& calls, Size size, uint8_t rgb) {
    const std::string suffix = SizeName(size) + (rgb ? "/rgb" : "/yuv");
    const int w = size.width, h = size.height;
    auto add = [&](std::string name, std::function<HRESULT(IVexlor&, const FrameArguments&)> method) {
        // The size and format close the name, as in PenInk/black0.25/37x23/rgb, which keeps the
        // same method apart across sizes and formats.
        calls.push_back({name + "/" + suffix, size, size, rgb, std::move(method)});
    };
    add("PenInk/black0.25", Bind(methods::PenInk, {0.25f}));
    add("PenInk/black1.5", Bind(methods::PenInk, {1.5f}));
    add("Kaleidoscope/segments6", Bind(methods::Kaleidoscope, {0.4f, 6, w * 3 / 8, h * 3 / 8}));
    // The negative value and the one beyond the height lie outside the frame: for 37x23 they are
    // -12 and 28.
    add("Kaleidoscope/segments1", Bind(methods::Kaleidoscope, {-2.5f, 1, -w / 3, h + 5}));
    add("Abstractionism", Bind(methods::Abstractionism, {1.5f, 4, 32}));
    add("ColorEdge", Bind(methods::ColorEdge, {3}));
    add("ColorPainting", Bind(methods::ColorPainting, {1, 6, 1, 4, 80, 40, 0}));
    add("Glow", Bind(methods::Glow, {8, 0.5f}));
    add("ChinesePainting", Bind(methods::ChinesePainting, {4}));
}

// Methods without bRGB, whose frame format is their own.
void AddFixedFormatCalls(std::vector<Call>& calls, Size size) {
    const std::string suffix = SizeName(size);
    const int w = size.width, h = size.height;
    auto add = [&](std::string name, std::function<HRESULT(IVexlor&, const FrameArguments&)> method) {
        // bRGB is 1 for all of these, Woodcut_YUV included, and the name carries no format.
        calls.push_back({name + "/" + suffix, size, size, 1, std::move(method)});
    };
    add("Woodcut_RGB", Bind(methods::Woodcut_RGB, {12.0f}));
    add("Woodcut_YUV", Bind(methods::Woodcut_YUV, {12.0f}));
    struct Lens {
        const char* name;
        vexlor::FishEyeParams params;
    };
    // The integer divisions come out even on the HD frame, where the first lens gets 900 and 500;
    // on 37x23 they truncate to 17 and 10. The last lens has its position outside the frame, at -9
    // and 26 on the small one.
    for (const Lens lens : {Lens{"enlarge", {0.01f, 0.9f, w * 15 / 32, h * 25 / 54}},
                            Lens{"shrink", {-0.002f, 0.6f, w / 3, h / 2}}, Lens{"outside", {0.05f, 2.0f, -w / 4, h + 3}}}) {
        add(std::string("FishEye_NoInverse/") + lens.name, Bind(methods::FishEye_NoInverse, lens.params));
        add(std::string("FishEye_Inverse/") + lens.name, Bind(methods::FishEye_Inverse, lens.params));
    }
}

// The ordinary call of every method of the table (fuzz/Calls.h).
void AddOrdinaryCalls(std::vector<Call>& calls, Size size) {
    for (int s = 0; s < vexlor::kSlotCount; ++s) {
        const auto slot = static_cast<vexlor::Slot>(s);
        // Shared so that the lambda below can hold on to the call after this loop ends; that is
        // why the Call's own `tables` stays empty.
        auto ordinary = std::make_shared<vexlor::calls::Call>(vexlor::calls::OrdinaryCall(slot, size.width, size.height));
        // Only the size of the ordinary frame is kept, since Checksum supplies its own noise. If
        // it differs from the picture's pixel count, ints[0] is taken as the padding radius: the
        // rows follow from PaddedSide, and the columns from dividing this count by them.
        const auto input = static_cast<int>(ordinary->frame.size());
        ordinary->frame.clear();
        const std::size_t pixels = std::size_t(size.width) * size.height;
        auto edge = std::make_shared<std::vector<uint8_t>>(pixels);
        auto gray = std::make_shared<Pixels>(pixels);
        // The frame it takes: the picture's, or a padded one of as many rows as it takes.
        const Size frame = input == size.width * size.height ? size : Size{input / PaddedSide(size.height, ordinary->ints[0]),
                                                                          PaddedSide(size.height, ordinary->ints[0])};
        calls.push_back({std::string(vexlor::Traits(slot).name) + "/ordinary/" + SizeName(size), frame, size,
                         ordinary->bRGB,
                         [=](IVexlor& v, const FrameArguments& a) {
                             // Every slot gets both extra buffers, freshly filled and later
                             // hashed. For a method that does not write them they add the same
                             // constant bytes each time, so no slot needs special treatment.
                             std::fill(edge->begin(), edge->end(), 0x5A);
                             std::fill(gray->begin(), gray->end(), 0x5A5A5A5Au);
                             const vexlor::calls::Buffers buffers{a.pSrc,       a.pDst,       a.pDevSrc,
                                                                  a.ppDevDst,   edge->data(), gray->data(),
                                                                  vexlor::calls::TablesOf(*ordinary)};
                             return vexlor::calls::Invoke(v, *ordinary, buffers);
                         },
                         {},
                         [=](uint64_t hash) {
                             return Hash(gray->data(), pixels * 4, Hash(edge->data(), pixels, hash));
                         }});
    }
}

std::vector<Call> AllCalls() {
    std::vector<Call> calls;
    AddOrdinaryCalls(calls, kSmall);
    const RegionCase regions[] = {{"box", 0, 0.5f, 0}, {"ellipse", 1, 0.3f, 0}, {"ellipse-inverse", 1, 0.5f, 1},
                                  {"none", 2, 0.5f, 0}};
    const ReplaceCase replacements[] = {{"gray-source", 120, 128, 130, 90, 200, 40},
                                        {"gray-target", 100, 90, 180, 127, 126, 30},
                                        {"coloured", 100, 90, 180, 200, 60, 45}};
    for (const Size size : {kSmall, kHd}) {
        // Width alone tells the two sizes apart. The small frame gets the wider choice of cases,
        // and the HD frame a reduced one: for regions, only the two ellipses, and in RGB only.
        const bool small = size.width == kSmall.width;
        AddGaussianBlur(calls, size, 3, 1.0);
        if (small) AddGaussianBlur(calls, size, 7, 2.5);
        AddRadialBlur(calls, size, 0.5, 0.5, small ? 4 : 40);
        for (const uint8_t rgb : {1, 0}) {
            if (!small && rgb == 0) continue;  // the YUV path of each method once, on the small frame
            AddLightRay(calls, size, rgb, 0.4, 32);
            AddNumericCalls(calls, size, rgb);
            for (const RegionCase& region : regions)
                if (small || region.shape == 1) AddRegionEffects(calls, size, rgb, region);
        }
        AddBloom(calls, size, 4, small ? 4 : 16, small ? 6 : 40);
        for (const ReplaceCase& c : replacements) AddReplaceColor(calls, size, c);
        AddPencilSketch(calls, size, 1);
        if (small) AddPencilSketch(calls, size, 0);
        AddPencilSketch2(calls, size);
        AddFixedFormatCalls(calls, size);
    }
    return calls;
}

// ---- The table ---------------------------------------------------------------------------------

std::map<std::string, std::string> ReadTable(const std::string& path) {
    std::map<std::string, std::string> table;
    // A file that cannot be opened yields no lines and so an empty map, which the test reports as
    // having no checksums.
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name, checksum;
        // Fields are split at whitespace, and a line with fewer than two is skipped. If a name
        // appears twice, the later line wins.
        if (fields >> name >> checksum) table[name] = checksum;
    }
    return table;
}

std::string Hex(uint64_t value) {
    // Sixteen digits and the terminating zero. The fixed width with leading zeros matters because
    // checksums are compared as text.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// Every call's checksum on one object.
std::map<std::string, std::string> ComputeAll() {
    std::map<std::string, std::string> checksums;
    Object object;
    // An empty map is how the test learns that no object was made.
    if (object.get() == nullptr) return checksums;
    for (const Call& call : AllCalls()) {
        // Seeded from the call's own name, so that adding a call changes no other call's frame.
        const uint32_t seed = static_cast<uint32_t>(Hash(call.name.data(), call.name.size(), kHashStart));
        // The device paths on the small frames; the HD frames from the host only, to keep the run short.
        for (const bool fromDevice : {false, true}) {
            // The limit is 65536 pixels and applies to the frame as passed, padding included; the
            // small blur with radius 7 has 64 x 48 = 3072 and passes.
            if (fromDevice && call.frame.width * call.frame.height > 1 << 16) continue;
            const uint64_t checksum = Checksum(*object.get(), call, fromDevice, seed);
            checksums[call.name + (fromDevice ? "/device" : "/host")] = Hex(checksum);
        }
    }
    return checksums;
}

TEST(Checksums, EveryCallGivesTheBytesOfTheTable) {
    const std::map<std::string, std::string> expected = ReadTable(tablePath);
    ASSERT_FALSE(expected.empty()) << "no checksums in " << tablePath;
    const std::map<std::string, std::string> got = ComputeAll();
    ASSERT_FALSE(got.empty()) << "GetVexlor gave no object";
    int mismatches = 0;
    // Checks in both directions: here each computed call must be in the table with the same
    // checksum, and the loop further down finds table entries that no call produces any more.
    // Failures do not stop the loop, so one run lists them all.
    for (const auto& [name, checksum] : got) {
        const auto found = expected.find(name);
        if (found == expected.end()) {
            ADD_FAILURE() << name << ": not in the table";
        } else if (found->second != checksum) {
            ADD_FAILURE() << name << ": " << checksum << ", the table has " << found->second;
            // Counts differing checksums only; calls absent from the table fail on their own
            // above. The total printed at the end counts host and device runs separately.
            ++mismatches;
        }
    }
    for (const auto& [name, checksum] : expected)
        EXPECT_TRUE(got.count(name)) << name << ": in the table, but no longer called";
    EXPECT_EQ(mismatches, 0) << "of " << got.size() << " calls";
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // GoogleTest has already removed the flags it knows from argv, so this loop sees what is left.
    // Other arguments are ignored.
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--write") writeTable = true;
        else if (argument.rfind("--table=", 0) == 0) tablePath = argument.substr(8);
    }
    if (!writeTable) return RUN_ALL_TESTS();
    const std::map<std::string, std::string> checksums = ComputeAll();
    // Opening the stream empties an existing table, so the file afterwards holds just this run's
    // checksums.
    std::ofstream file(tablePath);
    file << "# FNV-1a checksums of the result code and the host outputs of each call of\n"
            "# tests/checksums/ChecksumTest.cpp, written by the Linux CPU build with --write.\n";
    // The map iterates in name order, so rewriting the table gives a stable file with small
    // differences. The layout must stay as ReadTable parses it: name, space, checksum.
    for (const auto& [name, checksum] : checksums) file << name << ' ' << checksum << '\n';
    std::printf("%zu checksums written to %s\n", checksums.size(), tablePath.c_str());
    // The stream stays in a failed state after an open or write error, which turns into exit code
    // 1.
    return file ? 0 : 1;
}
