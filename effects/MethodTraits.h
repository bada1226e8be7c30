// The lines of the method table (effects/MethodTable.h) as types, table::<Method>, and as data,
// Traits(slot): the slot enum, each method's arguments, parameters struct and traits, held to the
// public header's signatures by static_asserts. It needs nothing but the public header and the
// parameters structs, so that the fuzz calls, the checksum test and the timing tool, which link
// nothing of the library, read it too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "effects/MethodTable.h"
#include "effects/Params.h"
#include "vexlor/Vexlor.h"

namespace vexlor {

// What a successful call writes to the host.
enum class HostWrites : uint8_t {
    kOnRequest,    // pDst, N pixels, when bCopyToHost is 1; the result is handed out through ppDevDst
    kPaddedFrame,  // pDst, the whole padded frame, on every call; nothing is handed out
    kAlways,       // pDst, N pixels, on every call; nothing is handed out
    kLayers,       // pDst and pDstGray, N pixels, and pbyDstEdge, N bytes, on every call; nothing handed out
};

// What a call does with the caller's device frame (pDevSrc).
enum class DeviceFrameUse : uint8_t {
    kRead,           // only read
    kRgbInPlace,     // an RGB frame is processed in place and handed back; a YUV frame is only read
    kRgbWorkBuffer,  // an RGB frame is overwritten as a work buffer; a YUV frame is only read
    kWorkBuffer,     // overwritten as a work buffer, whatever its format
};

// The frames a method takes: as its bRGB flag says, or always RGB or always YUV frames.
enum class Frames : uint8_t { kByFlag, kRgb, kYuv };

// The slots, in order.
enum class Slot : uint8_t {
#define VEXLOR_SLOT(name, ...) name,
    VEXLOR_METHODS(VEXLOR_SLOT)
#undef VEXLOR_SLOT
};
#define VEXLOR_COUNT(...) +1
inline constexpr int kSlotCount = 0 VEXLOR_METHODS(VEXLOR_COUNT);
#undef VEXLOR_COUNT

namespace table {

// How a call takes an argument: one of the frame's, or a parameter of the effect.
enum class Kind : uint8_t {
    kFrame,
    kInteger,  // an integer parameter, reserved ones included
    kFloat,
    kTable,    // a host table the method reads
    kOutput,   // a host buffer the method writes besides pDst
};

template <class T>
constexpr Kind KindOf() {
    if constexpr (std::is_floating_point_v<T>) return Kind::kFloat;
    else if constexpr (std::is_integral_v<T>) return Kind::kInteger;
    else if constexpr (std::is_const_v<std::remove_pointer_t<T>>) return Kind::kTable;
    else return Kind::kOutput;
}

// The arguments of the frame.
#define VEXLOR_FRAME_ARGUMENT(Role, T, field)                                                     \
    struct Role {                                                                                 \
        using Type = T;                                                                           \
        static constexpr Kind kKind = Kind::kFrame;                                               \
        template <class Params>                                                                   \
        static Type Get(const FrameArguments& frame, const Params&) { return frame.field; }       \
        template <class Params>                                                                   \
        static void Set(FrameArguments& frame, Params&, Type value) { frame.field = value; }      \
    };
VEXLOR_FRAME_ARGUMENT(Width, int32_t, nWidth)
VEXLOR_FRAME_ARGUMENT(Height, int32_t, nHeight)
VEXLOR_FRAME_ARGUMENT(Src, const uint32_t*, pSrc)
VEXLOR_FRAME_ARGUMENT(Dst, uint32_t*, pDst)
VEXLOR_FRAME_ARGUMENT(Rgb, uint8_t, bRGB)
VEXLOR_FRAME_ARGUMENT(DevSrc, uint32_t*, pDevSrc)
VEXLOR_FRAME_ARGUMENT(DevDst, uint32_t**, ppDevDst)
VEXLOR_FRAME_ARGUMENT(Copy, uint8_t, bCopyToHost)
#undef VEXLOR_FRAME_ARGUMENT

template <class Object>
constexpr Object& Member(Object& object) {
    return object;
}
template <auto First, auto... Rest, class Object>
constexpr auto& Member(Object& object) {
    return Member<Rest...>(object.*First);
}

// A field of the parameters struct, reached through the members Path (a member of a member).
template <auto... Path>
struct Field {
    template <class Params>
    static auto Get(const FrameArguments&, const Params& params) {
        return Member<Path...>(params);
    }
    template <class Params, class T>
    static void Set(FrameArguments&, Params& params, T value) {
        Member<Path...>(params) = value;
    }
};

// An argument the method ignores; hosts pass 0.
template <class T>
struct Reserved {
    using Type = T;
    static constexpr Kind kKind = Kind::kInteger;
    template <class Params>
    static Type Get(const FrameArguments&, const Params&) { return 0; }
    template <class Params>
    static void Set(FrameArguments&, Params&, Type) {}
};

// An argument of the method with parameters struct Params: its type and kind.
template <class Params, class Argument>
struct Typed : Argument {};
template <class Params, auto... Path>
struct Typed<Params, Field<Path...>> : Field<Path...> {
    using Type = std::remove_cv_t<std::remove_reference_t<decltype(Member<Path...>(std::declval<Params&>()))>>;
    static constexpr Kind kKind = KindOf<Type>();
};

template <class Params, class... Arguments>
struct ArgumentList {
    using Pointer = HRESULT (IVexlor::*)(typename Typed<Params, Arguments>::Type...);
    static constexpr int kCount = sizeof...(Arguments);
    static constexpr Kind kKinds[] = {Typed<Params, Arguments>::kKind...};

