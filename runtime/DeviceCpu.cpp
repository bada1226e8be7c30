// The CPU backend: device memory is host memory, and a launch runs on a pool of worker threads,
// started at the first launch and stopped when the last effect object is released. A launch is
// walked as rows of its whole grid of threads, each row in a loop into which the kernel is inlined
// and whose iterations run in vector lanes (Device.h); the blocks of a cooperative launch run each
// of their threads as a fiber instead, so that __syncthreads can switch to the next thread until
// all have arrived.
#if defined(_WIN32)
#include <windows.h>
#else
#include <ucontext.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "runtime/Device.h"
#include "runtime/DeviceBackend.h"
#include "runtime/Platform.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#endif
#if defined(__linux__)
#include <sched.h>
#endif

// The sanitizers keep books of stack switches; GCC and Clang announce them differently.
#if defined(__SANITIZE_ADDRESS__)
#define VEXLOR_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEXLOR_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define VEXLOR_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VEXLOR_THREAD_SANITIZER 1
#endif
#endif
#if defined(VEXLOR_ADDRESS_SANITIZER)
#include <sanitizer/common_interface_defs.h>
#endif
#if defined(VEXLOR_THREAD_SANITIZER)
#include <sanitizer/tsan_interface.h>
#endif

namespace vexlor::cpu {

constinit VEXLOR_THREAD_LOCAL Index3 gridPosition{};
constinit VEXLOR_THREAD_LOCAL uint64_t gridPositionHighX = 0;
constinit VEXLOR_THREAD_LOCAL uint64_t gridWidth = 0;
constinit VEXLOR_THREAD_LOCAL Index3 blockSize{};
constinit VEXLOR_THREAD_LOCAL Index3 gridSize{};

namespace {

using device::Error;

// ---- Fibers for cooperative blocks ----------------------------------------------------------

#if defined(VEXLOR_ADDRESS_SANITIZER) || defined(VEXLOR_THREAD_SANITIZER)
constexpr std::size_t kFiberStack = 256 * 1024;
#else
constexpr std::size_t kFiberStack = 64 * 1024;
#endif

struct FiberBlock;

// The block whose fibers the calling thread is running, for __syncthreads. A plain pointer: no
// thread-local object of the library has a destructor, which would keep the library loaded.
constinit VEXLOR_THREAD_LOCAL FiberBlock* runningBlock = nullptr;

#if defined(_WIN32)

// Windows fibers, kept from block to block: fiber t runs thread t of every block its worker runs
// (FiberLoop). The worker's thread becomes a fiber for the length of a block, unless it already is
// one (a host may run its calls on fibers of its own), and is given back afterwards.
class Fibers {
public:
    Fibers() = default;
    Fibers(const Fibers&) = delete;
    Fibers& operator=(const Fibers&) = delete;
    // None of the fibers may be running.
    ~Fibers() {
        for (void* fiber : fibers_) DeleteFiber(fiber);
    }

    // Ready to run threads 0 to count - 1 of `block` from their starts; false when the fibers
    // cannot be made.
    bool Prepare(FiberBlock& block, uint32_t count) {
        if (IsThreadAFiber()) {
            scheduler_ = CurrentFiber();
        } else {
            scheduler_ = ConvertThreadToFiberEx(nullptr, FIBER_FLAG_FLOAT_SWITCH);
            if (scheduler_ == nullptr) return false;
            converted_ = true;
        }
        try {
            fibers_.reserve(count);
        } catch (const std::bad_alloc&) {
            Finish();
            return false;
        }
        while (fibers_.size() < count) {
            void* fiber = CreateFiberEx(0, kFiberStack, FIBER_FLAG_FLOAT_SWITCH, &FiberLoop, &block);
            if (fiber == nullptr) {
                Finish();
                return false;
            }
            fibers_.push_back(fiber);
        }
        return true;
    }
    // From the scheduler: runs thread t until it waits at a barrier or ends.
    void Resume(uint32_t thread) { SwitchToFiber(fibers_[thread]); }
    // From thread t: back to the scheduler, at a barrier or at the thread's end.
    void Suspend(uint32_t) { SwitchToFiber(scheduler_); }
    // After the block: the thread is given back.
    void Finish() {
        if (converted_) ConvertFiberToThread();
        converted_ = false;
    }

private:
    static void WINAPI FiberLoop(void* block);

