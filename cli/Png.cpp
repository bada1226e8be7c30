#include "cli/Png.h"

#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "cli/Errors.h"
#include "cli/Files.h"

namespace vexlor::cli {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

std::string Mebibytes(int64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MiB"; }

// Frees the reader's memory on every way out.
struct ImageReader {
    png_image png{};
    ImageReader() { png.version = PNG_IMAGE_VERSION; }
    ~ImageReader() { png_image_free(&png); }
};

}  // namespace

LoadedPicture LoadPng(const std::string& path, int64_t maxPixels) {
    std::unique_ptr<std::FILE, FileCloser> opened;
    std::FILE* file = stdin;
    if (!IsStandardStream(path)) {
        struct stat status {};
        if (stat(path.c_str(), &status) != 0) throw std::runtime_error(SystemError("cannot read it", errno));
        if (S_ISDIR(status.st_mode)) throw std::runtime_error("it is a folder, not a PNG file");
        opened.reset(std::fopen(path.c_str(), "rb"));
        if (!opened) throw std::runtime_error(SystemError("cannot open it", errno));
        file = opened.get();
    }
    ImageReader reader;
    png_image& png = reader.png;
    if (!png_image_begin_read_from_stdio(&png, file))
        throw std::runtime_error(std::string("not a PNG picture vexlor can read (libpng: ") + png.message + ")");

    // The header is all that is read so far: the limits come before the pixels.
    const int64_t width = png.width, height = png.height, pixels = width * height;
    const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
    if (pixels > maxPixels)
        throw std::runtime_error(size + " (" + std::to_string(pixels) + "), more than --max-pixels " +
                                 std::to_string(maxPixels) + "; decoding it would take " + Mebibytes(pixels * 4) +
                                 " or more");
    options::CheckPictureSize(width, height);

    LoadedPicture loaded;
    loaded.hasAlpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    // Bytes blue, green, red, alpha: a packed RGB frame once read as little-endian words.
    png.format = PNG_FORMAT_BGRA;
    loaded.picture = {static_cast<int32_t>(width), static_cast<int32_t>(height),
                      std::vector<uint32_t>(static_cast<std::size_t>(pixels))};
    if (!png_image_finish_read(&png, nullptr, loaded.picture.pixels.data(), 0, nullptr))
        throw std::runtime_error(std::string("damaged or cut short (libpng: ") + png.message + ")");
    return loaded;
}

std::string EncodePng(const options::Picture& picture, bool withAlpha) {
    const std::size_t count = picture.pixels.size();
    std::vector<uint8_t> bytes(count * (withAlpha ? 4 : 3));
    for (std::size_t i = 0, at = 0; i < count; ++i) {
        const uint32_t pixel = picture.pixels[i];
        bytes[at++] = static_cast<uint8_t>(pixel);
        bytes[at++] = static_cast<uint8_t>(pixel >> 8);
        bytes[at++] = static_cast<uint8_t>(pixel >> 16);
        if (withAlpha) bytes[at++] = static_cast<uint8_t>(pixel >> 24);
    }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(picture.width);
    png.height = static_cast<png_uint_32>(picture.height);
    png.format = withAlpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, bytes.data(), 0, nullptr))
        throw std::runtime_error(std::string("cannot encode the PNG picture (libpng: ") + png.message + ")");
    std::string encoded(size, '\0');
    if (!png_image_write_to_memory(&png, encoded.data(), &size, 0, bytes.data(), 0, nullptr))
        throw std::runtime_error(std::string("cannot encode the PNG picture (libpng: ") + png.message + ")");
    encoded.resize(size);
    return encoded;
}

options::Picture SamplePicture() {
    constexpr int kWidth = 640, kHeight = 360;
    options::Picture picture{kWidth, kHeight, std::vector<uint32_t>(kWidth * kHeight)};
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const double sky = double(y) / kHeight;
            double red = 40 + 150 * sky, green = 60 + 90 * sky, blue = 150 - 60 * sky;
            const double hill = 250 + 40 * std::sin(x / 70.0) + 20 * std::sin(x / 23.0);
            if (y > hill) {
                const bool stripe = ((x + 2 * y) / 24) % 2 == 0;
                red = stripe ? 60 : 90, green = stripe ? 120 : 150, blue = stripe ? 40 : 70;
            }
            const double sun = std::hypot(x - 400.0, y - 120.0);
            if (sun < 45) red = 255, green = 240, blue = 200;
            else if (sun < 60) red += (255 - red) / 2, green += (230 - green) / 2, blue += (170 - blue) / 2;
            picture.pixels[std::size_t(y) * kWidth + x] = static_cast<uint32_t>(blue) |
                                                          static_cast<uint32_t>(green) << 8 |
                                                          static_cast<uint32_t>(red) << 16 | 0xFF000000u;
        }
    }
    return picture;
}

}  // namespace vexlor::cli
