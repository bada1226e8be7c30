// vexlor_timing: the time of one call of every method on a 1920 x 1080 frame, or one of the size
// given, through the library as a host loads it (libvexlor.so, or vexlor.dll on Windows), for
// comparing builds of the library in one run: scripts/bench-windows times the Linux library and
// the Windows DLL under Wine.
//
//     vexlor_timing [LIBRARY] [CALLS] [WIDTHxHEIGHT] [METHOD]
//
// Prints, for each method, the median and the fastest of CALLS calls (default 15) after one
// unmeasured call, in milliseconds. Host frame in, copy to the host out, RGB frames. A method that
// fails (the Gaussian blur's padded frame does not fit the largest sizes) is reported as failed.
// With METHOD, only that method is timed.
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "vexlor/Vexlor.h"

namespace {

int kWidth = 1920, kHeight = 1080;

using GetVexlorFunction = IVexlor* (*)(int32_t);
using ReleaseVexlorFunction = int32_t (*)(IVexlor*);

struct Library {
    GetVexlorFunction get = nullptr;
    ReleaseVexlorFunction release = nullptr;
};

Library Load(const char* path) {
    Library library;
#if defined(_WIN32)
    const HMODULE module = LoadLibraryA(path);
    if (module == nullptr) return library;
    library.get =
        reinterpret_cast<GetVexlorFunction>(reinterpret_cast<void (*)()>(GetProcAddress(module, "GetVexlor")));
    library.release =
        reinterpret_cast<ReleaseVexlorFunction>(reinterpret_cast<void (*)()>(GetProcAddress(module, "ReleaseVexlor")));
#else
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return library;
    library.get = reinterpret_cast<GetVexlorFunction>(dlsym(handle, "GetVexlor"));
    library.release = reinterpret_cast<ReleaseVexlorFunction>(dlsym(handle, "ReleaseVexlor"));
#endif
    return library;
}

std::vector<uint32_t> NoiseFrame(std::size_t pixels) {
    std::vector<uint32_t> frame(pixels);
    uint32_t state = 2463534242u;
    for (uint32_t& pixel : frame) {
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        pixel = state & 0x00FFFFFF;
    }
    return frame;
}

// What the calls read besides the frame: the hosts' tables.
struct Tables {
    static constexpr int kRadius = 8;  // of the Gaussian blur
    const int64_t paddedWidth = ((int64_t{kWidth} + 2 * kRadius) / 16 + 1) * 16;
    const int64_t paddedHeight = ((int64_t{kHeight} + 2 * kRadius) / 16 + 1) * 16;

    Tables() {
        for (int k = 0; k < 64; ++k) rays.push_back(65536 - k * 400);
        for (int k = -kRadius; k <= kRadius; ++k) {
            mask.push_back(int32_t(std::lround(4096 * std::exp(-k * k / (2.0 * kRadius * kRadius / 9)))));
            maskSum += mask.back();
        }
        maskSumWidth.assign(kWidth, maskSum);
        maskSumHeight.assign(kHeight, maskSum);
        for (int k = 0; k < 16; ++k) {
            scaleX.push_back(int32_t(65536.0 * 960 / (960 + k)));
            offsetY.push_back(k * 540 / 960);
        }
        for (int light = 0; light < 6; ++light) {
            const double angle = 6.283185307179586 * light / 6;
            for (int k = 1; k <= 8; ++k) {
                taps.push_back(int32_t(std::lround(std::cos(angle) * 2 * k)));
                taps.push_back(int32_t(std::lround(std::sin(angle) * 2 * k)));
            }
        }
        for (int k = 0; k < 8; ++k) weights.push_back(float(8 - k) / 8);
        strokes.resize(std::size_t(2) * (kWidth + kHeight) - 2);
        for (std::size_t k = 0; k < strokes.size(); ++k) strokes[k] = uint8_t(uint32_t(k) * 2654435761u >> 28);
    }