    static constexpr int CountOf(Kind kind) {
        int count = 0;
        for (const Kind k : kKinds) count += k == kind;
        return count;
    }
    // The bytes of an element of the method's tables, which are alike (4 when it has none).
    static constexpr int TableElementBytes() {
        int bytes = 0;
        ((bytes = Typed<Params, Arguments>::kKind == Kind::kTable
                      ? CheckedElement(bytes, ElementBytes<typename Typed<Params, Arguments>::Type>())
                      : bytes),
         ...);
        return bytes == 0 ? 4 : bytes;
    }
    // The place of argument `at` among the arguments of its kind.
    static constexpr int PlaceInKind(int at) {
        int place = 0;
        for (int k = 0; k < at; ++k) place += kKinds[k] == kKinds[at];
        return place;
    }

    // Calls the slot with every argument from `source.Get<Argument, place in its kind>()`.
    template <class Source>
    static HRESULT Call(IVexlor& vexlor, Pointer method, const Source& source) {
        return CallAt(vexlor, method, source, std::make_index_sequence<sizeof...(Arguments)>());
    }
    // The frame arguments and the parameters struct of a call's arguments.
    static void Unpack(FrameArguments& frame, Params& params, typename Typed<Params, Arguments>::Type... values) {
        (Typed<Params, Arguments>::Set(frame, params, values), ...);
    }

private:
    template <class Pointer>
    static constexpr int ElementBytes() {
        return int(sizeof(std::remove_pointer_t<Pointer>));
    }
    static constexpr int CheckedElement(int before, int bytes) {
        return before == 0 || before == bytes ? bytes : throw "the tables of a method have elements of one width";
    }
    template <class Source, std::size_t... At>
    static HRESULT CallAt(IVexlor& vexlor, Pointer method, const Source& source, std::index_sequence<At...>) {
        return (vexlor.*method)(source.template Get<Typed<Params, Arguments>, PlaceInKind(int(At))>()...);
    }
};

// The source of the arguments of a call with a frame and a parameters struct.
template <class Params>
struct FromStruct {
    const FrameArguments& frame;
    const Params& params;
    template <class Argument, int>
    typename Argument::Type Get() const {
        return Argument::Get(frame, params);
    }
};

// One line of the table.
#define VEXLOR_TABLE_LINE(name, ParamsStruct, command, host, deviceFrame, frames, ...)                      \
    struct name {                                                                                           \
        using Params = ParamsStruct;                                                                        \
        using Arguments = ArgumentList<Params, __VA_ARGS__, DevSrc, DevDst, Copy>;                          \
        static constexpr vexlor::Slot kSlot = vexlor::Slot::name;                                           \
        static constexpr auto kMethod = &IVexlor::name;                                                     \
        static constexpr const char* kName = #name;                                                         \
        static constexpr const char* kCommand = #command;                                                    \
        static constexpr HostWrites kHost = HostWrites::host;                                               \
        static constexpr DeviceFrameUse kDeviceFrame = DeviceFrameUse::deviceFrame;                         \
        static constexpr Frames kFrames = Frames::frames;                                                   \
        static_assert(std::is_same_v<decltype(kMethod), const typename Arguments::Pointer>,                    \
                      "the table's arguments of " #name " are those of its slot in the public header");                \
        static_assert((kFrames == Frames::kByFlag) == (Arguments::CountOf(Kind::kFrame) == 8),              \
                      "a method takes its frames by the flag exactly when it has bRGB");                               \
    };
#define F(member) Field<&Params::member>
#define R(member) Field<&Params::region, &Region::member>
VEXLOR_METHODS(VEXLOR_TABLE_LINE)
#undef R
#undef F
#undef VEXLOR_TABLE_LINE

// The table's lines as a list of types, for iterating them at compile time.
template <class... Lines>
struct LineList {
    static constexpr int kCount = sizeof...(Lines);
    // visit(Line{}) for the line of `slot`; its result.
    template <class Visit>
    static decltype(auto) AtSlot(Slot slot, Visit&& visit) {
        return Dispatch<Visit, Lines...>(slot, visit);
    }

private:
    template <class Visit, class Line, class... Rest>
    static decltype(auto) Dispatch(Slot slot, Visit& visit) {
        if constexpr (sizeof...(Rest) == 0) {
            return visit(Line{});
        } else {
            if (slot == Line::kSlot) return visit(Line{});
            return Dispatch<Visit, Rest...>(slot, visit);
        }
    }
};

// The lines in slot order: the list that the table's macro gives ends in End.
struct End {};
template <class Done, class... Rest>
struct WithoutEnd;
template <class... Done>
struct WithoutEnd<LineList<Done...>, End> {
    using Type = LineList<Done...>;
};
template <class... Done, class Next, class... Rest>
struct WithoutEnd<LineList<Done...>, Next, Rest...> : WithoutEnd<LineList<Done..., Next>, Rest...> {};
#define VEXLOR_LINE_TYPE(name, ...) name,
using Lines = WithoutEnd<LineList<>, VEXLOR_METHODS(VEXLOR_LINE_TYPE) End>::Type;
#undef VEXLOR_LINE_TYPE
static_assert(Lines::kCount == kSlotCount);

}  // namespace table

// A method's line as data, for what iterates the methods at run time.
struct MethodTraits {
    const char* name;
    const char* command;
    HostWrites host;
    DeviceFrameUse deviceFrame;
    Frames frames;
    ColorModel colorModel;
    // It stores its result through ppDevDst, and copies it to pDst only when asked.
    constexpr bool HandsOut() const { return host == HostWrites::kOnRequest; }
};

namespace table {
template <class... Lines>
constexpr std::array<MethodTraits, sizeof...(Lines)> TraitsOf(LineList<Lines...>) {
    return {{{Lines::kName, Lines::kCommand, Lines::kHost, Lines::kDeviceFrame, Lines::kFrames,
              Lines::Params::kColorModel}...}};
}
}  // namespace table

inline constexpr std::array<MethodTraits, kSlotCount> kMethodTraits = table::TraitsOf(table::Lines{});
constexpr const MethodTraits& Traits(Slot slot) { return kMethodTraits[static_cast<int>(slot)]; }

}  // namespace vexlor
