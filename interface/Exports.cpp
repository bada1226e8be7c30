// The library's two exports, and on Windows its entry point; nothing else is visible from it.
#include <new>

#include "interface/Vexlor.h"
#include "runtime/BackendChoice.h"
#include "runtime/Platform.h"

// Objects come from the backend the process chose (runtime/BackendChoice.h): this library's own,
// or the CUDA module's, to which both calls are then forwarded.
extern "C" VEXLOR_EXPORT IVexlor* VEXLOR_CALL GetVexlor(int32_t reserved) {
    try {
        const vexlor::backends::Choice& backend = vexlor::backends::Chosen();
        if (backend.refused) return nullptr;
        if (backend.get != nullptr) return backend.get(reserved);
    } catch (...) {
        return nullptr;
    }
    return new (std::nothrow) vexlor::Vexlor;
}

extern "C" VEXLOR_EXPORT int32_t VEXLOR_CALL ReleaseVexlor(IVexlor* pVexlor) {
    if (pVexlor == nullptr) return 0;
    // The choice was made when the object was.
    if (const vexlor::backends::Choice& backend = vexlor::backends::Chosen(); backend.release != nullptr)
        return backend.release(pVexlor);
#if defined(_WIN32) && !defined(_MSC_VER)
    if (pVexlor != nullptr) pVexlor->ScalarDeletingDestructor(1);
#else
    delete pVexlor;  // through the destructor's slot, the last
#endif
    return 0;
}

#if defined(_WIN32) && !defined(_MSC_VER)
// The last slot as MSVC's scalar deleting destructor: bit 0 of flags frees the object.
void* vexlor::Vexlor::ScalarDeletingDestructor(unsigned int flags) {
    if (flags & 1)
        delete this;
    else
        this->~Vexlor();
    return this;
}
#endif

#if defined(_WIN32)
// The process-wide lock is made when the DLL is loaded, before any object can exist, and deleted
// when a host unloads it. At process exit (reserved is not null) nothing is done, as Windows asks
// of a DLL then: the other threads are gone, and the memory goes with the process. No thread of
// the library is started or joined here (BackendUser).
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) vexlor::platform::LibraryLoaded();
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) vexlor::platform::LibraryUnloaded();
    return TRUE;
}
#endif
