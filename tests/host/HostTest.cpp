// The DLL as a Windows host uses it, through nothing but the public header and the DLL itself:
// loaded at run time, both exports found by name and by ordinal, methods called through the
// table of virtual functions by slot as an MSVC host calls them, the object deleted through slot
// 21, MSVC's scalar deleting destructor, and the DLL unloaded.
//
// scripts/test-windows also checks that the process ends within a second of its last test (the
// line "tests over at", Unix time), and runs the DllHostExit tests on their own: they leave the
// DLL loaded and an object alive at exit.
#include <gtest/gtest.h>
#include <malloc.h>
#include <windows.h>
// After windows.h, whose types it uses.
#include <tlhelp32.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "vexlor/Vexlor.h"

namespace {

// Member functions are thiscall on 32-bit Windows: the object in ECX, the arguments on the
// stack, popped by the callee.
#if defined(__i386__)
#define HOST_THISCALL __attribute__((thiscall))
#else
#define HOST_THISCALL
#endif

using GetVexlorFunction = IVexlor*(__cdecl*)(int32_t);
using ReleaseVexlorFunction = int32_t(__cdecl*)(IVexlor*);
using LightRayMethod = HRESULT(HOST_THISCALL*)(IVexlor*, int32_t, int32_t, const uint32_t*, uint32_t*, int32_t, float,
                                                float, const int32_t*, const int32_t*, uint8_t, uint32_t*,
                                                uint32_t**, uint8_t);
using ColorEdgeMethod = HRESULT(HOST_THISCALL*)(IVexlor*, int32_t, int32_t, const uint32_t*, uint32_t*, int32_t,
                                                 uint8_t, uint32_t*, uint32_t**, uint8_t);
using ScalarDeletingDestructor = void*(HOST_THISCALL*)(IVexlor*, unsigned int);

constexpr int kLightRaySlot = 2, kColorEdgeSlot = 6, kDestructorSlot = 21;

// An export of `module`, by name or by ordinal (MAKEINTRESOURCEA).
template <class Function>
Function Export(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

template <class Function>
Function Slot(IVexlor* object, int slot) {
    return reinterpret_cast<Function>((*reinterpret_cast<void***>(object))[slot]);
}

// Slot 21 called the way MSVC calls it. On 32-bit Windows the call is made by hand, so that a
// callee that left its argument on the stack shows: the stack pointer must come back where it
// was before the argument was pushed.
void* DeleteThroughSlot21(IVexlor* object, unsigned int flags) {
    void* const function = Slot<void*>(object, kDestructorSlot);
#if defined(__i386__)
    void* result;
    int stackMoved;
    __asm__ volatile(
        "movl %%esp, %%edi\n\t"
        "pushl %[flags]\n\t"
        "movl %[object], %%ecx\n\t"
        "call *%[function]\n\t"
        "movl %%esp, %%edx\n\t"
        "subl %%edi, %%edx\n\t"
        "movl %%edi, %%esp\n\t"
        : "=a"(result), "=d"(stackMoved)
        : [flags] "r"(flags), [object] "r"(object), [function] "r"(function)
        : "ecx", "edi", "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7");
    EXPECT_EQ(stackMoved, 0) << "slot 21 did not pop its argument as thiscall does";
    return result;
#else
    return reinterpret_cast<ScalarDeletingDestructor>(function)(object, flags);
#endif
}

std::string LibraryPath() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string directory(path, length);
    return directory.substr(0, directory.find_last_of("\\/") + 1) + "vexlor.dll";
}

// The threads of this process.
int ThreadCount() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        count += entry.th32OwnerProcessID == GetCurrentProcessId();
    CloseHandle(snapshot);
    return count;
}

// Whether the C runtime's heap, which the DLL and this program share, has a block in use at
// `address`.
bool HeapBlockInUse(const void* address) {
    _HEAPINFO entry{};
    while (_heapwalk(&entry) == _HEAPOK)
        if (entry._pentry == address) return entry._useflag == _USEDENTRY;
    return false;
}

// LightRay on black: black screened with itself at scale 1 becomes 1.
void ExpectLightRayThroughItsSlot(IVexlor* vexlor) {
    const std::vector<int32_t> scale(64, 65536);
    std::vector<uint32_t> frame(6, 0), out(6, 7);
    uint32_t* result = nullptr;
    EXPECT_EQ(Slot<LightRayMethod>(vexlor, kLightRaySlot)(vexlor, 3, 2, frame.data(), out.data(), 1, 0.5f, 0.5f,
                                                          scale.data(), scale.data(), 1, nullptr, &result, 1),
              S_OK);
    EXPECT_EQ(out, std::vector<uint32_t>(6, 0x010101));
    EXPECT_NE(result, nullptr);
}

// ColorEdge, whose maximum is found by a cooperative launch (fibers): a flat frame has no edges.
void ExpectColorEdgeThroughItsSlot(IVexlor* vexlor) {
    std::vector<uint32_t> frame(64 * 64, 0x00808080), out(frame.size(), 7);
    uint32_t* result = nullptr;
    EXPECT_EQ(Slot<ColorEdgeMethod>(vexlor, kColorEdgeSlot)(vexlor, 64, 64, frame.data(), out.data(), 2, 1, nullptr,
                                                            &result, 1),
              S_OK);
    EXPECT_EQ(out, std::vector<uint32_t>(frame.size(), 0));
}

