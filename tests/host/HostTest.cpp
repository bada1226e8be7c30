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
#include <cstring>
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

#if defined(__i386__)
// Calls `method` of `object` as thiscall with the 32-bit words `arguments`, the stack pointer 4
// bytes off a multiple of 16 at the call: 32-bit Windows promises 4 bytes of alignment, and a
// callee that assumes more spills its vectors to misaligned places and faults.
HRESULT CallWithTheStackOffBy4(void* method, IVexlor* object, const uint32_t* arguments, uint32_t count) {
    auto result = reinterpret_cast<uintptr_t>(object);
    __asm__ volatile(
        "movl %%esp, %%ebx\n\t"
        "leal (,%%ecx,4), %%edi\n\t"
        "subl %%edi, %%esp\n\t"
        "andl $-16, %%esp\n\t"
        "subl $12, %%esp\n\t"
        "movl %%esp, %%edi\n\t"
        "cld\n\t"
        "rep movsl\n\t"
        "movl %%eax, %%ecx\n\t"
        "call *%%edx\n\t"
        "movl %%ebx, %%esp\n\t"
        : "+a"(result), "+c"(count), "+S"(arguments), "+d"(method)
        :
        : "ebx", "edi", "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7");
    return static_cast<HRESULT>(result);
}

template <class T>
uint32_t Word(T value) {
    uint32_t word = 0;
    std::memcpy(&word, &value, sizeof value);
    return word;
}
#endif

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

// The handles that this process holds, from the system's table of every process's handles
// (GetProcessHandleCount counts none under Wine); -1 when the table cannot be read.
int HandleCount() {
    // SYSTEM_HANDLE_INFORMATION, class 16. The owner's id is 16 bits in the table, with a 16-bit
    // field after it that is 0.
    struct Entry {
        ULONG owner;
        UCHAR type, attributes;
        USHORT value;
        void* object;
        ULONG access;
    };
    struct Table {
        ULONG count;
        Entry entries[1];
    };
    using QuerySystemInformation = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);
    const auto query = reinterpret_cast<QuerySystemInformation>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
    if (query == nullptr) return -1;
    constexpr LONG kLengthMismatch = static_cast<LONG>(0xC0000004);
    std::vector<Table> buffer(4096);
    LONG status;
    while ((status = query(16, buffer.data(), static_cast<ULONG>(buffer.size() * sizeof(Table)), nullptr)) ==
           kLengthMismatch)
        buffer.resize(buffer.size() * 2);
    if (status < 0) return -1;
    const Table& table = buffer[0];
    int count = 0;
    for (ULONG k = 0; k < table.count; ++k) count += (table.entries[k].owner & 0xFFFF) == (GetCurrentProcessId() & 0xFFFF);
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

// What a thread of the host's gives back from its calls.
struct HostThreadCalls {
    IVexlor* objects[2];
    HRESULT results[2] = {E_FAIL, E_FAIL};
    bool outputsRight = false;
};

// LightRay on black through both objects (as in ExpectLightRayThroughItsSlot), without GoogleTest,
// whose records of a thread are not this test's to count.
DWORD WINAPI CallFromAHostThread(void* parameter) {
    auto& calls = *static_cast<HostThreadCalls*>(parameter);
    const std::vector<int32_t> scale(64, 65536);
    calls.outputsRight = true;
    for (int k = 0; k < 2; ++k) {
        IVexlor* vexlor = calls.objects[k];
        std::vector<uint32_t> frame(6, 0), out(6, 7);
        uint32_t* result = nullptr;
        calls.results[k] = Slot<LightRayMethod>(vexlor, kLightRaySlot)(vexlor, 3, 2, frame.data(), out.data(), 1, 0.5f,
                                                                       0.5f, scale.data(), scale.data(), 1, nullptr,
                                                                       &result, 1);
        calls.outputsRight = calls.outputsRight && out == std::vector<uint32_t>(6, 0x010101);
    }
    return 0;
}

