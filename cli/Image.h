// Pictures for the tool: PNG files in and out, the built-in sample frame, and the conversion of a
// frame between RGB and YUV with the library's own per-pixel conversions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexlor::cli {

// Packed pixels as the library takes them: an RGB frame (bytes blue, green, red) or, after
// ToYuv, a YUV frame (bytes V, U, Y).
struct Image {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
};

// Throws std::runtime_error with a one-line reason when the file cannot be read or written.
Image LoadPng(const std::string& path);
void SavePng(const std::string& path, const Image& image);

// A 640 x 360 picture with a bright sun over a graded sky, hills and stripes.
Image SampleFrame();

void ToYuv(Image& image);
void ToRgb(Image& image);

}  // namespace vexlor::cli