    std::vector<int32_t> rays, mask, maskSumWidth, maskSumHeight, scaleX, offsetY, taps;
    int32_t maskSum = 0;
    std::vector<float> weights;
    std::vector<uint8_t> strokes;
};

struct Method {
    const char* name;
    std::function<HRESULT(IVexlor&)> call;
};

double Milliseconds(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
    const char* path = argc > 1 ? argv[1] : "vexlor.dll";
#else
    const char* path = argc > 1 ? argv[1] : VEXLOR_LIBRARY_PATH;
#endif
    const int calls = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
    if (argc > 3 && std::sscanf(argv[3], "%dx%d", &kWidth, &kHeight) != 2) {
        std::fprintf(stderr, "vexlor_timing: the size is WIDTHxHEIGHT, not %s\n", argv[3]);
        return 2;
    }
    const Library library = Load(path);
    if (library.get == nullptr || library.release == nullptr) {
        std::fprintf(stderr, "vexlor_timing: cannot load %s\n", path);
        return 1;
    }
    IVexlor* vexlor = library.get(0);
    if (vexlor == nullptr) return 1;

    const Tables t;
    const std::vector<uint32_t> frame = NoiseFrame(std::size_t(kWidth) * kHeight);
    // A padded frame past the library's limits is not made: the call fails on its size alone.
    const int64_t paddedPixels = t.paddedWidth * t.paddedHeight;
    const std::vector<uint32_t> padded = NoiseFrame(paddedPixels <= INT32_MAX / 4 ? std::size_t(paddedPixels) : 1);
    std::vector<uint32_t> out(std::max(padded.size(), frame.size()));
    // Written by one method only: left unwritten, so that the largest frames need no memory for them.
    const std::unique_ptr<uint32_t[]> gray(new uint32_t[frame.size()]);
    const std::unique_ptr<uint8_t[]> edge(new uint8_t[frame.size()]);
    uint32_t* result = nullptr;
    const uint32_t* src = frame.data();
    uint32_t* dst = out.data();
    const int w = kWidth, h = kHeight;

    const Method methods[] = {
        {"GaussianBlur",
         [&](IVexlor& v) {
             return v.GaussianBlur(padded.data(), dst, h, w, Tables::kRadius, t.mask.data(), t.maskSumWidth.data(),
                                   t.maskSumHeight.data(), nullptr, nullptr, 1);
         }},
        {"RadialBlur",
         [&](IVexlor& v) {
             return v.RadialBlur(src, dst, h, w, 16, t.scaleX.data(), t.scaleX.data(), t.offsetY.data(), 16, nullptr,
                                 &result, 1);
         }},
        {"LightRay",
         [&](IVexlor& v) {
             return v.LightRay(w, h, src, dst, 16, 0.6f, 0.3f, t.rays.data(), t.rays.data(), 1, nullptr, &result, 1);
         }},
        {"PenInk", [&](IVexlor& v) { return v.PenInk(w, h, src, dst, 0.5f, 1, nullptr, &result, 1); }},
        {"Kaleidoscope",
         [&](IVexlor& v) { return v.Kaleidoscope(w, h, src, dst, 0.4f, 6, 700, 400, 1, nullptr, &result, 1); }},
        {"Abstractionism",
         [&](IVexlor& v) { return v.Abstractionism(w, h, src, dst, 1.0f, 4, 32, 1, nullptr, &result, 1); }},
        {"ColorEdge", [&](IVexlor& v) { return v.ColorEdge(w, h, src, dst, 4, 1, nullptr, &result, 1); }},
        {"ColorPainting",
         [&](IVexlor& v) { return v.ColorPainting(w, h, src, dst, 4, 4, 4, 4, 40, 20, 30, 1, nullptr, &result, 1); }},
        {"Bloom",
         [&](IVexlor& v) {
             return v.Bloom(w, h, src, dst, 1920, 0, t.taps.data(), t.weights.data(), 8, 6, nullptr, &result, 1);
         }},
        {"Glow", [&](IVexlor& v) { return v.Glow(w, h, src, dst, 8, 0.5f, 1, nullptr, &result, 1); }},
        {"ReplaceColor_RGB",
         [&](IVexlor& v) {
             return v.ReplaceColor_RGB(w, h, src, dst, 120, 90, 240, 0, 170, 60, 30, nullptr, &result, 1);
         }},
        {"ReplaceColor_YUV",
         [&](IVexlor& v) {
             return v.ReplaceColor_YUV(w, h, src, dst, 120, 90, 240, 0, 170, 60, 30, nullptr, &result, 1);
         }},
        {"PencilSketch",
         [&](IVexlor& v) {
             return v.PencilSketch(w, h, src, dst, 4, 60, 64, 1, 0, 0, 0, 0, t.strokes.data(), nullptr, nullptr, 0);
         }},
        {"PencilSketch2",
         [&](IVexlor& v) {
             return v.PencilSketch2(w, h, src, dst, 0, 20, 255, 0, 0, 0, 0, edge.get(), gray.get(), nullptr, nullptr,
                                    1);
         }},
        {"Woodcut_RGB", [&](IVexlor& v) { return v.Woodcut_RGB(w, h, src, dst, 8.0f, nullptr, &result, 1); }},
        {"Woodcut_YUV", [&](IVexlor& v) { return v.Woodcut_YUV(w, h, src, dst, 8.0f, nullptr, &result, 1); }},
        {"FishEye_NoInverse",
         [&](IVexlor& v) { return v.FishEye_NoInverse(w, h, src, dst, 0.01f, 0.9f, 900, 500, nullptr, &result, 1); }},
        {"FishEye_Inverse",
         [&](IVexlor& v) { return v.FishEye_Inverse(w, h, src, dst, 0.01f, 0.9f, 900, 500, nullptr, &result, 1); }},
        {"MoonLight",
         [&](IVexlor& v) {
             return v.MoonLight(w, h, src, dst, 50, 200, 880, 1600, 320, 1, 1, 0.5f, 0, nullptr, &result, 1);
         }},
        {"ChinesePainting", [&](IVexlor& v) { return v.ChinesePainting(w, h, src, dst, 4, 1, nullptr, &result, 1); }},
        {"Dreamy",
         [&](IVexlor& v) {
             return v.Dreamy(w, h, src, dst, 8, 200, 880, 1600, 320, 1, 1, 0.5f, 0, nullptr, &result, 1);
         }},
    };

    std::printf("%-18s %10s %10s   (ms per call at %d x %d, %d calls)\n", "method", "median", "fastest", kWidth,
                kHeight, calls);
    int failed = 0;
    const char* only = argc > 4 ? argv[4] : nullptr;
    for (const Method& method : methods) {
        if (only != nullptr && std::strcmp(only, method.name) != 0) continue;
        if (method.call(*vexlor) != S_OK) {
            ++failed;
            std::printf("%-18s     failed\n", method.name);
            continue;
        }
        std::vector<double> times;
        for (int k = 0; k < calls; ++k) {
            const auto start = std::chrono::steady_clock::now();
            method.call(*vexlor);
            times.push_back(Milliseconds(std::chrono::steady_clock::now() - start));
        }
        std::sort(times.begin(), times.end());
        std::printf("%-18s %10.2f %10.2f\n", method.name, times[times.size() / 2], times.front());
    }
    library.release(vexlor);
    if (failed != 0) std::fprintf(stderr, "vexlor_timing: %d methods failed\n", failed);
    return failed == 0 ? 0 : 1;
}