    static void* CurrentFiber() {
#if defined(__GNUC__)
// GCC takes the read of the thread's information block for an access out of an array's bounds.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif
        return GetCurrentFiber();
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
    }

    std::vector<void*> fibers_;
    void* scheduler_ = nullptr;
    bool converted_ = false;
};

#else

// Contexts made afresh for every block on stacks kept from block to block.
class Fibers {
public:
    Fibers() = default;
    Fibers(const Fibers&) = delete;
    Fibers& operator=(const Fibers&) = delete;
    ~Fibers() {
#if defined(VEXLOR_THREAD_SANITIZER)
        for (void* fiber : threadSanitizerFibers_) __tsan_destroy_fiber(fiber);
#endif
    }

    bool Prepare(FiberBlock&, uint32_t count) {
        try {
            contexts_.resize(count);
            if (stacks_.size() < count * kFiberStack) stacks_.resize(count * kFiberStack);
#if defined(VEXLOR_THREAD_SANITIZER)
            while (threadSanitizerFibers_.size() < count) threadSanitizerFibers_.push_back(__tsan_create_fiber(0));
#endif
        } catch (const std::bad_alloc&) {
            return false;
        }
#if defined(VEXLOR_THREAD_SANITIZER)
        schedulerFiber_ = __tsan_get_current_fiber();
#endif
        for (uint32_t t = 0; t < count; ++t) {
            ucontext_t& context = contexts_[t];
            getcontext(&context);
            context.uc_stack.ss_sp = Stack(t);
            context.uc_stack.ss_size = kFiberStack;
            context.uc_link = nullptr;
            makecontext(&context, FiberMain, 0);
        }
        return true;
    }
    void Resume(uint32_t thread) {
        Switch(&scheduler_, &contexts_[thread], Stack(thread), kFiberStack, ThreadSanitizerFiber(thread), false);
    }
    void Suspend(uint32_t thread) {
        Switch(&contexts_[thread], &scheduler_, schedulerStack_, schedulerStackSize_, schedulerFiber_, false);
    }
    // From thread t at its end: its context is never resumed.
    void Exit(uint32_t thread) {
        Switch(&contexts_[thread], &scheduler_, schedulerStack_, schedulerStackSize_, schedulerFiber_, true);
    }
    void Finish() {}

    // At the start of a fiber, for the sanitizer's bookkeeping of stack switches.
    void Started() {
#if defined(VEXLOR_ADDRESS_SANITIZER)
        __sanitizer_finish_switch_fiber(nullptr, &schedulerStack_, &schedulerStackSize_);
#endif
    }

private:
    static void FiberMain();

    char* Stack(uint32_t thread) { return stacks_.data() + std::size_t{thread} * kFiberStack; }
    void* ThreadSanitizerFiber([[maybe_unused]] uint32_t thread) const {
#if defined(VEXLOR_THREAD_SANITIZER)
        return threadSanitizerFibers_[thread];
#else
        return nullptr;
#endif
    }

    // Switches stacks; `dying` when the switching fiber never resumes. The fibers of a block take
    // turns on one thread, so each switch orders, for ThreadSanitizer, what came before it.
    static void Switch(ucontext_t* from, ucontext_t* to, const void* toStack, std::size_t toSize,
                       [[maybe_unused]] void* toThreadSanitizerFiber, bool dying) {
#if defined(VEXLOR_THREAD_SANITIZER)
        __tsan_switch_to_fiber(toThreadSanitizerFiber, 0);
#endif
#if defined(VEXLOR_ADDRESS_SANITIZER)
        void* fakeStack = nullptr;
        __sanitizer_start_switch_fiber(dying ? nullptr : &fakeStack, toStack, toSize);
        swapcontext(from, to);
        __sanitizer_finish_switch_fiber(fakeStack, nullptr, nullptr);
#else
        (void)toStack, (void)toSize, (void)dying;
        swapcontext(from, to);
#endif
    }

