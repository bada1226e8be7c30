// Calls of every IVexlor method written as data: the method, the frame, the flags, the numbers and
// the tables. The fuzz target builds them from its input, the tests and drivers take ordinary ones
// from a table, and all of them make the call the same way, through any IVexlor: one linked in or
// one from a loaded library. Only the public header is used.
//
// These calls run on the CPU backend, whose device memory is host memory: a device frame is plain
// memory here, and a result handed out through ppDevDst is read directly.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "effects/MethodTraits.h"
#include "vexlor/Vexlor.h"

namespace vexlor::calls {

// A call's method, by its slot; its traits are Traits(slot) (effects/MethodTable.h).
using vexlor::Slot;

// A host table the method reads; `null` passes a null pointer.
struct Table {
    bool null = false;
    std::vector<uint8_t> bytes;
};

// Every input of one call. The meaning of ints, floats and tables follows the method's parameter
// list, in order (its line in effects/MethodTable.h); unused entries are 0.
struct Call {
    Slot method = Slot::GaussianBlur;
    int32_t width = 0, height = 0;
    // The input frame: width * height pixels (slot 0: the padded frame). Fewer when that many
    // cannot be given, for a frame the call must refuse.
    std::vector<uint32_t> frame;
    bool onDevice = false;          // passed as pDevSrc instead of pSrc
    uint32_t devicePadding = 0;     // the device frame's pixels past the frame
    uint8_t bRGB = 1, bCopyToHost = 1;
    std::array<int32_t, 8> ints{};
    std::array<float, 2> floats{};
    std::array<Table, 3> tables{};
    // Pointers passed as null on purpose.
    bool nullSrc = false, nullDst = false, nullResult = false, nullEdge = false, nullGray = false;
};

// Sizes as the library computes them, in 64 bits; -1 for a negative side or radius. Huge values
// saturate at INT64_MAX.
int64_t FramePixels(int32_t width, int32_t height);
// P: the capacity of a scratch buffer in pixels, (N / 256 + 1) * 256.
int64_t CapacityPixels(int64_t pixels);
// W' * H' of slot 0.
int64_t PaddedFramePixels(int32_t width, int32_t height, int32_t radius);
// The pixels of the input frame, of pDst's documented output, and of a device frame's capacity.
int64_t InputPixels(const Call& call);
int64_t OutputPixels(const Call& call);
int64_t DeviceCapacityPixels(const Call& call);
// The bytes the method reads from table t (-1: more than any host could give).
int64_t TableBytes(const Call& call, int t);

// Host buffers start as this; a pixel still holding it was not written.
inline constexpr uint32_t kCanary = 0xA5A5A5A5u;
inline constexpr uint8_t kCanaryByte = 0xA5;
// Canary pixels that follow every output and device frame.
inline constexpr std::size_t kGuardPixels = 64;
// What ppDevDst holds before the call: not null, and never a result.
uint32_t* Unset();

// What one call gave back.
struct Outcome {
    HRESULT code = E_FAIL;
    std::vector<uint32_t> dst;   // pDst: the output pixels, then kGuardPixels canaries
    std::vector<uint8_t> edge;   // slot 13's pbyDstEdge, then 4 * kGuardPixels canary bytes
    std::vector<uint32_t> gray;  // slot 13's pDstGray, then kGuardPixels canaries
    uint32_t* result = nullptr;  // ppDevDst after the call: Unset() when nothing was stored
    std::vector<uint32_t> handedOut;    // the N pixels at `result`, when it was stored
    std::vector<uint32_t> deviceFrame;  // the device frame after the call, then its guard
};

// Makes the call. Every buffer is allocated to the length the method is documented to use, so
// that AddressSanitizer sees any access beyond it; outputs and the device frame carry guards.
Outcome Make(IVexlor& vexlor, const Call& call);

// Nothing but the method call itself, on buffers the caller prepared.
struct Buffers {
    const uint32_t* pSrc;
    uint32_t* pDst;
    uint32_t* pDevSrc;
    uint32_t** ppDevDst;
    uint8_t* pbyDstEdge;
    uint32_t* pDstGray;
    std::array<const void*, 3> tables;
};
HRESULT Invoke(IVexlor& vexlor, const Call& call, const Buffers& buffers);
// The call's own tables as Buffers gives them (null for a null table), for a caller that makes
// the call on buffers of its own.
std::array<const void*, 3> TablesOf(const Call& call);

// What the outcome breaks of the call contract, or empty: only 0 or 0x80004005 comes back; a
// failure writes nothing to the host and hands nothing out; a success writes only the documented
// outputs and hands out (where the method does) a frame that equals the host copy; the device
// frame is written only where the method may, and never past its capacity.
std::string ContractBreach(const Call& call, const Outcome& outcome);

// The call described for a message.
std::string Describe(const Call& call);

// A frame of varied colours with non-zero byte 3, the same for the same seed.
std::vector<uint32_t> NoiseFrame(int64_t pixels, uint32_t seed);

// An ordinary call of `method` on a width x height noise frame: parameters as a host would pass
// them, tables of the lengths the method reads, an RGB frame (YUV for the YUV-only methods) given
// on the host and copied back.
Call OrdinaryCall(Slot method, int32_t width, int32_t height, uint32_t seed = 1);

// The ways a frame comes in that `method` distinguishes: bRGB 1 and 0 where it has the flag,
// host and device input, and copying to the host or not where the flag is looked at.
std::vector<Call> Paths(const Call& ordinary);

}  // namespace vexlor::calls
