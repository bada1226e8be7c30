// vexlor_timing: the time of one call of every method on a 1920 x 1080 frame, or one of the size
// given, through the library as a host loads it (libvexlor.so, or vexlor.dll on Windows), for
// comparing builds of the library in one run: scripts/bench-windows times the Linux library and
// the Windows DLL under Wine.
//
//     vexlor_timing [LIBRARY] [CALLS] [WIDTHxHEIGHT] [METHOD]
//
// Prints, for each method of the table (effects/MethodTable.h), the median and the fastest of
// CALLS calls (default 15) after one unmeasured call, in milliseconds: its ordinary call
// (fuzz/Calls.h), host frame in, copy to the host out, RGB frames (YUV for the YUV methods). A
// method that fails (a frame past the library's limits) is reported as failed. With METHOD, only
// that method is timed.
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/Calls.h"
#include "vexlor/Vexlor.h"

namespace {

using vexlor::Slot;
using vexlor::kSlotCount;
using vexlor::Traits;

int kWidth = 1920, kHeight = 1080;

using GetVexlorFunction = IVexlor* (*)(int32_t);
using ReleaseVexlorFunction = int32_t (*)(IVexlor*);

// Both pointers start null and stay so when the library or a symbol is not found, so main tests
// the two of them instead of a separate error value.
struct Library {
    GetVexlorFunction get = nullptr;
    ReleaseVexlorFunction release = nullptr;
};

// The module handle is never closed: the functions, and the object they return, need the library
// mapped until the process ends.
Library Load(const char* path) {
    Library library;
#if defined(_WIN32)
    const HMODULE module = LoadLibraryA(path);
    if (module == nullptr) return library;
    // The detour through void (*)() keeps GCC's warning about casts between unlike function types
    // quiet; the pointer is called only as its final type.
    library.get =
        reinterpret_cast<GetVexlorFunction>(reinterpret_cast<void (*)()>(GetProcAddress(module, "GetVexlor")));
    library.release =
        reinterpret_cast<ReleaseVexlorFunction>(reinterpret_cast<void (*)()>(GetProcAddress(module, "ReleaseVexlor")));
#else
    // RTLD_NOW resolves every symbol here, so a missing one fails the load and no lazy binding
    // falls inside a timed call.
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return library;
    library.get = reinterpret_cast<GetVexlorFunction>(dlsym(handle, "GetVexlor"));
    library.release = reinterpret_cast<ReleaseVexlorFunction>(dlsym(handle, "ReleaseVexlor"));
#endif
    return library;
}

// A method's ordinary call on the frame, with its buffers made once.
struct Timed {
    explicit Timed(Slot slot)
        : call(vexlor::calls::OrdinaryCall(slot, kWidth, kHeight)),
          out(std::size_t(vexlor::calls::OutputPixels(call))),
          edge(std::size_t(kWidth) * kHeight),
          gray(edge.size()) {}

    HRESULT operator()(IVexlor& vexlor) {
        const vexlor::calls::Buffers buffers{call.frame.data(), out.data(), nullptr, &result, edge.data(), gray.data(),
                                     vexlor::calls::TablesOf(call)};
        return vexlor::calls::Invoke(vexlor, call, buffers);
    }

    vexlor::calls::Call call;
    std::vector<uint32_t> out;
    std::vector<uint8_t> edge;
    std::vector<uint32_t> gray;
    uint32_t* result = nullptr;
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
    const char* only = argc > 4 ? argv[4] : nullptr;
    const Library library = Load(path);
    if (library.get == nullptr || library.release == nullptr) {
        std::fprintf(stderr, "vexlor_timing: cannot load %s\n", path);
        return 1;
    }
    IVexlor* vexlor = library.get(0);
    if (vexlor == nullptr) return 1;

    std::printf("%-18s %10s %10s   (ms per call at %d x %d, %d calls)\n", "method", "median", "fastest", kWidth,
                kHeight, calls);
    int failed = 0;
    for (int s = 0; s < kSlotCount; ++s) {
        const Slot slot = static_cast<Slot>(s);
        if (only != nullptr && std::strcmp(only, Traits(slot).name) != 0) continue;
        Timed method(slot);
        if (method(*vexlor) != S_OK) {
            ++failed;
            std::printf("%-18s     failed\n", Traits(slot).name);
            continue;
        }
        std::vector<double> times;
        for (int k = 0; k < calls; ++k) {
            const auto start = std::chrono::steady_clock::now();
            method(*vexlor);
            times.push_back(Milliseconds(std::chrono::steady_clock::now() - start));
        }
        std::sort(times.begin(), times.end());
        std::printf("%-18s %10.2f %10.2f\n", Traits(slot).name, times[times.size() / 2], times.front());
    }
    library.release(vexlor);
    if (failed != 0) std::fprintf(stderr, "vexlor_timing: %d methods failed\n", failed);
    return failed == 0 ? 0 : 1;
}
