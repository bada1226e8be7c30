// Glow: the frame is box-blurred twice with an exact separable box average, then brightened by a
// linear dodge of the caller's strength. The blur works on the bytes of either frame format; the
// dodge has a kernel for RGB frames and one for YUV frames, which dodges in RGB and adds the
// change back in YUV.
//
// The horizontal pass keeps, beside each quotient, the remainders of its division and the window
// size, so that the vertical pass can divide the exact sum over the whole rectangle once.
#include "effects/Effects.h"
#include "frame/BoxBlur.h"
#include "frame/Device.h"
#include "frame/FixedPointYCbCr.h"
#include "frame/Pipeline.h"

namespace vexlor::effects {
namespace {

// The window size is kept in one byte of the remainder plane: at most 255 pixels.
constexpr int kMaxRadius = 127;

VEXLOR_TEXTURE(uchar4, texRef_Src);   // the input buffer
VEXLOR_TEXTURE(uchar4, texRef_Dest);  // horizontal quotients
VEXLOR_TEXTURE(uchar4, texRef_Temp);  // remainder plane: remainders in bytes 0..2, window size in byte 3

struct ChannelSums {
    uint32_t c0, c1, c2;
    __device__ __forceinline__ void operator+=(const ChannelSums& o) { c0 += o.c0, c1 += o.c1, c2 += o.c2; }
    __device__ __forceinline__ void operator-=(const ChannelSums& o) { c0 -= o.c0, c1 -= o.c1, c2 -= o.c2; }
};

__device__ __forceinline__ int GlowRadius(int width, int height, int blurRadius) {
    return BoxBlurRadius(width, height, blurRadius < kMaxRadius ? blurRadius : kMaxRadius);
}

// Walks positions 0..length-1 of a line with a running sum over the window p - radius .. p + radius
// cut to the line, and emits each position with the number of pixels in its window. The radius is
// less than the length.
template <class Read, class Emit>
__device__ __forceinline__ void SlideWindow(int length, int radius, Read read, Emit emit) {
    ChannelSums sum{0, 0, 0};
    for (int p = 0; p < radius; ++p) sum += read(p);
    for (int p = 0; p < length; ++p) {
        if (p + radius < length) sum += read(p + radius);
        if (p > radius) sum -= read(p - radius - 1);
        const int first = p > radius ? p - radius : 0;
        const int last = p + radius < length ? p + radius : length - 1;
        emit(p, static_cast<uint32_t>(last - first + 1), sum);
    }
}

// Row launch: thread t blurs row t into quotients (dst) and the remainder plane (TempBuffer).
__global__ void d_global_Glow_Blur_Step1(int width, int height, uint32_t* dst, int blurRadius, uint32_t* TempBuffer) {
    const int row = GridThreadX();
    if (row >= height) return;
    const int start = row * width;
    auto read = [start](int x) {
        const uchar4 pixel = tex1Dfetch(texRef_Src, start + x);
        return ChannelSums{pixel.x, pixel.y, pixel.z};
    };
    auto emit = [start, dst, TempBuffer](int x, uint32_t n, const ChannelSums& s) {
        const uint32_t q0 = s.c0 / n, q1 = s.c1 / n, q2 = s.c2 / n;
        dst[start + x] = Pack(q0, q1, q2);
        TempBuffer[start + x] = Pack(s.c0 - n * q0, s.c1 - n * q1, s.c2 - n * q2, n);
    };
    SlideWindow(width, GlowRadius(width, height, blurRadius), read, emit);
}

// Column launch: thread t sums the exact horizontal sums down column t and divides once by the
// rectangle's size.
__global__ void d_global_Glow_Blur_Step2(int width, int height, uint32_t* dst, int blurRadius) {
    const int column = GridThreadX();
    if (column >= width) return;
    const uint32_t rowWindow = tex1Dfetch(texRef_Temp, column).w;  // the same on every row
    auto read = [width, column](int y) {
        const uchar4 quotient = tex1Dfetch(texRef_Dest, y * width + column);
        const uchar4 rest = tex1Dfetch(texRef_Temp, y * width + column);
        const uint32_t n = rest.w;
        return ChannelSums{rest.x + n * quotient.x, rest.y + n * quotient.y, rest.z + n * quotient.z};
    };
    auto emit = [width, column, dst, rowWindow](int y, uint32_t m, const ChannelSums& s) {
        const uint32_t area = m * rowWindow;
        dst[y * width + column] = Pack(GuardedDivide(s.c0, area), GuardedDivide(s.c1, area), GuardedDivide(s.c2, area));
    };
    SlideWindow(height, GlowRadius(width, height, blurRadius), read, emit);
}

// x + x * strength in 16.16 fixed point, capped at 255 (no lower bound).
__device__ __forceinline__ int Dodge(int x, int blendDegree) {
    const int boosted = x + ((x * blendDegree) >> 16);
    return boosted < 255 ? boosted : 255;
}

// Pixel launch; padding threads write the padding of Dest. The low 8 bits are stored.
__global__ void d_global_Glow_LinearDodge_RGB(int width, int height, uint32_t* Dest, int blendDegree) {
    const uint32_t i = FlatPixelIndex(width, height);
    const uchar4 pixel = tex1Dfetch(texRef_Src, static_cast<int>(i));
    Dest[i] = Pack(Dodge(pixel.x, blendDegree), Dodge(pixel.y, blendDegree), Dodge(pixel.z, blendDegree));
}

// Pixel launch. Dodges in unclamped 12-bit RGB and adds the change back in YUV, so a grey pixel
// (equal changes) keeps its chroma; a component above 255 is pulled down to 255 at any strength.
__global__ void d_global_Glow_LinearDodge_YUV(int width, int height, uint32_t* Dest, int blendDegree) {
    const uint32_t i = FlatPixelIndex(width, height);
    const uchar4 pixel = tex1Dfetch(texRef_Src, static_cast<int>(i));
    const int v = pixel.x, u = pixel.y, y = pixel.z;
    const FixedPointRgb rgb = ToFixedPointRgb(y, u, v);
    const int dR = Dodge(rgb.red, blendDegree) - rgb.red;
    const int dG = Dodge(rgb.green, blendDegree) - rgb.green;
    const int dB = Dodge(rgb.blue, blendDegree) - rgb.blue;
    const int dY = (1053 * dR + 2064 * dG + 401 * dB + 2048) >> 12;
    const int dU = (1798 * dB - 606 * dR - 1192 * dG + 2048) >> 12;
    const int dV = (1798 * dR - 1507 * dG - 291 * dB + 2048) >> 12;
    Dest[i] = Pack(ClampToByte(v + dV), ClampToByte(u + dU), ClampToByte(y + dY));
}

}  // namespace

bool Glow(Scratch& scratch, int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, int32_t blurRadius,
          float fBlendDegree, uint8_t bRGB, uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost) {
    if (blurRadius < 0) return false;
    const int64_t pixels = frame::PixelCount(nWidth, nHeight);
    const std::size_t frameBytes = static_cast<std::size_t>(pixels) * 4;
    device::ThreadSynchronize();

    // The vertical pass writes back into the input buffer: a caller's device frame ends up blurred.
    uint32_t* const input = StageFrame(pSrc, pDevSrc, pixels, scratch.buffer1);
    device::DeviceBuffer remainders;
    if (!remainders.Allocate(frame::PaddedPixelCount(pixels) * 4)) return false;
    const device::TextureBinding bindSrc(texRef_Src, input, frameBytes);
    const device::TextureBinding bindDest(texRef_Dest, scratch.buffer3, frameBytes);
    const device::TextureBinding bindTemp(texRef_Temp, remainders.data(), frameBytes);
    device::ThreadSynchronize();

    for (int pass = 0; pass < 2; ++pass) {
        device::Launch<d_global_Glow_Blur_Step1>(frame::RowLaunch(nHeight), nWidth, nHeight, scratch.buffer3,
                                                 blurRadius, remainders.as<uint32_t>());
        device::ThreadSynchronize();
        device::Launch<d_global_Glow_Blur_Step2>(frame::ColumnLaunch(nWidth), nWidth, nHeight, input, blurRadius);
        device::ThreadSynchronize();
    }

    const int32_t blendDegree = TruncateToInt(fBlendDegree * 65536.0f);
    const LaunchShape launch = frame::PixelLaunch(pixels);
    if (bRGB == 1) {
        device::Launch<d_global_Glow_LinearDodge_RGB>(launch, nWidth, nHeight, scratch.buffer3, blendDegree);
    } else {
        device::Launch<d_global_Glow_LinearDodge_YUV>(launch, nWidth, nHeight, scratch.buffer3, blendDegree);
    }
    device::ThreadSynchronize();

    HandOff(scratch.buffer3, pixels, ppDevDst, pDst, bCopyToHost);
    device::ThreadSynchronize();
    return true;
}

}  // namespace vexlor::effects
