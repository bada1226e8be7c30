#include "runtime/Platform.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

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
