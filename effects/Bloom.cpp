// Bloom: a bright pass keeps what lies above a brightness threshold and compresses it; the bright
// image is then spread along the caller's light streaks (tap positions and weights) and added,
// with the bright image itself, onto the frame with saturation at 255. Bytes 0, 1 and 2 are three
// independent channels, whatever the frame's format.
#include "effects/Effects.h"
#include "frame/Device.h"
#include "frame/Pipeline.h"

namespace vexlor::effects {
namespace {

VEXLOR_TEXTURE(uchar4, texSrc);
VEXLOR_TEXTURE(uchar4, texDst);        // the bright image
VEXLOR_TEXTURE(int2, texKernelPos);    // tap offsets at the reference width, light-major
VEXLOR_TEXTURE(float, texWeight);      // weight k applies to tap k of every light

// A byte through the bright-pass curve: up to 172 gives 0, 173 gives 1, 255 gives 84.
__device__ __forceinline__ uint32_t BrightPass(uint32_t value) {
    const float level = static_cast<float>(value) / 255.0f * 2.2222223f;
    const float spread = level / 0.8f / 0.8f;
    const float excess = level * (spread + 1.0f) - 5.0f;
    const float z = excess > 0.0f ? excess : 0.0f;
    return TruncateToUint(z / (z + 10.0f) * 255.0f);
}

// Linear launch, one thread per pixel; padding threads write the padding of the bright image.
__global__ void highPassKernel(int /*width*/, int /*height*/, uint32_t* dst) {
    const int i = GridThreadX();
    const uchar4 pixel = tex1Dfetch(texSrc, i);
    dst[i] = Pack(BrightPass(pixel.x), BrightPass(pixel.y), BrightPass(pixel.z));
}

__device__ __forceinline__ int ClampToLine(int position, int length) {
    return position < 0 ? 0 : (position >= length ? length - 1 : position);
}

// accumulator + value * weight, truncated back to an unsigned integer (a negative sum gives 0).
__device__ __forceinline__ uint32_t Accumulate(uint32_t accumulator, uint32_t value, float weight) {
    return TruncateToUint(static_cast<float>(accumulator) + static_cast<float>(value) * weight);
}

// Linear launch, one thread per pixel. The taps are averaged over the taps of one light, not over
// the lights, so more lights give a stronger glow.
__global__ void bloomAndMergeKernel(int width, int height, uint32_t* dst, uint8_t kernelNumber, uint16_t lightNumber,
                                    uint16_t scaleRatio) {
    const int i = GridThreadX();
    uint32_t sum0 = 0, sum1 = 0, sum2 = 0;
    if (lightNumber > 0) {
        const int row = GuardedDivide(i, width);
        const int col = i - row * width;
        uint16_t tap = 0;  // wraps at 65536, like the table index it is
        for (int light = 0; light < lightNumber; ++light) {
            for (int k = 0; k < kernelNumber; ++k, ++tap) {
                const int2 offset = tex1Dfetch(texKernelPos, tap);
                const int sx = ClampToLine(offset.x * scaleRatio + col, width);
                const int sy = ClampToLine(offset.y * scaleRatio + row, height);
                const uchar4 bright = tex1Dfetch(texDst, sy * width + sx);
                const float weight = tex1Dfetch(texWeight, k);
                sum0 = Accumulate(sum0, bright.x, weight);
                sum1 = Accumulate(sum1, bright.y, weight);
                sum2 = Accumulate(sum2, bright.z, weight);
            }
        }
    }
    const uint32_t reciprocal = GuardedDivide(65536u, uint32_t{kernelNumber});
    const uchar4 own = tex1Dfetch(texDst, i);
    const uchar4 source = tex1Dfetch(texSrc, i);
    auto merge = [reciprocal](uint32_t s, uint32_t b, uint32_t sum) {
        const uint32_t value = s + b + ((reciprocal * sum) >> 16);
        return value < 255 ? value : 255u;
    };
    dst[i] = Pack(merge(source.x, own.x, sum0), merge(source.y, own.y, sum1), merge(source.z, own.z, sum2));
}

}  // namespace

bool Bloom(Scratch& scratch, int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst,
           uint32_t nReferenceWidth, int32_t, const int32_t* pKernelPos, const float* pWeight, uint8_t kernelNumber,
           uint16_t lightNumber, uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost) {
    // The tables are read wherever they have bytes to give: the weights whenever there are taps per
    // light, even with no light.
    const std::size_t tapBytes = std::size_t{kernelNumber} * lightNumber * sizeof(int2);
    const std::size_t weightBytes = std::size_t{kernelNumber} * sizeof(float);
    if (nReferenceWidth == 0) return false;
    if ((tapBytes != 0 && pKernelPos == nullptr) || (weightBytes != 0 && pWeight == nullptr)) return false;
    const int64_t pixels = frame::PixelCount(nWidth, nHeight);
    const LaunchShape launch = frame::LinearLaunch(pixels);
    const std::size_t brightBytes = std::size_t{launch.grid.x} * kBlockThreads * 4;
    const auto scaleRatio = static_cast<uint16_t>(static_cast<uint32_t>(nWidth) / nReferenceWidth);
    device::ThreadSynchronize();

    const uint32_t* input = StageFrame(pSrc, pDevSrc, pixels, scratch.buffer1);
    const device::TextureBinding bindSrc(texSrc, input, pixels * 4);

    device::DeviceBuffer bright;
    if (!bright.Allocate(brightBytes)) return false;
    const device::TextureBinding bindBright(texDst, bright.data(), brightBytes);
    device::DeviceBuffer taps;
    if (!taps.Upload(pKernelPos, tapBytes)) return false;
    const device::TextureBinding bindTaps(texKernelPos, taps.data(), tapBytes);
    device::DeviceBuffer weights;
    if (!weights.Upload(pWeight, weightBytes)) return false;
    const device::TextureBinding bindWeights(texWeight, weights.data(), weightBytes);
    device::ThreadSynchronize();

    device::Launch<highPassKernel>(launch, nWidth, nHeight, bright.as<uint32_t>());
    device::ThreadSynchronize();
    device::Launch<bloomAndMergeKernel>(launch, nWidth, nHeight, scratch.buffer3, kernelNumber, lightNumber,
                                        scaleRatio);
    device::ThreadSynchronize();

    HandOff(scratch.buffer3, pixels, ppDevDst, pDst, bCopyToHost);
    device::ThreadSynchronize();
    return true;
}

}  // namespace vexlor::effects
