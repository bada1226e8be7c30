#include "frame/Platform.h"

#include <cstdio>

namespace vexlor::platform {
namespace {
// No constructor runs for it: on Windows it is initialised when the library is loaded.
constinit ProcessLock effectLock;
}  // namespace

ProcessLock& EffectLock() { return effectLock; }

#if defined(_WIN32)
void ProcessLock::Initialize() { InitializeCriticalSection(&section_); }
void ProcessLock::Delete() { DeleteCriticalSection(&section_); }
void ProcessLock::Enter() { EnterCriticalSection(&section_); }
void ProcessLock::Leave() { LeaveCriticalSection(&section_); }

void LibraryLoaded() { effectLock.Initialize(); }
void LibraryUnloaded() { effectLock.Delete(); }

void DebuggerOutput(const char* text) { OutputDebugStringA(text); }
#else
void ProcessLock::Enter() { mutex_.lock(); }
void ProcessLock::Leave() { mutex_.unlock(); }

void DebuggerOutput(const char* text) { std::fputs(text, stderr); }
#endif

}  // namespace vexlor::platform