    ucontext_t scheduler_;
    std::vector<ucontext_t> contexts_;
    std::vector<char> stacks_;
    // The scheduler's own stack and fiber, for the sanitizers' bookkeeping of stack switches.
    const void* schedulerStack_ = nullptr;
    std::size_t schedulerStackSize_ = 0;
    void* schedulerFiber_ = nullptr;
#if defined(VEXLOR_THREAD_SANITIZER)
    std::vector<void*> threadSanitizerFibers_;
#endif
};

#endif

// The cooperative block a worker runs, with the fibers it keeps for the next one.
struct FiberBlock {
    device::cpu::ThreadRange threads = nullptr;
    const void* arguments = nullptr;
    uint64_t index = 0;  // of the block in its grid
    uint32_t current = 0;
    std::vector<char> done;
    Fibers fibers;

    void RunCurrentThread();
};

#if defined(_WIN32)
void WINAPI Fibers::FiberLoop(void* parameter) {
    FiberBlock& block = *static_cast<FiberBlock*>(parameter);
    for (;;) {
        block.RunCurrentThread();
        block.fibers.Suspend(block.current);
    }
}
#else
void Fibers::FiberMain() {
    FiberBlock& block = *ThisThreads(runningBlock);
    block.fibers.Started();
    block.RunCurrentThread();
    block.fibers.Exit(block.current);
}
#endif

// The index of block `block` of the grid, numbered x fastest, then y, then z.
uint3 BlockIndexOf(uint64_t block, const uint3& grid) {
    return uint3{static_cast<unsigned>(block % grid.x), static_cast<unsigned>(block / grid.x % grid.y),
                 static_cast<unsigned>(block / grid.x / grid.y)};
}

// The grid position of thread `thread` of block `block`, both numbered x fastest.
Index3 PositionOf(uint64_t block, uint32_t thread) {
    const uint3 index = BlockIndexOf(block, Narrow(ThisThreads(gridSize))), size = Narrow(ThisThreads(blockSize));
    return {uint64_t{index.x} * size.x + thread % size.x, uint64_t{index.y} * size.y + thread / size.x % size.y,
            uint64_t{index.z} * size.z + thread / size.x / size.y};
}

void SetPosition(const Index3& position) {
    ThisThreads(gridPosition) = {static_cast<uint32_t>(position.x), position.y, position.z};
    ThisThreads(gridPositionHighX) = position.x >> 32 << 32;
}

// Thread `current` of the block, as a span of one thread.
void FiberBlock::RunCurrentThread() {
    const uint32_t thread = current;
    const Index3 place = PositionOf(index, thread);
    const uint64_t row = place.y + uint64_t{ThisThreads(gridSize).y} * ThisThreads(blockSize).y * place.z;
    threads(arguments, device::cpu::Span{row, row + 1, place.x, place.x + 1});
    done[thread] = 1;
}

// Runs every thread of the current block as a fiber, in rounds from barrier to barrier. False,
// with nothing run, when the fibers cannot be made.
bool RunCooperativeBlock(FiberBlock& block, device::cpu::ThreadRange threads, const void* arguments, uint64_t index,
                         uint32_t count) {
    try {
        block.done.assign(count, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    block.index = index;
    block.threads = threads;
    block.arguments = arguments;
    if (!block.fibers.Prepare(block, count)) return false;
    ThisThreads(runningBlock) = &block;
    for (uint32_t finished = 0; finished < count;) {
        finished = 0;
        for (uint32_t t = 0; t < count; ++t) {
            if (block.done[t]) {
                ++finished;
                continue;
            }
            block.current = t;
            SetPosition(PositionOf(index, t));
            block.fibers.Resume(t);
            finished += block.done[t];
        }
    }
    ThisThreads(runningBlock) = nullptr;
    block.fibers.Finish();
    return true;
}

// ---- The worker pool -------------------------------------------------------------------------

using platform::Condition;
using platform::Lock;
using platform::Thread;

// Waits for `done` for a short while, spinning, so that a launch that follows closely on the last
// one finds its workers awake; false when the time ran out first.
template <class Done>
bool SpinUntil(Done done) {
    constexpr auto kSpin = std::chrono::microseconds(50);
    const auto until = std::chrono::steady_clock::now() + kSpin;
    for (uint32_t round = 1;; ++round) {
        if (done()) return true;
#if defined(__x86_64__) || defined(__i386__)
        _mm_pause();
#else
        std::this_thread::yield();
#endif
        if (round % 64 == 0 && std::chrono::steady_clock::now() > until) return false;
    }
}

// The workers that fit the machine: VEXLOR_THREADS when it is set to a number from 1 to 1024,
// otherwise the CPUs that the process may run on (its affinity mask, and on Linux a cgroup's CPU
// quota, as containers set them).
int WorkersThatFit() {
    if (const char* wanted = std::getenv("VEXLOR_THREADS")) {
        char* end = nullptr;
        const long count = std::strtol(wanted, &end, 10);
        if (end != wanted && *end == '\0' && count >= 1 && count <= 1024) return static_cast<int>(count);
    }
    int cpus = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
#if defined(__linux__)
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) cpus = std::max(1, CPU_COUNT(&allowed));
    if (const int quota = platform::CpuQuota(); quota > 0) cpus = std::min(cpus, quota);
#endif
    return cpus;
}

class WorkerPool {
public:
    // Runs chunk(job, c, fibers) for one c in [0, chunks), with the fibers of the worker that runs it.
    using Chunk = void (*)(const void* job, std::size_t chunk, FiberBlock& fibers);

    // In static storage and never destroyed: by the time static objects are destroyed at process
    // exit, Windows has ended every other thread, and nothing may wait for the workers. What it
    // allocates goes when it stops, so nothing is left when the library is unloaded.
    static WorkerPool& Instance() {
        alignas(WorkerPool) static unsigned char storage[sizeof(WorkerPool)];
        static WorkerPool* const pool = new (storage) WorkerPool;
        return *pool;
    }

    int workers() const { return active_; }
    void set_workers(int workers) { active_ = std::clamp(workers, 1, capacity_); }

    int running_threads() {
        const std::lock_guard run(runMutex_);
        return static_cast<int>(threads_.size());
    }

    // Runs chunk(job, c) for c in [0, chunks) and returns when all have finished; false, with
    // nothing run, when the memory for the workers' fibers is not to be had. Calls run one at a
    // time.
    bool Run(std::size_t chunks, Chunk chunk, const void* job) {
        const std::lock_guard run(runMutex_);
        if (blocks_ == nullptr) {
            blocks_.reset(new (std::nothrow) FiberBlock[capacity_]);
            if (blocks_ == nullptr) return false;
        }
        int helpers = static_cast<int>(std::min<std::size_t>(active_ - 1, chunks - 1));
        if (helpers > 0) helpers = std::min(helpers, Start());
        if (helpers <= 0) {
            for (std::size_t c = 0; c < chunks; ++c) chunk(job, c, blocks_[0]);
            return true;
        }
        {
            const std::lock_guard lock(mutex_);
            chunk_ = chunk;
            job_ = job;
            chunks_ = chunks;
            next_ = 0;
            helpersWanted_ = helpers;
            helpersTaken_ = 0;
            busy_ = helpers;
            ++generation_;
        }
        wake_.notify_all();
        Work(0);
        if (SpinUntil([this] { return busy_.load(std::memory_order_acquire) == 0; })) return true;
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return busy_ == 0; });
        return true;
    }

