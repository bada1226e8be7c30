// A stand-in for the CUDA module (libvexlor-cuda.so): GetVexlor hands out a marker object of its
// own, and ReleaseVexlor counts the objects handed back, so that the forwarding of both calls
// can be seen.
#include "vexlor/Vexlor.h"

namespace {
int marker = 0;
int released = 0;
IVexlor* Marker() { return reinterpret_cast<IVexlor*>(&marker); }
}  // namespace

extern "C" __attribute__((visibility("default"))) IVexlor* GetVexlor(int32_t) { return Marker(); }

extern "C" __attribute__((visibility("default"))) int32_t ReleaseVexlor(IVexlor* object) {
    if (object == Marker()) ++released;
    return 0;
}

extern "C" __attribute__((visibility("default"))) int FakeModuleReleased() { return released; }
extern "C" __attribute__((visibility("default"))) void* FakeModuleObject() { return &marker; }
