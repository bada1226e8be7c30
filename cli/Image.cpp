/*
 * Reads and writes PNG files through libpng's simplified interface, draws the sample frame and
 * converts frames between RGB and YUV. A picture is held as one 32-bit word per pixel: LoadPng
 * clears the top byte, and SavePng sets it to opaque in a copy. ToYuv and ToRgb rewrite the pixels
 * in place, and an Image carries no mark of which form it holds, so callers must keep track.
 */
#include "cli/Image.h"

#include <png.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "frame/ColorConversion.h"

namespace vexlor::cli {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The returned handle closes the file when it goes out of scope, also when a later step throws.
File Open(const std::string& path, const char* mode) {
    File file(std::fopen(path.c_str(), mode));
    if (!file) throw std::runtime_error("cannot open " + path);
    return file;
}

}  // namespace

Image LoadPng(const std::string& path) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    File file = Open(path, "rb");
    if (!png_image_begin_read_from_stdio(&png, file.get()))
        throw std::runtime_error(path + ": " + png.message);
    // Bytes blue, green, red, alpha: a packed RGB frame once read as little-endian words.
    png.format = PNG_FORMAT_BGRA;
    if (png.width > 32767 || png.height > 32767) {
        // libpng releases its state itself when a read fails or finishes; leaving between the two
        // calls needs this explicit release.
        png_image_free(&png);
        throw std::runtime_error(path + ": larger than 32767 pixels on a side");
    }
    Image image{static_cast<int32_t>(png.width), static_cast<int32_t>(png.height),
                std::vector<uint32_t>(std::size_t{png.width} * png.height)};
    if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr))
        throw std::runtime_error(path + ": " + png.message);
    for (uint32_t& pixel : image.pixels) pixel &= 0x00FFFFFF;
    return image;
}

void SavePng(const std::string& path, const Image& image) {
    std::vector<uint32_t> opaque(image.pixels);
    // A loaded frame has alpha 0 throughout, so without this the saved picture would be fully
    // transparent.
    for (uint32_t& pixel : opaque) pixel |= 0xFF000000;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_BGRA;
    File file = Open(path, "wb");
    if (!png_image_write_to_stdio(&png, file.get(), 0, opaque.data(), 0, nullptr))
        throw std::runtime_error(path + ": " + png.message);
}

Image SampleFrame() {
    constexpr int kWidth = 640, kHeight = 360;
    Image image{kWidth, kHeight, std::vector<uint32_t>(kWidth * kHeight)};
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const double sky = double(y) / kHeight;
            double red = 40 + 150 * sky, green = 60 + 90 * sky, blue = 150 - 60 * sky;
            // The hill line stays between y = 190 and 310, and the sun's ring ends at y = 180, so
            // the two do not overlap.
            const double hill = 250 + 40 * std::sin(x / 70.0) + 20 * std::sin(x / 23.0);
            if (y > hill) {
                const bool stripe = ((x + 2 * y) / 24) % 2 == 0;
                red = stripe ? 60 : 90, green = stripe ? 120 : 150, blue = stripe ? 40 : 70;
            }
            const double sun = std::hypot(x - 400.0, y - 120.0);
            // Within 45 pixels the disc replaces the sky; from there to 60 a ring goes halfway to
            // a warm tint, so a red of 110 becomes 182.5.
            if (sun < 45) red = 255, green = 240, blue = 200;
            else if (sun < 60) red += (255 - red) / 2, green += (230 - green) / 2, blue += (170 - blue) / 2;
            image.pixels[std::size_t(y) * kWidth + x] =
                Pack(static_cast<uint32_t>(blue), static_cast<uint32_t>(green), static_cast<uint32_t>(red));
        }
    }
    return image;
}

void ToYuv(Image& image) {
    for (uint32_t& pixel : image.pixels) pixel = RgbToYuv(Unpack(pixel));
}

void ToRgb(Image& image) {
    for (uint32_t& pixel : image.pixels) pixel = YuvToRgb(Unpack(pixel));
}

}  // namespace vexlor::cli
