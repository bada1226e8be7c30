#include "runtime/Platform.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#if defined(__MINGW32__)
// The module's thread-local storage, as the runtime describes it to the loader, and the module.
extern "C" const IMAGE_TLS_DIRECTORY _tls_used;
extern "C" IMAGE_DOS_HEADER __ImageBase;
#endif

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

void LibraryUnloaded() {
    effectLock.Delete();
#if defined(__MINGW32__)
    // The runtime's thread-local callbacks run for the unloading thread as for a thread that
    // ends, so that winpthreads lets go of its record of the thread, a handle of it and an event,
    // which would outlive the library. On 32-bit Windows libgcc's unwinder makes one when the
    // library is loaded, for the thread that loads it, as it registers the library's frames.
    for (auto* callback = reinterpret_cast<PIMAGE_TLS_CALLBACK*>(_tls_used.AddressOfCallBacks);
         callback != nullptr && *callback != nullptr; ++callback)
        (*callback)(&__ImageBase, DLL_THREAD_DETACH, nullptr);
#endif
}

void DebuggerOutput(const char* text) { OutputDebugStringA(text); }
#else
void ProcessLock::Enter() { mutex_.lock(); }
void ProcessLock::Leave() { mutex_.unlock(); }

// A line of its own on standard error, as each message is in a debugger's list.
void DebuggerOutput(const char* text) { std::fprintf(stderr, "%s\n", text); }
#endif

#if defined(__linux__)
namespace {

// ceil(quota / period); 0 for no quota.
int QuotaInCpus(long long quota, long long period) {
    if (quota <= 0 || period <= 0) return 0;
    return static_cast<int>((quota + period - 1) / period);
}

}  // namespace
#endif

int CpuQuota() {
#if defined(__linux__)
    // cgroup v2: "QUOTA PERIOD" or "max PERIOD" in cpu.max of the process's group, found from
    // /proc/self/cgroup ("0::/PATH"), or at the root of the hierarchy inside a container.
    std::string group;
    {
        std::ifstream cgroups("/proc/self/cgroup");
        for (std::string line; std::getline(cgroups, line);) {
            if (line.rfind("0::", 0) == 0) group = line.substr(3);
        }
    }
    for (const std::string& path : {"/sys/fs/cgroup" + group + "/cpu.max", std::string("/sys/fs/cgroup/cpu.max")}) {
        std::ifstream limit(path);
        std::string quota;
        long long period = 0;
        if (limit >> quota >> period) return quota == "max" ? 0 : QuotaInCpus(std::atoll(quota.c_str()), period);
    }
    // cgroup v1.
    std::ifstream quotaFile("/sys/fs/cgroup/cpu/cpu.cfs_quota_us"), periodFile("/sys/fs/cgroup/cpu/cpu.cfs_period_us");
    long long quota = 0, period = 0;
    if (quotaFile >> quota && periodFile >> period) return QuotaInCpus(quota, period);
#endif
    return 0;
}

}  // namespace vexlor::platform

#if defined(__MINGW32__)
// The guards of the library's function-local static objects, in place of the C++ runtime's: those
// take a lock through winpthreads, whose pthread_once keeps a record, a handle of the thread and
// an event, for every thread that first initialises a static, and never lets go of the record of
// a host's thread when the library is unloaded. The guard's first byte says that the object is
// made, its second that a thread is making it.
namespace {
SRWLOCK guardLock = SRWLOCK_INIT;
CONDITION_VARIABLE guardDone = CONDITION_VARIABLE_INIT;
}  // namespace

extern "C" int __cxa_guard_acquire(uint64_t* guard) {
    auto* made = reinterpret_cast<unsigned char*>(guard);
    if (__atomic_load_n(made, __ATOMIC_ACQUIRE) != 0) return 0;
    AcquireSRWLockExclusive(&guardLock);
    while (made[1] != 0) SleepConditionVariableSRW(&guardDone, &guardLock, INFINITE, 0);
    const bool mine = made[0] == 0;
    if (mine) made[1] = 1;
    ReleaseSRWLockExclusive(&guardLock);
    return mine;
}

extern "C" void __cxa_guard_release(uint64_t* guard) {
    auto* made = reinterpret_cast<unsigned char*>(guard);
    AcquireSRWLockExclusive(&guardLock);
    __atomic_store_n(made, 1, __ATOMIC_RELEASE);
    made[1] = 0;
    ReleaseSRWLockExclusive(&guardLock);
    WakeAllConditionVariable(&guardDone);
}

extern "C" void __cxa_guard_abort(uint64_t* guard) {
    auto* made = reinterpret_cast<unsigned char*>(guard);
    AcquireSRWLockExclusive(&guardLock);
    made[1] = 0;
    ReleaseSRWLockExclusive(&guardLock);
    WakeAllConditionVariable(&guardDone);
}
#endif