// 50 cycles of load, calls and unload: calls from this thread and from a thread the host made,
// through two objects at once. After each unload the process holds the handles and the threads it
// held before the first load.
TEST_F(DllHost, LeavesNoHandleNorThreadBehindOverFiftyCycles) {
    ExpectUnloaded();
    const int handlesBefore = HandleCount(), threadsAtStart = ThreadCount();
    ASSERT_GT(handlesBefore, 0) << "the system's table of handles cannot be read";
    for (int cycle = 1; cycle <= 50; ++cycle) {
        // Not ASSERT_NO_FATAL_FAILURE, whose records of this thread GoogleTest keeps with a thread
        // of its own.
        SetUp();
        if (HasFatalFailure()) return;
        HostThreadCalls calls{{get_(0), get_(0)}};
        ASSERT_NE(calls.objects[0], nullptr);
        ASSERT_NE(calls.objects[1], nullptr);
        ExpectColorEdgeThroughItsSlot(calls.objects[0]);
        ExpectLightRayThroughItsSlot(calls.objects[1]);
        const HANDLE thread = CreateThread(nullptr, 0, &CallFromAHostThread, &calls, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        EXPECT_EQ(calls.results[0], S_OK);
        EXPECT_EQ(calls.results[1], S_OK);
        EXPECT_TRUE(calls.outputsRight);
        ExpectColorEdgeThroughItsSlot(calls.objects[1]);
        EXPECT_EQ(DeleteThroughSlot21(calls.objects[0], 1), calls.objects[0]);
        EXPECT_EQ(release_(calls.objects[1]), 0);
        ExpectUnloaded();
        ASSERT_EQ(HandleCount(), handlesBefore) << "handles left behind after " << cycle << " cycles";
        ASSERT_EQ(ThreadCount(), threadsAtStart) << "threads left behind after " << cycle << " cycles";
    }
}

#if defined(__i386__)
// Called with the stack as a 32-bit host may leave it, the DLL gives what it gives on an aligned
// stack: it aligns the stack itself where it spills vectors. LightRay, whose launches run in
// vector lanes, and ColorEdge, whose cooperative launch runs on fibers, on a frame of 64 x 64; the
// calling thread runs a share of each launch.
TEST_F(DllHost, RunsWithTheStackAlignedToFourBytesOnly) {
    IVexlor* vexlor = get_(0);
    ASSERT_NE(vexlor, nullptr);
    std::vector<uint32_t> frame(64 * 64), out(frame.size(), 7);
    for (std::size_t k = 0; k < frame.size(); ++k) frame[k] = uint32_t(k * 2654435761u) & 0x00FFFFFF;
    const std::vector<int32_t> scale(64, 65536);
    uint32_t* result = nullptr;
    const uint32_t lightRay[] = {64, 64, Word(frame.data()), Word(out.data()), 1, Word(0.5f), Word(0.5f),
                                 Word(scale.data()), Word(scale.data()), 1, 0, Word(&result), 1};
    std::vector<uint32_t> aligned(frame.size());
    ASSERT_EQ(Slot<LightRayMethod>(vexlor, kLightRaySlot)(vexlor, 64, 64, frame.data(), aligned.data(), 1, 0.5f, 0.5f,
                                                          scale.data(), scale.data(), 1, nullptr, &result, 1),
              S_OK);
    EXPECT_EQ(CallWithTheStackOffBy4(Slot<void*>(vexlor, kLightRaySlot), vexlor, lightRay, 13), S_OK);
    EXPECT_EQ(out, aligned);

    const uint32_t colorEdge[] = {64, 64, Word(frame.data()), Word(out.data()), 2, 1, 0, Word(&result), 1};
    ASSERT_EQ(Slot<ColorEdgeMethod>(vexlor, kColorEdgeSlot)(vexlor, 64, 64, frame.data(), aligned.data(), 2, 1, nullptr,
                                                            &result, 1),
              S_OK);
    EXPECT_EQ(CallWithTheStackOffBy4(Slot<void*>(vexlor, kColorEdgeSlot), vexlor, colorEdge, 9), S_OK);
    EXPECT_EQ(out, aligned);
    EXPECT_EQ(release_(vexlor), 0);
    ExpectUnloaded();
}
#endif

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