    // Joins the workers and releases what they kept; the next launch starts them again.
    void Stop() {
        const std::lock_guard run(runMutex_);
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (Thread& thread : threads_) thread.join();
        threads_.clear();
        threads_.shrink_to_fit();
        stopping_ = false;
        blocks_.reset();
    }

private:
    WorkerPool() : capacity_(WorkersThatFit()) {
        active_ = capacity_;
    }

    // Starts the workers that are not running; returns how many are. Under runMutex_.
    int Start() {
        try {
            while (static_cast<int>(threads_.size()) < capacity_ - 1) {
                const int slot = static_cast<int>(threads_.size()) + 1;
                threads_.emplace_back([this, slot, seen = generation_.load()] { Serve(slot, seen); });
            }
        } catch (const std::exception&) {
            // No more threads to be had: the launch runs on those there are.
        }
        return static_cast<int>(threads_.size());
    }

    void Work(int slot) {
        for (std::size_t c; (c = next_.fetch_add(1, std::memory_order_relaxed)) < chunks_;)
            chunk_(job_, c, blocks_[slot]);
    }

    // `seen`: the last job that the worker is not to take, the one before its start.
    void Serve(int slot, uint64_t seen) {
        for (;;) {
            SpinUntil([&] { return generation_.load(std::memory_order_acquire) != seen || stopping_; });
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
            if (helpersTaken_ == helpersWanted_) continue;
            ++helpersTaken_;
            lock.unlock();
            Work(slot);
            lock.lock();
            if (--busy_ == 0) idle_.notify_one();
        }
    }

