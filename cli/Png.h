// PNG pictures in and out, with their alpha, and the built-in sample picture.
#pragma once

#include <cstdint>
#include <string>

#include "options/Effect.h"

namespace vexlor::cli {

struct LoadedPicture {
    options::Picture picture;  // alpha in byte 3, 255 where the file has none
    bool hasAlpha = false;     // the file has an alpha channel or a transparent colour
    bool sixteenBits = false;  // the file has 16 bits a channel, which are read as 8
};

// Reads a PNG file ("-": standard input). Its header is checked against `maxPixels` and the
// library's limits before any pixel is decoded. Throws std::runtime_error with the reason.
LoadedPicture LoadPng(const std::string& path, int64_t maxPixels);

// zlib's levels: 1 is fast, 9 makes the smallest files; 0 stores without compression.
inline constexpr int kFastPngCompression = 1;

// The PNG file of a picture, with an alpha channel when `withAlpha`, compressed at `level` 0..9.
std::string EncodePng(const options::Picture& picture, bool withAlpha, int level = kFastPngCompression);

// A 640 x 360 picture with a bright sun over a graded sky, hills and stripes.
options::Picture SamplePicture();

}  // namespace vexlor::cli
