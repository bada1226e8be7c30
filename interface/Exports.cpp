// The library's two exports; nothing else is visible from it.
#include <new>

#include "interface/Vexlor.h"

extern "C" VEXLOR_EXPORT IVexlor* GetVexlor(int32_t) { return new (std::nothrow) vexlor::Vexlor; }

extern "C" VEXLOR_EXPORT int32_t ReleaseVexlor(IVexlor* pVexlor) {
    delete pVexlor;
    return 0;
}
