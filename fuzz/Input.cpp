/*
 * Turns raw fuzz bytes into one method call with the conditions it runs under, and writes such a
 * call back as bytes. Decode reads the fixed fields through Reader, in numbers set by the method's
 * layout, then bounds the integers, settles whether the call has to be refused, and only then
 * sizes the tables and the frame, whose lengths depend on both. The bytes left over become table
 * contents. Encode writes the same fields in the same order, so a change to the order or width of
 * a field in one needs the same change in the other.
 */
#include "fuzz/Input.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <limits>

namespace vexlor::fuzz {
namespace {

using calls::Call;
using enum Slot;

constexpr int kMaxSide = 64;
// A call that may succeed gets an input frame of at most this many pixels.
constexpr int64_t kMaxInputPixels = int64_t{1} << 17;
// Selector bytes 0xE0 to 0xFF pick a special size by remainder, so the table may hold at most 32
// entries: Encode adds the index to this value and stores the sum in one byte.
constexpr int kFirstSpecialSize = 0xE0;
// Bytes from here up choose which allocation fails: 0xF0 gives the first, 0xFF the sixteenth.
// Lower bytes request no failure.
constexpr int kFirstFailure = 0xF0;
// Work of a loop count over the frame, in samples: P times the count.
constexpr int64_t kMaxLoopWork = int64_t{1} << 18;
constexpr int kMaxGaussianRadius = 40;
constexpr int kMaxRadialTable = 4096;
// Tables longer than this are given empty: only a call that must fail asks for them.
constexpr int64_t kMaxTableBytes = int64_t{1} << 22;

struct Size {
    int32_t width, height;
};

// Sizes no host frame can have (byte counts past 32 bits, some wrapping to small ones; negative
// sides), and empty frames, some with a long side.
constexpr Size kSpecialSizes[] = {
    {65536, 65536}, {65536, 65537}, {46341, 46341},  {INT32_MAX, INT32_MAX}, {INT32_MAX, 1},
    {1, INT32_MAX}, {1 << 29, 1},   {1, 1 << 29},    {1 << 28, 2},           {3, 1 << 28},
    {-1, 1},        {1, -1},        {-1, -1},        {-2, -3},               {INT32_MIN, INT32_MIN},
    {INT32_MIN, 1}, {0, -1},        {-1, 0},         {0, 1 << 20},           {1 << 20, 0},
    {0, 65536},     {65536, 0},     {0, 0},          {0, 1},                 {1, 0},
};

// Picked by the remainder of the input word by the table's length, so adding an entry changes what
// existing inputs decode to. The float table below works the same way.
constexpr int32_t kSpecialInts[] = {
    0, 1, -1, 2, 3, 127, 128, 255, 256, 65535, 65536, 32767, -32768, 1 << 30, -(1 << 30), INT32_MAX,
    INT32_MIN, INT32_MAX - 1, INT32_MIN + 1, 100, -100, 101, -101, 1 << 29, (1 << 29) - 1, 46341,
    11585, 11586, 23170, 50, -50,
};

constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kMaxFloat = std::numeric_limits<float>::max();
constexpr float kMinNormal = std::numeric_limits<float>::min();

constexpr float kSpecialFloats[] = {
    kNan, -kNan, kInfinity, -kInfinity, 0.0f, -0.0f, kMaxFloat, -kMaxFloat, kMinNormal, -kMinNormal,
    std::numeric_limits<float>::denorm_min(), 1.0f, -1.0f, 0.5f, 2.0f, 1e-30f, 1e30f, -1e30f,
    2147483648.0f, -2147483904.0f, 65536.0f, 1.0000001f, 0.99999994f, 3.1415927f, -3.1415927f,
    6.2831855f, 1e10f, -1e10f, 100.0f, 255.0f, 256.0f,
};

// The parameters of each method: how many integers, floats and tables, and the width of a table
// element in bytes, counted from its arguments in the table.
struct Layout {
    int ints, floats, tables, element;
};

template <class... Lines>
constexpr std::array<Layout, sizeof...(Lines)> LayoutsOf(table::LineList<Lines...>) {
    using table::Kind;
    // Braces expand one Layout per table line, in line order. Lookups index by slot number, so the
    // lines must stand in slot order. A count other than kSlotCount does not compile, as arrays of
    // different lengths do not convert.
    return {{{Lines::Arguments::CountOf(Kind::kInteger), Lines::Arguments::CountOf(Kind::kFloat),
              Lines::Arguments::CountOf(Kind::kTable), Lines::Arguments::TableElementBytes()}...}};
}
constexpr std::array<Layout, kSlotCount> kLayouts = LayoutsOf(table::Lines{});

const Layout& LayoutOf(Slot method) { return kLayouts[static_cast<int>(method)]; }

// The numbers are part of the input format: a mode byte is taken modulo 4, and Encode writes these
// values directly.
enum TableMode { kFromPool, kNull, kFilled, kRamp };

class Reader {
public:
    Reader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    // Past the end this gives 0 and the position stays put, so an input of any length, even an
    // empty one, decodes to a complete call.
    uint8_t Byte() { return position_ < size_ ? data_[position_++] : 0; }
    uint32_t Word() {
        uint32_t word = 0;
        // Lowest byte first, whatever the host's byte order; Writer::Word mirrors it.
        for (int k = 0; k < 4; ++k) word |= uint32_t{Byte()} << (8 * k);
        return word;
    }
    // The bytes not read yet.
    const uint8_t* rest() const { return data_ + std::min(position_, size_); }
    std::size_t remaining() const { return size_ - std::min(position_, size_); }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

class Writer {
public:
    void Byte(uint8_t value) { bytes.push_back(value); }
    void Word(uint32_t value) {
        for (int k = 0; k < 4; ++k) Byte(static_cast<uint8_t>(value >> (8 * k)));
    }
    std::vector<uint8_t> bytes;
};

// Mode 0 passes the word through unchanged, which is what Encode relies on. Modes 1 and 2 give
// small values of either sign: the word 70 becomes 6 in mode 1 and -7 in mode 2.
int32_t DecodeInt(uint8_t mode, uint32_t value) {
    switch (mode % 4) {
        case 1: return static_cast<int32_t>(value % 64);
        case 2: return -1 - static_cast<int32_t>(value % 64);
        case 3: return kSpecialInts[value % std::size(kSpecialInts)];
        default: return static_cast<int32_t>(value);
    }
}

float DecodeFloat(uint8_t mode, uint32_t value) {
    if (mode % 2 == 1) return kSpecialFloats[value % std::size(kSpecialFloats)];
    float bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The size functions in Calls.h return -1 for sizes they cannot give, so a negative count is
// treated as too large.
bool TooLarge(int64_t bytes) { return bytes < 0 || bytes > INT32_MAX; }

// The samples a per-pixel loop may take on this frame.
int64_t LoopLimit(const Call& call) {
    const int64_t capacity = calls::CapacityPixels(calls::FramePixels(call.width, call.height));
    // A 64 x 64 frame has a capacity of (4096 / 256 + 1) * 256 = 4352, so its limit is 262144 /
    // 4352 = 60; a 7 x 5 frame has 256 and gets 1024. Large frames still get 16, and the inner
    // maximum keeps the divisor positive.
    return std::max<int64_t>(16, kMaxLoopWork / std::max<int64_t>(capacity, 1));
}

// Taking the remainder instead of clamping keeps reduced counts spread over 0 to limit: with a
// limit of 60, 100 becomes 100 % 61 = 39. Negative counts pass through, so the method still meets
// them.
int32_t Bounded(int32_t count, int64_t limit) {
    return count > limit ? static_cast<int32_t>(count % (limit + 1)) : count;
}

// Reduces the loop counts and the lengths a host could give but that would be slow.
void BoundWork(Call& call) {
    std::array<int32_t, 8>& i = call.ints;
    const int64_t limit = LoopLimit(call);
    switch (call.method) {
        case GaussianBlur: {
            const int64_t padded = calls::PaddedFramePixels(call.width, call.height, i[0]);
            if (i[0] > kMaxGaussianRadius && !TooLarge(padded * 4)) i[0] %= kMaxGaussianRadius + 1;
            break;
        }
        case RadialBlur:
            i[0] = Bounded(i[0], limit);
            // A length of 1 << 29 is kept, because times 4 it no longer fits a signed 32-bit count
            // and MustFail should see it. One less still fits and is reduced to 31.
            if (i[1] > kMaxRadialTable && !TooLarge(int64_t{i[1]} * 4)) i[1] %= kMaxRadialTable + 1;
            break;
        case LightRay: i[0] = Bounded(i[0], limit); break;
        case MoonLight:
            i[0] = Bounded(i[0], limit);
            i[6] = static_cast<uint8_t>(i[6]);
            break;
        case Bloom: {
            // Both casts come before the product, so neither factor is negative there. With a
            // limit of 60, i[2] = 4 and i[3] = 50 make 200, and i[3] becomes 50 % (60 / 4 + 1) =
            // 2. If i[2] alone exceeds the limit, the divisor is 1 and i[3] becomes 0.
            i[2] = static_cast<uint8_t>(i[2]);
            i[3] = static_cast<uint16_t>(i[3]);
            const int64_t taps = std::max(i[2], 1);
            if (taps * std::max(i[3], 1) > limit) i[3] %= static_cast<int32_t>(limit / taps + 1);
            break;
        }
        case PencilSketch: i[3] = static_cast<uint8_t>(i[3]); break;
        case Dreamy: i[6] = static_cast<uint8_t>(i[6]); break;
        default: break;
    }
}

// The harness demands E_FAIL whenever this returns true, so a condition belongs here only if the
// method has to refuse it. A false result promises nothing: the call may still fail, for instance
// through a failed allocation.
bool MustFail(const Call& call) {
    const int64_t input = calls::InputPixels(call);
    if (input < 0) return true;
    // InputPixels already counts the padded frame for GaussianBlur, so it is measured as it is;
    // for the other methods the count is rounded up to the scratch capacity.
    const int64_t scratch = call.method == GaussianBlur ? input : calls::CapacityPixels(input);
    if (TooLarge(scratch * 4) || scratch > INT32_MAX) return true;
    if (call.method == RadialBlur && call.ints[1] < 0) return true;
    for (int t = 0; t < 3; ++t)
        if (TooLarge(calls::TableBytes(call, t))) return true;
    return false;
}

// The bytes after the fields, which tables read in turn, from the start again when used up.
class Pool {
public:
    Pool(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    void Fill(std::vector<uint8_t>& table) {
        for (uint8_t& byte : table) {
            // With nothing to draw from, the table keeps the zeros it was resized with, and the
            // remainder by size_ below is not reached.
            if (size_ == 0) return;
            byte = data_[cursor_];
            // The cursor carries over between tables: from a pool of 3 bytes, a table of 5 takes
            // bytes 0, 1, 2, 0, 1 and the next table starts at byte 2.
            cursor_ = (cursor_ + 1) % size_;
        }
    }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t cursor_ = 0;
};

calls::Table DecodeTable(uint8_t mode, uint32_t value, int64_t bytes, int element, Pool& pool) {
    calls::Table table;
    table.null = mode % 4 == kNull;
    if (table.null || bytes > kMaxTableBytes) return table;
    table.bytes.resize(static_cast<std::size_t>(bytes));
    if (mode % 4 == kFromPool) {
        pool.Fill(table.bytes);
    } else {
        // The element width must be 1 to 4: zero would never advance, and more would read past the
        // entry. The minimum below cuts the last copy short when the length is not a multiple of
        // the width.
        for (std::size_t k = 0; k < table.bytes.size(); k += element) {
            const uint32_t entry = mode % 4 == kRamp ? value + static_cast<uint32_t>(k / element) : value;
            std::memcpy(table.bytes.data() + k, &entry, std::min<std::size_t>(element, table.bytes.size() - k));
        }
    }
    return table;
}

std::vector<uint32_t> Filled(int64_t pixels, uint32_t value) {
    return std::vector<uint32_t>(static_cast<std::size_t>(pixels), value);
}

}  // namespace

Input Decode(const uint8_t* data, std::size_t size) {
    Reader in(data, size);
    Input input;
    Call& call = input.call;
    call.method = static_cast<Slot>(in.Byte() % kSlotCount);
    const Layout& layout = LayoutOf(call.method);
    if (const uint8_t selector = in.Byte(); selector < kFirstSpecialSize) {
        // These two bytes exist only in this branch; a special size is complete with its selector.
        call.width = in.Byte() % (kMaxSide + 1);
        call.height = in.Byte() % (kMaxSide + 1);
    } else {
        const Size special = kSpecialSizes[(selector - kFirstSpecialSize) % std::size(kSpecialSizes)];
        call.width = special.width, call.height = special.height;
    }
    const uint8_t flags = in.Byte();
    call.onDevice = flags & 1;
    call.nullSrc = flags & 2, call.nullDst = flags & 4, call.nullResult = flags & 8;
    call.nullEdge = flags & 16, call.nullGray = flags & 32;
    // Most calls run on one worker, which is much faster; the split of launches among several
    // workers is the rarer case.
    input.workers = flags >> 6 == 3 ? 2 : 1;
    call.bRGB = in.Byte();
    call.bCopyToHost = in.Byte();
    if (const uint8_t failure = in.Byte(); failure >= kFirstFailure) input.failingAllocation = failure - kFirstFailure + 1;
    call.devicePadding = in.Word();
    const uint8_t frameMode = in.Byte();
    const uint32_t frameValue = in.Word();
    for (int k = 0; k < layout.ints; ++k) {
        // Mode and word are read in separate statements because the order in which function
        // arguments are evaluated is unspecified. The word is consumed in every mode, so the
        // fields after it do not shift.
        const uint8_t mode = in.Byte();
        call.ints[k] = DecodeInt(mode, in.Word());
    }
    for (int k = 0; k < layout.floats; ++k) {
        const uint8_t mode = in.Byte();
        call.floats[k] = DecodeFloat(mode, in.Word());
    }
    // Only modes and values are read here. The tables are built later, once their lengths are
    // final and the reader stands at the first pool byte.
    uint8_t tableModes[3] = {};
    uint32_t tableValues[3] = {};
    for (int t = 0; t < layout.tables; ++t) {
        tableModes[t] = in.Byte();
        tableValues[t] = in.Word();
    }
    BoundWork(call);
    // Has to follow BoundWork, which can bring a length back into range, and precede the building
    // of tables and frame, which depends on the answer.
    input.mustFail = MustFail(call);
    // An empty frame with a long side gets a Gaussian border too wide to be quick.
    if (!input.mustFail && calls::InputPixels(call) > kMaxInputPixels) call.width %= 65, call.height %= 65;

    Pool pool(in.rest(), in.remaining());
    for (int t = 0; t < layout.tables; ++t) {
        // A length of -1 or beyond 32 bits must not reach the resize, so that table is given
        // empty; other tables of the same call keep their contents.
        const int64_t bytes = input.mustFail && TooLarge(calls::TableBytes(call, t)) ? 0 : calls::TableBytes(call, t);
        call.tables[t] = DecodeTable(tableModes[t], tableValues[t], bytes, layout.element, pool);
    }
    // A call that must fail is given no frame at all: it must not read one.
    const int64_t pixels = input.mustFail ? 0 : calls::InputPixels(call);
    call.frame = frameMode % 2 == 0 ? calls::NoiseFrame(pixels, frameValue) : Filled(pixels, frameValue);
    return input;
}

// Returns empty when the format cannot express the call. The seed must be the one its noise frame
// was made from, since only the seed is stored and not the pixels.
std::vector<uint8_t> Encode(const Call& call, uint32_t seed) {
    Writer out;
    const Layout& layout = LayoutOf(call.method);
    out.Byte(static_cast<uint8_t>(call.method));
    if (call.width >= 0 && call.width <= kMaxSide && call.height >= 0 && call.height <= kMaxSide) {
        out.Byte(0);
        out.Byte(static_cast<uint8_t>(call.width));
        out.Byte(static_cast<uint8_t>(call.height));
    } else {
        const auto special = std::find_if(std::begin(kSpecialSizes), std::end(kSpecialSizes), [&](const Size& s) {
            return s.width == call.width && s.height == call.height;
        });
        // Other sizes, such as 100 x 100, have no encoding.
        if (special == std::end(kSpecialSizes)) return {};
        out.Byte(static_cast<uint8_t>(kFirstSpecialSize + (special - std::begin(kSpecialSizes))));
    }
    // The bit order matches the masks in Decode. Bits 6 and 7 stay clear, which selects one
    // worker.
    out.Byte(static_cast<uint8_t>(call.onDevice | call.nullSrc << 1 | call.nullDst << 2 | call.nullResult << 3 |
                                  call.nullEdge << 4 | call.nullGray << 5));
    out.Byte(call.bRGB);
    out.Byte(call.bCopyToHost);
    out.Byte(0);
    out.Word(call.devicePadding);
    out.Byte(0);
    out.Word(seed);
    for (int k = 0; k < layout.ints; ++k) {
        out.Byte(0);
        out.Word(static_cast<uint32_t>(call.ints[k]));
    }
    for (int k = 0; k < layout.floats; ++k) {
        uint32_t bits;
        std::memcpy(&bits, &call.floats[k], sizeof bits);
        out.Byte(0);
        out.Word(bits);
    }
    std::vector<uint8_t> pool;
    for (int t = 0; t < layout.tables; ++t) {
        // The pool holds the tables back to back, so on decoding each one draws exactly its own
        // bytes, provided its length is what TableBytes gives.
        out.Byte(call.tables[t].null ? kNull : kFromPool);
        out.Word(0);
        pool.insert(pool.end(), call.tables[t].bytes.begin(), call.tables[t].bytes.end());
    }
    out.bytes.insert(out.bytes.end(), pool.begin(), pool.end());
    // Decoding again catches whatever the format would alter: a Gaussian radius of 90 on a small
    // frame comes back as 90 % 41 = 8, and the result is then empty.
    const Input decoded = Decode(out.bytes.data(), out.bytes.size());
    return SameCall(decoded.call, call) ? out.bytes : std::vector<uint8_t>{};
}

bool SameCall(const Call& a, const Call& b) {
    auto sameTable = [](const calls::Table& x, const calls::Table& y) { return x.null == y.null && x.bytes == y.bytes; };
    // Compared by bits, so a NaN equals itself and 0.0 differs from -0.0. Unused entries count
    // too, and Decode leaves those at 0.
    auto sameFloat = [](float x, float y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    return a.method == b.method && a.width == b.width && a.height == b.height && a.frame == b.frame &&
           a.onDevice == b.onDevice && a.devicePadding == b.devicePadding && a.bRGB == b.bRGB &&
           a.bCopyToHost == b.bCopyToHost && a.ints == b.ints && sameFloat(a.floats[0], b.floats[0]) &&
           sameFloat(a.floats[1], b.floats[1]) && sameTable(a.tables[0], b.tables[0]) &&
           sameTable(a.tables[1], b.tables[1]) && sameTable(a.tables[2], b.tables[2]) && a.nullSrc == b.nullSrc &&
           a.nullDst == b.nullDst && a.nullResult == b.nullResult && a.nullEdge == b.nullEdge &&
           a.nullGray == b.nullGray;
}

}  // namespace vexlor::fuzz