// Prints when the tests are over; what the process does after that is to end.
class ReportTheEnd : public ::testing::Environment {
public:
    void TearDown() override {
        FILETIME now;
        GetSystemTimePreciseAsFileTime(&now);
        const uint64_t since1601 = uint64_t{now.dwHighDateTime} << 32 | now.dwLowDateTime;  // in 100 ns
        std::printf("tests over at %.3f\n", double(since1601 - 116444736000000000) / 1e7);
        std::fflush(stdout);
    }
};
const ::testing::Environment* const reportTheEnd = ::testing::AddGlobalTestEnvironment(new ReportTheEnd);

class DllHost : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(GetModuleHandleA("vexlor.dll"), nullptr) << "loaded before the test";
        threadsBefore_ = ThreadCount();
        module_ = LoadLibraryA(LibraryPath().c_str());
        ASSERT_NE(module_, nullptr) << LibraryPath() << ": error " << GetLastError();
        get_ = Export<GetVexlorFunction>(module_, "GetVexlor");
        release_ = Export<ReleaseVexlorFunction>(module_, "ReleaseVexlor");
        ASSERT_NE(get_, nullptr);
        ASSERT_NE(release_, nullptr);
    }

    // Unloads the DLL: it is gone from the process, and so are its threads.
    void ExpectUnloaded() {
        EXPECT_TRUE(FreeLibrary(module_));
        module_ = nullptr;
        EXPECT_EQ(GetModuleHandleA("vexlor.dll"), nullptr) << "still loaded after FreeLibrary";
        EXPECT_EQ(ThreadCount(), threadsBefore_);
    }

    HMODULE module_ = nullptr;
    GetVexlorFunction get_ = nullptr;
    ReleaseVexlorFunction release_ = nullptr;
    int threadsBefore_ = 0;
};

TEST_F(DllHost, FindsTheTwoExportsByNameAndByOrdinal) {
    EXPECT_EQ(Export<GetVexlorFunction>(module_, MAKEINTRESOURCEA(1)), get_);
    EXPECT_EQ(Export<ReleaseVexlorFunction>(module_, MAKEINTRESOURCEA(2)), release_);
    EXPECT_EQ(GetProcAddress(module_, MAKEINTRESOURCEA(3)), nullptr);
    for (const char* hidden : {"DllMain", "_GetVexlor", "GetVexlor@4", "_ZN6vexlor6device6MallocEPPvy"})
        EXPECT_EQ(GetProcAddress(module_, hidden), nullptr) << hidden;
    ExpectUnloaded();
}

TEST_F(DllHost, CallsMethodsThroughTheirSlotsAndUnloadsAfterwards) {
    IVexlor* vexlor = get_(0);
    ASSERT_NE(vexlor, nullptr);
    ExpectLightRayThroughItsSlot(vexlor);
    ExpectColorEdgeThroughItsSlot(vexlor);
    EXPECT_EQ(release_(vexlor), 0);
    EXPECT_EQ(release_(nullptr), 0);
    ExpectUnloaded();
}

TEST_F(DllHost, Slot21WithFlag1DestroysAndFreesTheObjectAndReturnsItsAddress) {
    IVexlor* first = get_(0);
    IVexlor* second = get_(0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(HeapBlockInUse(first));
    ExpectColorEdgeThroughItsSlot(first);
    ExpectLightRayThroughItsSlot(second);
    const int threadsWithWorkers = ThreadCount();

    EXPECT_EQ(DeleteThroughSlot21(first, 1), first);
    EXPECT_FALSE(HeapBlockInUse(first)) << "slot 21 with flag 1 did not free the object";
    EXPECT_EQ(ThreadCount(), threadsWithWorkers) << "the workers stopped while an object is left";

    ExpectLightRayThroughItsSlot(second);
    EXPECT_EQ(DeleteThroughSlot21(second, 1), second);
    EXPECT_EQ(ThreadCount(), threadsBefore_) << "the workers outlived the last object";
    ExpectUnloaded();
}

TEST_F(DllHost, LoadsAgainAfterAnUnload) {
    for (int round = 0; round < 3; ++round) {
        IVexlor* vexlor = get_(0);
        ASSERT_NE(vexlor, nullptr);
        ExpectColorEdgeThroughItsSlot(vexlor);
        DeleteThroughSlot21(vexlor, 1);
        ExpectUnloaded();
        SetUp();
    }
    ExpectUnloaded();
}

// Run on its own: it leaves the DLL loaded, its workers running and an object alive, and the
// process must still end at once.
class DllHostExit : public DllHost {};

TEST_F(DllHostExit, WithTheLibraryLoadedAndAnObjectAlive) {
    IVexlor* released = get_(0);
    IVexlor* kept = get_(0);
    ASSERT_NE(released, nullptr);
    ASSERT_NE(kept, nullptr);
    ExpectColorEdgeThroughItsSlot(released);
    ExpectLightRayThroughItsSlot(kept);
    EXPECT_EQ(DeleteThroughSlot21(released, 1), released);
    if (std::thread::hardware_concurrency() > 1) {
        EXPECT_GT(ThreadCount(), threadsBefore_) << "no workers running";
    }
}

}  // namespace
