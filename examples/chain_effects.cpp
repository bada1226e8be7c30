// Loads a PNG picture, glows it and turns the glowing frame into a kaleidoscope without bringing
// it back to the host in between, and saves the result:
//
//     chain_effects INPUT.png OUTPUT.png
//
// The first method leaves its result on the device and hands out its address; the second takes
// that address as its input frame and copies its own result to the host.
#include <png.h>
#include <vexlor/Vexlor.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: chain_effects INPUT.png OUTPUT.png\n");
        return 2;
    }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, argv[1])) {
        std::fprintf(stderr, "chain_effects: %s: %s\n", argv[1], png.message);
        return 1;
    }
    // Bytes blue, green, red, alpha: the library's RGB frame once read as 32-bit words.
    png.format = PNG_FORMAT_BGRA;
    std::vector<uint32_t> frame(std::size_t{png.width} * png.height), result(frame.size());
    if (!png_image_finish_read(&png, nullptr, frame.data(), 0, nullptr)) {
        std::fprintf(stderr, "chain_effects: %s: %s\n", argv[1], png.message);
        return 1;
    }
    const auto width = static_cast<int32_t>(png.width), height = static_cast<int32_t>(png.height);

    IVexlor* vexlor = GetVexlor(0);
    if (vexlor == nullptr) {
        std::fprintf(stderr, "chain_effects: no effect object\n");
        return 1;
    }
    uint32_t* glowing = nullptr;  // the glow's result, on the device
    uint32_t* mirrored = nullptr;
    const bool done =
        vexlor->Glow(width, height, frame.data(), nullptr, 6, 0.5f, 1, nullptr, &glowing, 0) == S_OK &&
        vexlor->Kaleidoscope(width, height, nullptr, result.data(), 0.0f, 6, width / 2, height / 2, 1, glowing,
                             &mirrored, 1) == S_OK;
    ReleaseVexlor(vexlor);
    if (!done) {
        std::fprintf(stderr, "chain_effects: an effect failed\n");
        return 1;
    }

    for (uint32_t& pixel : result) pixel |= 0xFF000000;  // the library writes byte 3 as 0: opaque
    if (!png_image_write_to_file(&png, argv[2], 0, result.data(), 0, nullptr)) {
        std::fprintf(stderr, "chain_effects: %s: %s\n", argv[2], png.message);
        return 1;
    }
    return 0;
}
