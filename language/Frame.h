// Frames, their sizes and the shapes of the launches over them.
//
// A frame is nWidth x nHeight packed pixels, row 0 first, pixel (x, y) at index y * nWidth + x.
// Buffers on the device hold P = (N / 256 + 1) * 256 pixels, whole blocks with at least one pixel
// to spare, so that per-pixel launches need no tail test: the threads past the last pixel write
// into the padding, which nothing reads.
#pragma once

#include <cstdint>

#include "language/Arithmetic.h"
#include "language/Cuda.h"

namespace vexlor {

inline constexpr int kBlockSide = 16;
inline constexpr int kBlockThreads = 256;

// Packed pixels: byte 0 + byte 1 * 2^8 + byte 2 * 2^16 + byte 3 * 2^24.
VEXLOR_SHARED_CODE uint32_t Pack(uint32_t byte0, uint32_t byte1, uint32_t byte2, uint32_t byte3 = 0) {
    return (byte0 & 0xFF) | (byte1 & 0xFF) << 8 | (byte2 & 0xFF) << 16 | byte3 << 24;
}

VEXLOR_SHARED_CODE uchar4 Unpack(uint32_t pixel) {
    return uchar4{static_cast<unsigned char>(pixel), static_cast<unsigned char>(pixel >> 8),
                  static_cast<unsigned char>(pixel >> 16), static_cast<unsigned char>(pixel >> 24)};
}

// Integer luma of an RGB pixel (16..235 for bytes), in signed arithmetic with an arithmetic shift.
VEXLOR_SHARED_CODE int32_t Luma(int32_t blue, int32_t green, int32_t red) {
    return (green * 2064 + red * 1053 + blue * 401 + 67584) >> 12;
}

// The thread's place, one helper per launch shape (the shapes are below).
//
// Per-pixel launches (linear, pixel and resampling): the flat pixel index. The blocks lie in one
// row, so under 16 x 16 blocks thread (x, y) of block b takes pixel 16 b + x + 16 G y of a grid of
// G blocks, and under blocks of 256 threads pixel 256 b + x. Unsigned 32-bit arithmetic. Each
// helper also takes the piece of the launch that the thread runs in (GridPiece), when it is one.
__device__ __forceinline__ uint32_t PixelIndex(const GridPiece& piece = WholeGrid()) {
    const uint3 position = GridPosition(piece);
    return position.x + GridWidth(piece) * position.y;
}

// The thread's pixel under a per-pixel launch with its column x and row y in a frame `width` wide.
struct FramePixel {
    int i, x, y;
};

__device__ __forceinline__ FramePixel PixelOfFrame(int width, const GridPiece& piece = WholeGrid()) {
    const int i = static_cast<int>(PixelIndex(piece));
    const int y = GuardedDivide(i, width);
    return {i, i - y * width, y};
}

// Row and column launches: the row or column of the thread.
__device__ __forceinline__ int LineIndex(const GridPiece& piece = WholeGrid()) {
    return static_cast<int>(GridPosition(piece).x);
}

// Tile launches over a frame `width` positions wide: the thread's column and row. The tiles lie
// in one row of blocks, numbered row of tiles by row of tiles.
__device__ __forceinline__ int2 TilePosition(int width, const GridPiece& piece = WholeGrid()) {
    const uint32_t across = (static_cast<uint32_t>(width) + kBlockSide - 1) / kBlockSide, block = BlockColumn(piece);
    const uint32_t tileRow = GuardedDivide(block, across), tileColumn = block - tileRow * across;
    return int2{static_cast<int>(tileColumn * blockDim.x + threadIdx.x),
                static_cast<int>(tileRow * blockDim.y + threadIdx.y)};
}

struct LaunchShape {
    dim3 grid;
    dim3 block;
    // The threads of a block meet at barriers (__syncthreads).
    bool cooperative = false;
};

// Host-side sizes. They are computed in 64 bits; a frame whose sizes do not fit the 32-bit
// arithmetic of the device code is rejected before any of them is used.
namespace frame {

inline int64_t PixelCount(int32_t width, int32_t height) { return int64_t{width} * height; }

inline int64_t PaddedPixelCount(int64_t pixels) { return (pixels / kBlockThreads + 1) * kBlockThreads; }

// A side of a frame with a border of `radius` on each end, in whole blocks with at least one pixel
// to spare: ((side + 2 radius) / 16 + 1) * 16.
inline int64_t PaddedSide(int64_t side, int64_t radius) { return ((side + 2 * radius) / kBlockSide + 1) * kBlockSide; }

// One thread per pixel in blocks of 256: (ceil(N / 256), 1, 1) x (256, 1, 1).
inline LaunchShape LinearLaunch(int64_t pixels) {
    return {dim3(static_cast<unsigned>((pixels + kBlockThreads - 1) / kBlockThreads)), dim3(kBlockThreads)};
}

// One thread per pixel in 16 x 16 blocks: (N / 256 + 1, 1, 1) x (16, 16, 1).
inline LaunchShape PixelLaunch(int64_t pixels) {
    return {dim3(static_cast<unsigned>(pixels / kBlockThreads + 1)), dim3(kBlockSide, kBlockSide)};
}

// One thread per row.
inline LaunchShape RowLaunch(int32_t height) {
    return {dim3(static_cast<unsigned>((kBlockThreads + int64_t{height} - 1) / kBlockThreads)), dim3(kBlockThreads)};
}

// One thread per column.
inline LaunchShape ColumnLaunch(int32_t width) { return RowLaunch(width); }

// One thread per position of a width x height frame in 16 x 16 tiles, the ceil(width / 16) x
// ceil(height / 16) tiles in one row of blocks: (tiles, 1, 1) x (16, 16, 1). A grid of the tiles'
// own rows and columns would reach the devices' limit of 65535 on grid.y at 1,048,576 rows; one row
// of blocks holds every frame of 32-bit size (2^21 tiles at most).
inline LaunchShape TileLaunch(int64_t width, int64_t height) {
    const int64_t across = (width + kBlockSide - 1) / kBlockSide, down = (height + kBlockSide - 1) / kBlockSide;
    return {dim3(static_cast<unsigned>(across * down)), dim3(kBlockSide, kBlockSide)};
}

// One block of 256 threads that synchronise.
inline LaunchShape SingleBlockLaunch() { return {dim3(1), dim3(kBlockThreads), true}; }

// One block of 256 threads that do not meet (LineIndex() is the thread's place in it).
inline LaunchShape BlockLaunch() { return {dim3(1), dim3(kBlockThreads)}; }

// A single thread.
inline LaunchShape ThreadLaunch() { return {dim3(1), dim3(1)}; }

}  // namespace frame
}  // namespace vexlor
