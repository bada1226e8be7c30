// PNG pictures in and out, with their alpha, and the built-in sample picture.
#pragma once

#include <cstdint>
#include <string>

#include "options/Effect.h"

namespace vexlor::cli {

struct LoadedPicture {
    options::Picture picture;  // alpha in byte 3, 255 where the file has none
    bool hasAlpha = false;     // the file has an alpha channel or a transparent colour
};

// Reads a PNG file ("-": standard input). Its header is checked against `maxPixels` and the
// library's limits before any pixel is decoded. Throws std::runtime_error with the reason.
LoadedPicture LoadPng(const std::string& path, int64_t maxPixels);

// The PNG file of a picture, with an alpha channel when `withAlpha`.
std::string EncodePng(const options::Picture& picture, bool withAlpha);

// A 640 x 360 picture with a bright sun over a graded sky, hills and stripes.
options::Picture SamplePicture();

}  // namespace vexlor::cli
