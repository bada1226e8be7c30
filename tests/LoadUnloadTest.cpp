// A host that loads the library, makes objects, runs every method, releases the objects and
// unloads the library, 200 times: each time dlclose returns with the library unmapped and its
// worker threads gone (a worker still running library code would crash once it is unmapped), and
// over all the rounds no memory is left behind.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "fuzz/Calls.h"

namespace vexlor {
namespace {

#if defined(__SANITIZE_ADDRESS__)
// Freed memory waits in quarantine, so the heap in use says nothing; LeakSanitizer checks at exit.
constexpr bool kHeapMeasurable = false;
#else
constexpr bool kHeapMeasurable = true;
#endif

constexpr int kRounds = 200;

int ThreadsOfThisProcess() {
    DIR* tasks = opendir("/proc/self/task");
    int threads = 0;
    while (const dirent* entry = readdir(tasks))
        if (entry->d_name[0] != '.') ++threads;
    closedir(tasks);
    return threads;
}

// The threads of this process once those that were joined are gone from /proc: a joined thread
// has left its code, but the kernel may list it a moment longer while it reaps it.
int ThreadsOfThisProcessAfterReaping(int expected) {
    int threads = ThreadsOfThisProcess();
    for (int wait = 0; threads > expected && wait < 100; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        threads = ThreadsOfThisProcess();
    }
    return threads;
}

bool Mapped(const std::string& path) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find(path) != std::string::npos) return true;
    return false;
}

using GetVexlorFunction = IVexlor* (*)(int32_t);
using ReleaseVexlorFunction = int32_t (*)(IVexlor*);

TEST(LoadUnload, TwoHundredRoundsLeaveNoThreadMappingOrMemoryBehind) {
    char resolved[PATH_MAX];
    ASSERT_NE(realpath(VEXLOR_LIBRARY_PATH, resolved), nullptr);
    const std::string library = resolved;
    ASSERT_FALSE(Mapped(library));
    const int threads = ThreadsOfThisProcess();
    std::size_t heapAfterWarmUp = 0;
    for (int round = 0; round < kRounds; ++round) {
        void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << "round " << round << ": " << dlerror();
        const auto get = reinterpret_cast<GetVexlorFunction>(dlsym(handle, "GetVexlor"));
        const auto release = reinterpret_cast<ReleaseVexlorFunction>(dlsym(handle, "ReleaseVexlor"));
        ASSERT_NE(get, nullptr);
        ASSERT_NE(release, nullptr);
        IVexlor* objects[2] = {get(0), get(0)};
        for (int m = 0; m < kSlotCount; ++m) {
            const calls::Call call = calls::OrdinaryCall(static_cast<Slot>(m), 9, 7, uint32_t(round));
            const calls::Outcome outcome = calls::Make(*objects[m % 2], call);
            ASSERT_EQ(outcome.code, S_OK) << "round " << round << ": " << calls::Describe(call);
            ASSERT_EQ(calls::ContractBreach(call, outcome), "") << calls::Describe(call);
        }
        for (IVexlor* vexlor : objects) release(vexlor);
        ASSERT_EQ(dlclose(handle), 0) << dlerror();
        ASSERT_FALSE(Mapped(library)) << "round " << round << ": the library is still loaded";
        ASSERT_EQ(ThreadsOfThisProcessAfterReaping(threads), threads) << "round " << round << ": threads are left";
        if (round == 9) heapAfterWarmUp = mallinfo2().uordblks;
    }
    if (kHeapMeasurable) {
        // A little slack for what the loader keeps of its own (its caches grow in steps).
        EXPECT_LE(mallinfo2().uordblks, heapAfterWarmUp + 64 * 1024) << "the heap grew over the rounds";
    }
}

}  // namespace
}  // namespace vexlor
