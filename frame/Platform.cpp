#include "frame/Platform.h"

#include <cstdio>

namespace vexlor::platform {

#if defined(_WIN32)
ProcessLock::ProcessLock() { InitializeCriticalSection(&section_); }
ProcessLock::~ProcessLock() { DeleteCriticalSection(&section_); }
void ProcessLock::Enter() { EnterCriticalSection(&section_); }
void ProcessLock::Leave() { LeaveCriticalSection(&section_); }

void DebuggerOutput(const char* text) { OutputDebugStringA(text); }
#else
ProcessLock::ProcessLock() = default;
ProcessLock::~ProcessLock() = default;
void ProcessLock::Enter() { mutex_.lock(); }
void ProcessLock::Leave() { mutex_.unlock(); }

void DebuggerOutput(const char* text) { std::fputs(text, stderr); }
#endif

namespace {
// Constructed when the library is loaded, before any object can exist.
ProcessLock effectLock;
}  // namespace

ProcessLock& EffectLock() { return effectLock; }

}  // namespace vexlor::platform
