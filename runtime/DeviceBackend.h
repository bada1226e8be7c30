// What a backend supplies to the device layer: raw memory and its copies, and waiting for the
// device. Errors are already translated to the layer's numbers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/Device.h"

namespace vexlor::device::backend {

// Null when the memory is not available.
void* Allocate(std::size_t bytes);
void Release(void* memory);
Error Copy(void* destination, const void* source, std::size_t bytes, CopyKind kind);
Error Fill(void* destination, int value, std::size_t bytes);
Error Synchronize();
// The most work that one piece of a launch cut in pieces may hold (BlocksPerPiece); 0: launches
// are not cut.
int64_t PieceWork();
// Called when the last BackendUser goes: lets go of what the backend keeps between launches.
void Idle();

}  // namespace vexlor::device::backend
