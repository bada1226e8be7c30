/*
 * Turns PNG data into 32-bit pixels and back through libpng, and paints a test picture without any
 * input. Reading goes through libpng's simplified API in two steps, header then pixels, so that
 * the size can be refused before the pixel buffer is allocated. Encoding repacks the words into
 * bytes and collects libpng's output in a string. Both directions share one pixel layout, with
 * blue in the lowest byte and alpha in the highest, and report libpng's failures as
 * std::runtime_error.
 */
#include "cli/Png.h"

#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <csetjmp>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>
#include <stdexcept>

#include "cli/Errors.h"
#include "cli/Files.h"

namespace vexlor::cli {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Rounds up to whole mebibytes: a 4000 x 3000 picture needs 48000000 bytes, about 45.8 MiB, and
// gives "46 MiB".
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
    // Standard input stays outside `opened`, so only a file opened here is closed on return or
    // throw.
    std::FILE* file = stdin;
    if (!IsStandardStream(path)) {
        struct stat status {};
        if (stat(path.c_str(), &status) != 0) throw std::runtime_error(SystemError("cannot read it", errno));
        // On Linux fopen can open a folder for reading and only the read fails, so without this
        // test the message would blame the PNG data.
        if (S_ISDIR(status.st_mode)) throw std::runtime_error("it is a folder, not a PNG file");
        opened.reset(std::fopen(path.c_str(), "rb"));
        if (!opened) throw std::runtime_error(SystemError("cannot open it", errno));
        file = opened.get();
    }
    // Declared after `opened`, so it is destroyed first and libpng lets go of the stream before it
    // is closed.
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
    // Both flags describe the file and must be taken before `format` is overwritten with the
    // wanted output layout.
    loaded.hasAlpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    loaded.sixteenBits = (png.format & PNG_FORMAT_FLAG_LINEAR) != 0;
    // Bytes blue, green, red, alpha: a packed RGB frame once read as little-endian words.
    png.format = PNG_FORMAT_BGRA;
    loaded.picture = {static_cast<int32_t>(width), static_cast<int32_t>(height),
                      std::vector<uint32_t>(static_cast<std::size_t>(pixels))};
    // A row stride of 0 means tightly packed rows, which matches one word per pixel. No background
    // is needed because the output keeps alpha.
    if (!png_image_finish_read(&png, nullptr, loaded.picture.pixels.data(), 0, nullptr))
        throw std::runtime_error(std::string("damaged or cut short (libpng: ") + png.message + ")");
    return loaded;
}

namespace {

// libpng's writer into a string; its errors come back as exceptions, after longjmp has left the
// writer, and it frees what it allocated on every way out.
struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::string bytes;
    std::string error;
    PngWriter() {
        png = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, &PngWriter::Fail, &PngWriter::Warn);
        if (png != nullptr) info = png_create_info_struct(png);
        if (png == nullptr || info == nullptr) throw std::bad_alloc();
        png_set_write_fn(png, this, &PngWriter::Append, nullptr);
    }
    ~PngWriter() { png_destroy_write_struct(&png, &info); }
    static void Append(png_structp png, png_bytep data, png_size_t size) {
        static_cast<PngWriter*>(png_get_io_ptr(png))->bytes.append(reinterpret_cast<const char*>(data), size);
    }
    // libpng requires that an error handler does not return, hence the jump to the setjmp in
    // EncodePng. The message is copied first, for the exception thrown there.
    static void Fail(png_structp png, png_const_charp message) {
        static_cast<PngWriter*>(png_get_error_ptr(png))->error = message;
        png_longjmp(png, 1);
    }
    static void Warn(png_structp, png_const_charp) {}
};

}  // namespace

std::string EncodePng(const options::Picture& picture, bool withAlpha, int level) {
    const std::size_t channels = withAlpha ? 4 : 3, rowBytes = std::size_t(picture.width) * channels;
    // Sized from width and height but filled from `pixels`, so the picture must hold exactly width
    // * height words.
    std::vector<uint8_t> bytes(rowBytes * std::size_t(picture.height));
    for (std::size_t i = 0, at = 0; i < picture.pixels.size(); ++i) {
        const uint32_t pixel = picture.pixels[i];
        bytes[at++] = static_cast<uint8_t>(pixel >> 16);
        bytes[at++] = static_cast<uint8_t>(pixel >> 8);
        bytes[at++] = static_cast<uint8_t>(pixel);
        if (withAlpha) bytes[at++] = static_cast<uint8_t>(pixel >> 24);
    }
    // libpng takes one pointer per row. They point into `bytes`, which must not be resized until
    // the writing is done.
    std::vector<png_bytep> rows(static_cast<std::size_t>(picture.height));
    for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = bytes.data() + y * rowBytes;

    PngWriter writer;
    // A libpng error in the calls below lands here a second time with a nonzero value. The buffers
    // and the writer are built earlier, so the jump skips none of their destructors.
    if (setjmp(png_jmpbuf(writer.png)))
        throw std::runtime_error("cannot encode the PNG picture (libpng: " + writer.error + ")");
    png_set_IHDR(writer.png, writer.info, static_cast<png_uint_32>(picture.width),
                 static_cast<png_uint_32>(picture.height), 8, withAlpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(writer.png, level);
    // At the fast levels one cheap filter for every row: trying all five on each costs more than
    // the compression.
    if (level <= 3) png_set_filter(writer.png, PNG_FILTER_TYPE_BASE, level == 0 ? PNG_FILTER_NONE : PNG_FILTER_SUB);
    png_set_rows(writer.png, writer.info, rows.data());
    png_write_png(writer.png, writer.info, PNG_TRANSFORM_IDENTITY, nullptr);
    // A member is not moved implicitly on return, so without std::move the whole file would be
    // copied.
    return std::move(writer.bytes);
}

options::Picture SamplePicture() {
    constexpr int kWidth = 640, kHeight = 360;
    options::Picture picture{kWidth, kHeight, std::vector<uint32_t>(kWidth * kHeight)};
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const double sky = double(y) / kHeight;
            double red = 40 + 150 * sky, green = 60 + 90 * sky, blue = 150 - 60 * sky;
            // The ridge stays between rows 190 and 310, and the sun's glow ends at row 180, so the
            // two never meet.
            const double hill = 250 + 40 * std::sin(x / 70.0) + 20 * std::sin(x / 23.0);
            if (y > hill) {
                // Bands are 24 pixels wide along a row and shift 2 pixels left with each row down,
                // which makes them slant.
                const bool stripe = ((x + 2 * y) / 24) % 2 == 0;
                red = stripe ? 60 : 90, green = stripe ? 120 : 150, blue = stripe ? 40 : 70;
            }
            const double sun = std::hypot(x - 400.0, y - 120.0);
            // A solid disc of radius 45, then a ring out to 60 where the sky is moved halfway
            // towards a warm tone.
            if (sun < 45) red = 255, green = 240, blue = 200;
            else if (sun < 60) red += (255 - red) / 2, green += (230 - green) / 2, blue += (170 - blue) / 2;
            // Each channel stays within 0..255, so the truncated values cannot spill into a
            // neighbouring byte.
            picture.pixels[std::size_t(y) * kWidth + x] = static_cast<uint32_t>(blue) |
                                                          static_cast<uint32_t>(green) << 8 |
                                                          static_cast<uint32_t>(red) << 16 | 0xFF000000u;
        }
    }
    return picture;
}

}  // namespace vexlor::cli