    const int capacity_;
    std::atomic<int> active_{1};
    // The fibers of the calling thread (slot 0) and of each worker (slot w).
    std::unique_ptr<FiberBlock[]> blocks_;
    Lock runMutex_;
    std::vector<Thread> threads_;
    Lock mutex_;
    Condition wake_, idle_;
    // Changed under the mutex, and read without it by workers that spin.
    std::atomic<uint64_t> generation_{0};
    std::atomic<bool> stopping_{false};
    std::atomic<int> busy_{0};
    int helpersWanted_ = 0, helpersTaken_ = 0;
    Chunk chunk_ = nullptr;
    const void* job_ = nullptr;
    std::size_t chunks_ = 0;
    std::atomic<std::size_t> next_{0};
};

// ---- Instruction-set levels -----------------------------------------------------------------

enum Level { kBaseline, kV3, kV4 };
constexpr const char* kLevelNames[] = {"baseline", "x86-64-v3", "x86-64-v4"};

#if VEXLOR_DISPATCH
// The level that the processor and the system run, from the processor's feature bits and the
// registers whose state the system saves (XCR0), the same on every system: the compilers'
// __builtin_cpu_supports needs a runtime of their own, which GCC's for mingw-w64 is not for clang.
Level ProcessorLevel() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return kBaseline;
    const unsigned features1 = c;
    auto has = [](unsigned word, std::initializer_list<int> bits) {
        for (const int bit : bits)
            if (!(word >> bit & 1)) return false;
        return true;
    };
    // SSE3, SSSE3, FMA, CMPXCHG16B, SSE4.1, SSE4.2, MOVBE, POPCNT, OSXSAVE, AVX, F16C.
    if (!has(features1, {0, 9, 12, 13, 19, 20, 22, 23, 27, 28, 29})) return kBaseline;
    if (!__get_cpuid(0x80000001, &a, &b, &c, &d) || !has(c, {0, 5})) return kBaseline;  // LAHF, LZCNT
    unsigned low, high;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    if ((low & 0x6) != 0x6) return kBaseline;  // XMM and YMM state
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d) || !has(b, {3, 5, 8})) return kBaseline;  // BMI1, AVX2, BMI2
    // AVX512F, DQ, CD, BW and VL, with the opmask and ZMM state.
    if (!has(b, {16, 17, 28, 30, 31}) || (low & 0xE0) != 0xE0) return kV3;
    return kV4;
}
#endif

// The best level that the processor runs, lowered by VEXLOR_ISA (one of the names above) when set.
Level DetectLevel() {
    Level level = kBaseline;
#if VEXLOR_DISPATCH
    level = ProcessorLevel();
#endif
    if (const char* wanted = std::getenv("VEXLOR_ISA")) {
        for (int named = kBaseline; named <= kV4; ++named) {
            if (std::strcmp(wanted, kLevelNames[named]) == 0 && named < level) level = static_cast<Level>(named);
        }
    }
    return level;
}

