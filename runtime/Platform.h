// The few operating-system services the library uses, behind portable wrappers: a process-wide
// lock (a critical section on Windows) and the debugger output.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <mutex>
#endif

namespace vexlor::platform {

// Recursive like a critical section.
class ProcessLock {
public:
    ProcessLock() = default;
    ProcessLock(const ProcessLock&) = delete;
    ProcessLock& operator=(const ProcessLock&) = delete;

    void Enter();
    void Leave();

#if defined(_WIN32)
    void Initialize();
    void Delete();

private:
    CRITICAL_SECTION section_;
#else
private:
    std::recursive_mutex mutex_;
#endif
};

// Holds a ProcessLock for the length of a scope, whichever way the scope is left.
class ScopedLock {
public:
    explicit ScopedLock(ProcessLock& lock) : lock_(lock) { lock_.Enter(); }
    ~ScopedLock() { lock_.Leave(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    ProcessLock& lock_;
};

// The one lock that every effect call of every object runs under. On Windows a critical section,
// initialised by LibraryLoaded and deleted by LibraryUnloaded, which DllMain calls; elsewhere it
// lives as long as the library.
ProcessLock& EffectLock();

#if defined(_WIN32)
void LibraryLoaded();
void LibraryUnloaded();
#endif

// Sends a line of diagnostic text to the debugger: OutputDebugStringA on Windows, standard error
// elsewhere.
void DebuggerOutput(const char* text);

// The CPUs' worth of time that the process's cgroup may use (its CPU quota over its period,
// rounded up), as a container's CPU limit sets it; 0 when there is no such limit or no way to
// tell.
int CpuQuota();

}  // namespace vexlor::platform
