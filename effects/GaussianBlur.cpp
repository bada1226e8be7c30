// Gaussian blur: a separable convolution with the caller's integer mask of 2r + 1 taps, along the
// rows and then along the columns of a padded frame. The picture lies inside a border of at least
// r pixels, so the mask never leaves the buffer, and the caller gives the divisor of every picture
// column and row, which decides how the border enters the edge averages. Bytes 0, 1 and 2 are
// three independent channels; the whole padded frame always comes back to pDst.
#include <algorithm>

#include "effects/Effects.h"
#include "frame/Device.h"
#include "frame/Pipeline.h"

namespace vexlor::effects {
namespace {

VEXLOR_TEXTURE(uchar4, texRef_Src);
VEXLOR_TEXTURE(uchar4, texRef_Temp);
VEXLOR_TEXTURE(int, texRef_GaussianMask);
VEXLOR_TEXTURE(int, texRef_GaussianMaskSumWidth);
VEXLOR_TEXTURE(int, texRef_GaussianMaskSumHeight);

// One pass at the thread's padded position (x, y), which covers the frame once in 16 x 16 blocks.
// Only picture positions are written. The taps run along `tapStride` (1: the row, width: the
// column); `alongRows` picks the column divisor for the row pass and the row divisor otherwise.
__device__ __forceinline__ void FilterPass(const TextureReference<uchar4>& source, uint32_t* out, int width,
                                           int radius, int oriWidth, int oriHeight, bool alongRows) {
    const int x = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    const int y = static_cast<int>(blockIdx.y * blockDim.y + threadIdx.y);
    if (x < radius || x >= oriWidth + radius || y < radius || y >= oriHeight + radius) return;
    const int tapStride = alongRows ? 1 : width;
    const int first = y * width + x - radius * tapStride;
    int sum0 = 0, sum1 = 0, sum2 = 0;
    for (int k = 0; k <= 2 * radius; ++k) {
        const int weight = tex1Dfetch(texRef_GaussianMask, k);
        const uchar4 pixel = tex1Dfetch(source, first + k * tapStride);
        sum0 += weight * pixel.x, sum1 += weight * pixel.y, sum2 += weight * pixel.z;
    }
    const int divisor = alongRows ? tex1Dfetch(texRef_GaussianMaskSumWidth, x - radius)
                                  : tex1Dfetch(texRef_GaussianMaskSumHeight, y - radius);
    // Unmasked: a quotient outside 0..255 spills into the neighbouring byte.
    out[y * width + x] = static_cast<uint32_t>(GuardedDivide(sum0, divisor)) |
                         static_cast<uint32_t>(GuardedDivide(sum1, divisor)) << 8 |
                         static_cast<uint32_t>(GuardedDivide(sum2, divisor)) << 16;
}

__global__ void d_testing_filter_global_x(uint32_t* Temp, int width, int radius, int oriWidth, int oriHeight) {
    FilterPass(texRef_Src, Temp, width, radius, oriWidth, oriHeight, true);
}

// Reads the horizontal pass, whose rows outside the picture are zero.
__global__ void d_testing_filter_global_y(uint32_t* Dest, int width, int radius, int oriWidth, int oriHeight) {
    FilterPass(texRef_Temp, Dest, width, radius, oriWidth, oriHeight, false);
}

bool HasZero(const int32_t* values, int32_t count) { return std::find(values, values + count, 0) != values + count; }

}  // namespace

bool GaussianBlur(Scratch& scratch, const uint32_t* pSrc, uint32_t* pDst, int32_t nHeight, int32_t nWidth,
                  int32_t radius, const int32_t* pGaussianMask, const int32_t* pMaskSumWidth,
                  const int32_t* pMaskSumHeight, uint32_t* pDevSrc) {
    // The call frame has rejected a negative radius and a padded frame too large for 32-bit sizes.
    if (pGaussianMask == nullptr || pMaskSumWidth == nullptr || pMaskSumHeight == nullptr) return false;
    if (HasZero(pMaskSumWidth, nWidth) || HasZero(pMaskSumHeight, nHeight)) return false;
    device::ThreadSynchronize();
    const auto paddedWidth = static_cast<int32_t>(frame::PaddedSide(nWidth, radius));
    const auto paddedHeight = static_cast<int32_t>(frame::PaddedSide(nHeight, radius));
    const int64_t paddedBytes = int64_t{paddedWidth} * paddedHeight * 4;
    const uint32_t* const source = StageFrame(pSrc, pDevSrc, paddedBytes / 4, scratch.buffer1, paddedBytes / 4);

    device::DeviceBuffer temp, mask, columnDivisors, rowDivisors;
    if (!temp.Allocate(paddedBytes)) return false;
    device::Memset(temp.data(), 0, paddedBytes);
    const std::size_t maskBytes = (2 * std::size_t(radius) + 1) * 4, columnBytes = std::size_t(nWidth) * 4,
                      rowBytes = std::size_t(nHeight) * 4;
    if (!mask.Upload(pGaussianMask, maskBytes) || !columnDivisors.Upload(pMaskSumWidth, columnBytes) ||
        !rowDivisors.Upload(pMaskSumHeight, rowBytes))
        return false;
    // The kernels write only the picture: the border comes back zero.
    device::Memset(scratch.buffer3, 0, paddedBytes);

    const device::TextureBinding bindSrc(texRef_Src, source, paddedBytes);
    const device::TextureBinding bindMask(texRef_GaussianMask, mask.data(), maskBytes);
    const device::TextureBinding bindColumns(texRef_GaussianMaskSumWidth, columnDivisors.data(), columnBytes);
    const device::TextureBinding bindRows(texRef_GaussianMaskSumHeight, rowDivisors.data(), rowBytes);
    const LaunchShape blocks{dim3(paddedWidth / kBlockSide, paddedHeight / kBlockSide), dim3(kBlockSide, kBlockSide)};
    device::ThreadSynchronize();
    device::Launch<d_testing_filter_global_x>(blocks, temp.as<uint32_t>(), paddedWidth, radius, nWidth, nHeight);
    device::ThreadSynchronize();

    const device::TextureBinding bindTemp(texRef_Temp, temp.data(), paddedBytes);
    device::ThreadSynchronize();
    device::Launch<d_testing_filter_global_y>(blocks, scratch.buffer3, paddedWidth, radius, nWidth, nHeight);
    device::ThreadSynchronize();

    device::Memcpy(pDst, scratch.buffer3, paddedBytes, device::kDeviceToHost);
    device::ThreadSynchronize();
    return true;
}

}  // namespace vexlor::effects