// Picked once per process.
Level CurrentLevel() {
    static const Level level = DetectLevel();
    return level;
}

device::cpu::ThreadRange WalkerOf(const device::cpu::ThreadWalkers& walkers) {
    switch (CurrentLevel()) {
        case kV4: return walkers.v4;
        case kV3: return walkers.v3;
        default: return walkers.baseline;
    }
}

// ---- Launches -------------------------------------------------------------------------------

struct Launch {
    LaunchShape shape;
    device::cpu::ThreadRange threads;
    const void* arguments;
    uint32_t threadsPerBlock;
    // The launch's threads: `rows` rows of `width` positions from `firstX` on, of a grid of
    // `wholeBlocks` blocks along x (more than the launch's own when it is a piece of a launch). A
    // chunk of work is either `rowsPerChunk` whole rows, or one of the `pieces` parts into which a
    // row is cut when there are too few rows to go round.
    uint64_t rows, width, firstX;
    uint32_t wholeBlocks;
    uint64_t rowsPerChunk;
    uint64_t pieces;
    // Set when a cooperative block could not be run.
    mutable std::atomic<bool> failed{false};
};

void RunChunk(const void* job, std::size_t chunk, FiberBlock& fibers) {
    const Launch& launch = *static_cast<const Launch*>(job);
    ThisThreads(blockSize) = {launch.shape.block.x, launch.shape.block.y, launch.shape.block.z};
    ThisThreads(gridSize) = {launch.wholeBlocks, launch.shape.grid.y, launch.shape.grid.z};
    ThisThreads(gridWidth) = uint64_t{launch.wholeBlocks} * launch.shape.block.x;
    if (launch.shape.cooperative) {
        if (!RunCooperativeBlock(fibers, launch.threads, launch.arguments, chunk, launch.threadsPerBlock))
            launch.failed = true;
        return;
    }
    if (launch.pieces > 1) {
        // Pieces start at multiples of 16 threads, where rows of lanes and blocks of 16 begin.
        const uint64_t row = chunk / launch.pieces, piece = chunk % launch.pieces;
        auto start = [&launch](uint64_t p) {
            return launch.firstX + (p == launch.pieces ? launch.width : p * launch.width / launch.pieces / 16 * 16);
        };
        launch.threads(launch.arguments, {row, row + 1, start(piece), start(piece + 1)});
        return;
    }
    const uint64_t first = chunk * launch.rowsPerChunk;
    const uint64_t last = std::min(launch.rows, first + launch.rowsPerChunk);
    launch.threads(launch.arguments, {first, last, launch.firstX, launch.firstX + launch.width});
}

}  // namespace

void SyncThreads() {
    FiberBlock* block = ThisThreads(runningBlock);
    if (block == nullptr) {
        std::fputs("vexlor: __syncthreads in a kernel not launched with a cooperative shape\n", stderr);
        std::abort();
    }
    block->fibers.Suspend(block->current);
}

}  // namespace vexlor::cpu

