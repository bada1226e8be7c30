#include "runtime/BackendChoice.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/Platform.h"

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

namespace vexlor::backends {
namespace {

// To the debugger output, which is standard error outside Windows.
void Say(const std::string& text) { platform::DebuggerOutput(("vexlor: " + text).c_str()); }

#if !defined(_WIN32) && !defined(VEXLOR_CUDA_BUILD)

// Whether the CUDA driver is there and sees a device; `why` says what is missing when not.
bool CudaDevicePresent(std::string& why) {
    void* driver = dlopen("libcuda.so.1", RTLD_NOW | RTLD_LOCAL);
    if (driver == nullptr) {
        why = "no CUDA driver (libcuda.so.1 cannot be loaded)";
        return false;
    }
    using Init = int (*)(unsigned int);
    using DeviceCount = int (*)(int*);
    const auto init = reinterpret_cast<Init>(dlsym(driver, "cuInit"));
    const auto deviceCount = reinterpret_cast<DeviceCount>(dlsym(driver, "cuDeviceGetCount"));
    int devices = 0;
    if (init == nullptr || deviceCount == nullptr) {
        why = "the CUDA driver lacks cuInit or cuDeviceGetCount";
    } else if (const int result = init(0); result != 0) {
        why = "the CUDA driver does not start (cuInit gives " + std::to_string(result) + ")";
    } else if (deviceCount(&devices) != 0 || devices < 1) {
        why = "no CUDA device";
    } else {
        return true;  // the driver stays loaded: the module uses it
    }
    dlclose(driver);
    return false;
}

// The CUDA module beside this library, or false with the reason.
bool LoadModule(Choice& choice, std::string& why) {
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&Chosen), &self) == 0 || self.dli_fname == nullptr) {
        why = "the library cannot find where it lies";
        return false;
    }
    std::string path = self.dli_fname;
    const std::size_t slash = path.rfind('/');
    path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "libvexlor-cuda.so";
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* error = dlerror();
        why = "the CUDA module cannot be loaded (" + std::string(error != nullptr ? error : path) + ")";
        return false;
    }
    choice.get = reinterpret_cast<GetVexlorFunction>(dlsym(module, "GetVexlor"));
    choice.release = reinterpret_cast<ReleaseVexlorFunction>(dlsym(module, "ReleaseVexlor"));
    if (choice.get == nullptr || choice.release == nullptr) {
        choice = {};
        dlclose(module);
        why = "the CUDA module " + path + " lacks GetVexlor or ReleaseVexlor";
        return false;
    }
    return true;  // loaded for the rest of the process, as the objects may outlive any scope
}

Choice Choose() {
    Choice choice;
    const char* wanted = std::getenv("VEXLOR_BACKEND");
    const std::string backend = wanted != nullptr ? wanted : "";
    if (backend == "cpu") return choice;
    if (backend != "" && backend != "auto" && backend != "cuda") {
        Say("VEXLOR_BACKEND=" + backend + " is none of cpu, cuda and auto: no effect object is made");
        choice.refused = true;
        return choice;
    }
    std::string why;
    if (CudaDevicePresent(why) && LoadModule(choice, why)) return choice;
    if (backend == "cuda") {
        Say("VEXLOR_BACKEND=cuda, but the CUDA backend cannot be used: " + why + "; no effect object is made");
        choice.refused = true;
    }
    return choice;
}

#else

// The CUDA module itself, and Windows, where the library is the one backend it was built as.
Choice Choose() {
    Choice choice;
    const char* wanted = std::getenv("VEXLOR_BACKEND");
    const std::string backend = wanted != nullptr ? wanted : "";
#if defined(VEXLOR_CUDA_BUILD)
    const char* own = "cuda";
#else
    const char* own = "cpu";
#endif
    if (backend != "" && backend != "auto" && backend != own) {
        Say("VEXLOR_BACKEND=" + backend + ", but this library is the " + own + " backend alone: no effect object is made");
        choice.refused = true;
    }
    return choice;
}

#endif

}  // namespace

const Choice& Chosen() {
    static const Choice choice = Choose();
    return choice;
}

}  // namespace vexlor::backends
