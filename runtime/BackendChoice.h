// Which backend the library's effect objects come from, chosen once per process: the CPU backend
// built into this library, or the CUDA module installed beside it (libvexlor-cuda.so) when a CUDA
// driver and a device are present. VEXLOR_BACKEND=cpu|cuda|auto overrides the choice; when the
// backend asked for cannot be had, or the value is none of these, the reason goes to the debugger
// output (standard error outside Windows), and no object is made. A machine without CUDA never loads a
// CUDA library: the driver is looked for first, and the module only when there is a device.
#pragma once

#include "vexlor/Vexlor.h"

namespace vexlor::backends {

using GetVexlorFunction = IVexlor* (*)(int32_t);
using ReleaseVexlorFunction = int32_t (*)(IVexlor*);

struct Choice {
    // Both null for the built-in backend.
    GetVexlorFunction get = nullptr;
    ReleaseVexlorFunction release = nullptr;
    // No backend: the one asked for is missing.
    bool refused = false;
};

const Choice& Chosen();

}  // namespace vexlor::backends