namespace vexlor::device {

namespace cpu {

Error Run(const LaunchShape& shape, const ThreadWalkers& walkers, const void* arguments, const GridPiece& piece) {
    if (RunsNothing(shape)) return kSuccess;
    if (const Error invalid = ValidateLaunch(shape); invalid != kSuccess) return invalid;
    auto& pool = vexlor::cpu::WorkerPool::Instance();
    const dim3 grid = shape.grid, block = shape.block;
    vexlor::cpu::Launch launch{shape, vexlor::cpu::WalkerOf(walkers), arguments, block.x * block.y * block.z,
                               uint64_t{grid.y} * block.y * grid.z * block.z, uint64_t{grid.x} * block.x,
                               uint64_t{piece.first} * block.x, piece.blocks, 1, 1};
    bool ran;
    // Enough chunks for every worker to have several, so that uneven ones even out.
    const uint64_t wanted = pool.workers() == 1 ? 1 : uint64_t(pool.workers()) * 8;
    if (shape.cooperative) {
        ran = pool.Run(uint64_t{grid.x} * grid.y * grid.z, &vexlor::cpu::RunChunk, &launch);
    } else if (launch.rows >= wanted) {
        launch.rowsPerChunk = (launch.rows + wanted - 1) / wanted;
        ran = pool.Run((launch.rows + launch.rowsPerChunk - 1) / launch.rowsPerChunk, &vexlor::cpu::RunChunk, &launch);
    } else {
        // Few rows (a per-pixel launch has 16; a row or column launch 1): each is cut in pieces.
        launch.pieces = std::min(launch.width, (wanted + launch.rows - 1) / launch.rows);
        ran = pool.Run(launch.rows * launch.pieces, &vexlor::cpu::RunChunk, &launch);
    }
    return ran && !launch.failed ? kSuccess : Record(kErrorLaunchFailure);
}

}  // namespace cpu

namespace backend {
namespace {

// Device memory is aligned as on a device, so that any element type may be read from it.
constexpr std::align_val_t kAlignment{256};

// Memory that the layer keeps between calls is kept above the backend (runtime/Device.cpp), so
// that the system is not asked for fresh, zeroed pages for every frame-sized buffer of a call.
// Copies and fills this large run across the workers.
constexpr std::size_t kParallelBytes = std::size_t{1} << 20;
constexpr std::size_t kPieceBytes = std::size_t{256} << 10;

struct Transfer {
    char* destination;
    const char* source;  // null for a fill
    int value;
    std::size_t bytes;
};

void TransferPiece(const void* job, std::size_t piece, vexlor::cpu::FiberBlock&) {
    const Transfer& transfer = *static_cast<const Transfer*>(job);
    const std::size_t first = piece * kPieceBytes, bytes = std::min(kPieceBytes, transfer.bytes - first);
    if (transfer.source != nullptr) {
        std::memcpy(transfer.destination + first, transfer.source + first, bytes);
    } else {
        std::memset(transfer.destination + first, transfer.value, bytes);
    }
}

// False, with nothing moved, when the pool could not run.
bool RunTransfer(const Transfer& transfer) {
    return vexlor::cpu::WorkerPool::Instance().Run((transfer.bytes + kPieceBytes - 1) / kPieceBytes, &TransferPiece,
                                                   &transfer);
}

}  // namespace

void* Allocate(std::size_t bytes) { return ::operator new(bytes, kAlignment, std::nothrow); }
void Release(void* memory) { ::operator delete(memory, kAlignment); }

Error Copy(void* destination, const void* source, std::size_t bytes, CopyKind) {
    auto* to = static_cast<char*>(destination);
    const auto* from = static_cast<const char*>(source);
    const bool apart = to + bytes <= from || from + bytes <= to;
    if (!(bytes >= kParallelBytes && apart && RunTransfer({to, from, 0, bytes}))) {
        std::memmove(destination, source, bytes);
    }
    return kSuccess;
}

Error Fill(void* destination, int value, std::size_t bytes) {
    if (!(bytes >= kParallelBytes && RunTransfer({static_cast<char*>(destination), nullptr, value, bytes})))
        std::memset(destination, value, bytes);
    return kSuccess;
}

// Launches return when their work is done, so there is never anything to wait for.
Error Synchronize() { return kSuccess; }

// No watchdog stops the CPU's launches, which run best whole, across every worker.
int64_t PieceWork() { return 0; }

void Idle() {
    vexlor::cpu::WorkerPool::Instance().Stop();
}

}  // namespace backend

namespace testing {

void SetWorkers(int workers) { vexlor::cpu::WorkerPool::Instance().set_workers(workers); }

int Workers() { return vexlor::cpu::WorkerPool::Instance().workers(); }

int RunningWorkerThreads() { return vexlor::cpu::WorkerPool::Instance().running_threads(); }

const char* InstructionSetLevel() { return vexlor::cpu::kLevelNames[vexlor::cpu::CurrentLevel()]; }

}  // namespace testing
}  // namespace vexlor::device
