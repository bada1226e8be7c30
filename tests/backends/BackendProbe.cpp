// vexlor_backend_probe LIBRARY [MODULE]: loads the library as a host does, makes an effect object
// and releases it, and prints which backend it came from: "none" (no object), "cpu" (an object
// that runs a glow), or "module" (the object of the stand-in CUDA module at MODULE), followed by
// "released" when the module saw the object handed back.
#include <dlfcn.h>

#include <cstdio>

#include "vexlor/Vexlor.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::printf("unloadable: %s\n", dlerror());
        return 1;
    }
    const auto get = reinterpret_cast<IVexlor* (*)(int32_t)>(dlsym(library, "GetVexlor"));
    const auto release = reinterpret_cast<int32_t (*)(IVexlor*)>(dlsym(library, "ReleaseVexlor"));
    IVexlor* vexlor = get(0);
    void* module = argc > 2 ? dlopen(argv[2], RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD) : nullptr;
    if (vexlor == nullptr) {
        std::printf("none\n");
        return 0;
    }
    if (module != nullptr && vexlor == reinterpret_cast<void* (*)()>(dlsym(module, "FakeModuleObject"))()) {
        release(vexlor);
        const int released = reinterpret_cast<int (*)()>(dlsym(module, "FakeModuleReleased"))();
        std::printf("module%s\n", released == 1 ? " released" : "");
        return 0;
    }
    uint32_t pixel = 0x00102030, out = 0;
    const HRESULT code = vexlor->Glow(1, 1, &pixel, &out, 0, 0.0f, 1, nullptr, nullptr, 1);
    release(vexlor);
    std::printf("%s\n", code == S_OK && out == pixel ? "cpu" : "broken");
    return 0;
}
