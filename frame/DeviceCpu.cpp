// The CPU backend: device memory is host memory, and a launch runs its blocks on a pool of worker
// threads created once. The threads of a block run one after another on one worker, in a loop
// into which the kernel is inlined; the blocks of a cooperative launch run each of their threads
// as a fiber instead, so that __syncthreads can switch to the next thread until all have arrived.
#include <ucontext.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "frame/Device.h"
#include "frame/DeviceBackend.h"
#include "frame/Platform.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#if defined(__linux__)
#include <sched.h>
#endif

// AddressSanitizer: GCC says so with a macro, clang with a feature test.
#if defined(__SANITIZE_ADDRESS__)
#define VEXLOR_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEXLOR_ADDRESS_SANITIZER 1
#endif
#endif
#if !defined(VEXLOR_ADDRESS_SANITIZER)
#define VEXLOR_ADDRESS_SANITIZER 0
#endif

#if VEXLOR_ADDRESS_SANITIZER
#include <sanitizer/common_interface_defs.h>
#endif

namespace vexlor::cpu {

constinit VEXLOR_THREAD_LOCAL Index3 gridPosition{};
constinit VEXLOR_THREAD_LOCAL uint64_t gridPositionHighX = 0;
constinit VEXLOR_THREAD_LOCAL uint64_t gridWidth = 0;
constinit VEXLOR_THREAD_LOCAL Index3 blockSize{};
constinit VEXLOR_THREAD_LOCAL Index3 gridSize{};

namespace {

using device::Error;

// ---- The worker pool -------------------------------------------------------------------------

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
    using Chunk = void (*)(const void* job, std::size_t chunk);

    static WorkerPool& Instance() {
        static WorkerPool pool;
        return pool;
    }

    int workers() const { return active_; }
    void set_workers(int workers) { active_ = std::clamp(workers, 1, static_cast<int>(threads_.size()) + 1); }

    // Runs chunk(job, c) for c in [0, chunks) and returns when all have finished.
    void Run(std::size_t chunks, Chunk chunk, const void* job) {
        const int helpers = static_cast<int>(std::min<std::size_t>(active_ - 1, chunks - 1));
        if (helpers <= 0) {
            for (std::size_t c = 0; c < chunks; ++c) chunk(job, c);
            return;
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
        Work();
        if (SpinUntil([this] { return busy_.load(std::memory_order_acquire) == 0; })) return;
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return busy_ == 0; });
    }

    ~WorkerPool() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }

private:
    WorkerPool() {
        const int workers = WorkersThatFit();
        for (int i = 1; i < workers; ++i) threads_.emplace_back([this] { Serve(); });
        active_ = workers;
    }

    void Work() {
        for (std::size_t c; (c = next_.fetch_add(1, std::memory_order_relaxed)) < chunks_;) chunk_(job_, c);
    }

    void Serve() {
        uint64_t seen = 0;
        for (;;) {
            SpinUntil([&] { return generation_.load(std::memory_order_acquire) != seen || stopping_; });
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
            if (helpersTaken_ == helpersWanted_) continue;
            ++helpersTaken_;
            lock.unlock();
            Work();
            lock.lock();
            if (--busy_ == 0) idle_.notify_one();
        }
    }

    std::vector<std::thread> threads_;
    std::atomic<int> active_{1};
    std::mutex mutex_;
    std::condition_variable wake_, idle_;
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

// ---- Fibers for cooperative blocks ----------------------------------------------------------

#if VEXLOR_ADDRESS_SANITIZER
constexpr std::size_t kFiberStack = 256 * 1024;
#else
constexpr std::size_t kFiberStack = 64 * 1024;
#endif

struct FiberBlock {
    ucontext_t scheduler;
    std::vector<ucontext_t> contexts;
    std::vector<char> done;
    std::vector<char> stacks;
    device::cpu::ThreadRange threads = nullptr;
    const void* arguments = nullptr;
    uint64_t index = 0;  // of the block in its grid
    uint32_t current = 0;
    // The scheduler's own stack, for the sanitizer's bookkeeping of stack switches.
    const void* schedulerStack = nullptr;
    std::size_t schedulerStackSize = 0;

    char* Stack(uint32_t thread) { return stacks.data() + std::size_t{thread} * kFiberStack; }
};

thread_local FiberBlock* runningBlock = nullptr;

// Switches stacks; `dying` when the switching fiber never resumes.
void SwitchTo(ucontext_t* from, ucontext_t* to, const void* toStack, std::size_t toSize, bool dying) {
#if VEXLOR_ADDRESS_SANITIZER
    void* fakeStack = nullptr;
    __sanitizer_start_switch_fiber(dying ? nullptr : &fakeStack, toStack, toSize);
    swapcontext(from, to);
    __sanitizer_finish_switch_fiber(fakeStack, nullptr, nullptr);
#else
    (void)toStack, (void)toSize, (void)dying;
    swapcontext(from, to);
#endif
}

// The index of block `block` of the grid, numbered x fastest, then y, then z.
uint3 BlockIndexOf(uint64_t block, const uint3& grid) {
    return uint3{static_cast<unsigned>(block % grid.x), static_cast<unsigned>(block / grid.x % grid.y),
                 static_cast<unsigned>(block / grid.x / grid.y)};
}

// The grid position of thread `thread` of block `block`, both numbered x fastest.
Index3 PositionOf(uint64_t block, uint32_t thread) {
    const uint3 index = BlockIndexOf(block, Narrow(gridSize)), size = Narrow(blockSize);
    return {uint64_t{index.x} * size.x + thread % size.x, uint64_t{index.y} * size.y + thread / size.x % size.y,
            uint64_t{index.z} * size.z + thread / size.x / size.y};
}

void SetPosition(const Index3& position) {
    gridPosition = {static_cast<uint32_t>(position.x), position.y, position.z};
    gridPositionHighX = position.x >> 32 << 32;
}

void FiberMain() {
    FiberBlock& block = *runningBlock;
#if VEXLOR_ADDRESS_SANITIZER
    __sanitizer_finish_switch_fiber(nullptr, &block.schedulerStack, &block.schedulerStackSize);
#endif
    const uint32_t thread = block.current;
    const Index3 place = PositionOf(block.index, thread);
    const uint64_t row = place.y + gridSize.y * blockSize.y * place.z;
    block.threads(block.arguments, device::cpu::Span{row, row + 1, place.x, place.x + 1});
    block.done[thread] = 1;
    SwitchTo(&block.contexts[thread], &block.scheduler, block.schedulerStack, block.schedulerStackSize, true);
}

// Runs every thread of the current block as a fiber, in rounds from barrier to barrier.
void RunCooperativeBlock(device::cpu::ThreadRange threads, const void* arguments, uint64_t index, uint32_t count) {
    thread_local FiberBlock block;
    block.index = index;
    block.threads = threads;
    block.arguments = arguments;
    block.contexts.resize(count);
    block.done.assign(count, 0);
    if (block.stacks.size() < count * kFiberStack) block.stacks.resize(count * kFiberStack);
    for (uint32_t t = 0; t < count; ++t) {
        ucontext_t& context = block.contexts[t];
        getcontext(&context);
        context.uc_stack.ss_sp = block.Stack(t);
        context.uc_stack.ss_size = kFiberStack;
        context.uc_link = nullptr;
        makecontext(&context, FiberMain, 0);
    }
    runningBlock = &block;
    for (uint32_t finished = 0; finished < count;) {
        finished = 0;
        for (uint32_t t = 0; t < count; ++t) {
            if (block.done[t]) {
                ++finished;
                continue;
            }
            block.current = t;
            SetPosition(PositionOf(index, t));
            SwitchTo(&block.scheduler, &block.contexts[t], block.Stack(t), kFiberStack, false);
            finished += block.done[t];
        }
    }
    runningBlock = nullptr;
}

// ---- Instruction-set levels -----------------------------------------------------------------

enum Level { kBaseline, kV3, kV4 };
constexpr const char* kLevelNames[] = {"baseline", "x86-64-v3", "x86-64-v4"};

// The best level that the processor runs, lowered by VEXLOR_ISA (one of the names above) when set.
Level DetectLevel() {
    Level level = kBaseline;
#if VEXLOR_DISPATCH
    __builtin_cpu_init();
    if (__builtin_cpu_supports("x86-64-v3")) level = kV3;
    if (__builtin_cpu_supports("x86-64-v4")) level = kV4;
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
    // The grid of threads: `rows` rows of `width` positions. A chunk of work is either
    // `rowsPerChunk` whole rows, or one of the `pieces` parts into which a row is cut when there
    // are too few rows to go round.
    uint64_t rows, width;
    uint64_t rowsPerChunk;
    uint64_t pieces;
};

void RunChunk(const void* job, std::size_t chunk) {
    const Launch& launch = *static_cast<const Launch*>(job);
    blockSize = {launch.shape.block.x, launch.shape.block.y, launch.shape.block.z};
    gridSize = {launch.shape.grid.x, launch.shape.grid.y, launch.shape.grid.z};
    gridWidth = uint64_t{launch.shape.grid.x} * launch.shape.block.x;
    if (launch.shape.cooperative) {
        RunCooperativeBlock(launch.threads, launch.arguments, chunk, launch.threadsPerBlock);
        return;
    }
    if (launch.pieces > 1) {
        // Pieces start at multiples of 16 threads, where rows of lanes and blocks of 16 begin.
        const uint64_t row = chunk / launch.pieces, piece = chunk % launch.pieces;
        auto start = [&launch](uint64_t p) { return p == launch.pieces ? launch.width : p * launch.width / launch.pieces / 16 * 16; };
        launch.threads(launch.arguments, {row, row + 1, start(piece), start(piece + 1)});
        return;
    }
    const uint64_t first = chunk * launch.rowsPerChunk;
    launch.threads(launch.arguments, {first, std::min(launch.rows, first + launch.rowsPerChunk), 0, launch.width});
}

}  // namespace

void SyncThreads() {
    FiberBlock* block = runningBlock;
    if (block == nullptr) {
        std::fputs("vexlor: __syncthreads in a kernel not launched with a cooperative shape\n", stderr);
        std::abort();
    }
    const uint32_t thread = block->current;
    SwitchTo(&block->contexts[thread], &block->scheduler, block->schedulerStack, block->schedulerStackSize, false);
}

}  // namespace vexlor::cpu

namespace vexlor::device {

namespace cpu {

Error Run(const LaunchShape& shape, const ThreadWalkers& walkers, const void* arguments) {
    if (RunsNothing(shape)) return kSuccess;
    if (const Error invalid = ValidateLaunch(shape); invalid != kSuccess) return invalid;
    auto& pool = vexlor::cpu::WorkerPool::Instance();
    const dim3 grid = shape.grid, block = shape.block;
    vexlor::cpu::Launch launch{shape, vexlor::cpu::WalkerOf(walkers), arguments, block.x * block.y * block.z,
                               uint64_t{grid.y} * block.y * grid.z * block.z, uint64_t{grid.x} * block.x, 1, 1};
    if (shape.cooperative) {
        pool.Run(uint64_t{grid.x} * grid.y * grid.z, &vexlor::cpu::RunChunk, &launch);
        return kSuccess;
    }
    // Enough chunks for every worker to have several, so that uneven ones even out.
    const uint64_t wanted = pool.workers() == 1 ? 1 : uint64_t(pool.workers()) * 8;
    if (launch.rows >= wanted) {
        launch.rowsPerChunk = (launch.rows + wanted - 1) / wanted;
        pool.Run((launch.rows + launch.rowsPerChunk - 1) / launch.rowsPerChunk, &vexlor::cpu::RunChunk, &launch);
    } else {
        // Few rows (a per-pixel launch has 16; a row or column launch 1): each is cut in pieces.
        launch.pieces = std::min(launch.width, (wanted + launch.rows - 1) / launch.rows);
        pool.Run(launch.rows * launch.pieces, &vexlor::cpu::RunChunk, &launch);
    }
    return kSuccess;
}

}  // namespace cpu

namespace backend {

namespace {

// Device memory kept for reuse: an effect call allocates the same sizes frame after frame, and
// memory fresh from the system costs a page fault a page. Under AddressSanitizer every block goes
// back at once, so that a use after release is still caught.
class MemoryCache {
public:
    static MemoryCache& Instance() {
        static MemoryCache cache;
        return cache;
    }

    void* Take(std::size_t bytes) {
        const std::lock_guard lock(mutex_);
        for (auto block = blocks_.begin(); block != blocks_.end(); ++block) {
            if (block->bytes != bytes) continue;
            void* memory = block->memory;
            kept_ -= bytes;
            blocks_.erase(block);
            return memory;
        }
        return nullptr;
    }

    // Keeps `memory`, letting the oldest blocks go while more than kKeptBytes are kept.
    void Keep(void* memory) {
#if VEXLOR_ADDRESS_SANITIZER
        Free(memory);
#else
        const std::size_t bytes = SizeOf(memory);
        const std::lock_guard lock(mutex_);
        blocks_.push_back({memory, bytes});
        kept_ += bytes;
        while (kept_ > kKeptBytes || blocks_.size() > kKeptBlocks) {
            Free(blocks_.front().memory);
            kept_ -= blocks_.front().bytes;
            blocks_.erase(blocks_.begin());
        }
#endif
    }

    // Blocks aligned like device memory, so that any element type may be read from them, with
    // their size in the alignment's worth of bytes before them.
    static void* New(std::size_t bytes) {
        void* block = ::operator new(bytes + kAlignment, std::align_val_t{kAlignment}, std::nothrow);
        if (block == nullptr) return nullptr;
        void* memory = static_cast<char*>(block) + kAlignment;
        SizeOf(memory) = bytes;
        return memory;
    }
    static void Free(void* memory) {
        ::operator delete(static_cast<char*>(memory) - kAlignment, std::align_val_t{kAlignment});
    }
    static std::size_t& SizeOf(void* memory) {
        return *reinterpret_cast<std::size_t*>(static_cast<char*>(memory) - kAlignment);
    }

private:
    static constexpr std::size_t kAlignment = 256;
    static constexpr std::size_t kKeptBytes = std::size_t{1} << 30;
    static constexpr std::size_t kKeptBlocks = 64;
    struct Block {
        void* memory;
        std::size_t bytes;
    };
    std::mutex mutex_;
    std::vector<Block> blocks_;
    std::size_t kept_ = 0;
};

// Copies and fills this large run across the workers.
constexpr std::size_t kParallelBytes = std::size_t{1} << 20;
constexpr std::size_t kPieceBytes = std::size_t{256} << 10;

struct Transfer {
    char* destination;
    const char* source;  // null for a fill
    int value;
    std::size_t bytes;
};

void TransferPiece(const void* job, std::size_t piece) {
    const Transfer& transfer = *static_cast<const Transfer*>(job);
    const std::size_t first = piece * kPieceBytes, bytes = std::min(kPieceBytes, transfer.bytes - first);
    if (transfer.source != nullptr) {
        std::memcpy(transfer.destination + first, transfer.source + first, bytes);
    } else {
        std::memset(transfer.destination + first, transfer.value, bytes);
    }
}

void RunTransfer(const Transfer& transfer) {
    vexlor::cpu::WorkerPool::Instance().Run((transfer.bytes + kPieceBytes - 1) / kPieceBytes, &TransferPiece,
                                            &transfer);
}

}  // namespace

void* Allocate(std::size_t bytes) {
    if (void* memory = MemoryCache::Instance().Take(bytes)) return memory;
    return MemoryCache::New(bytes);
}

void Release(void* memory) { MemoryCache::Instance().Keep(memory); }

Error Copy(void* destination, const void* source, std::size_t bytes, CopyKind) {
    auto* to = static_cast<char*>(destination);
    const auto* from = static_cast<const char*>(source);
    const bool apart = to + bytes <= from || from + bytes <= to;
    if (bytes >= kParallelBytes && apart) {
        RunTransfer({to, from, 0, bytes});
    } else {
        std::memmove(destination, source, bytes);
    }
    return kSuccess;
}

Error Fill(void* destination, int value, std::size_t bytes) {
    if (bytes >= kParallelBytes) {
        RunTransfer({static_cast<char*>(destination), nullptr, value, bytes});
    } else {
        std::memset(destination, value, bytes);
    }
    return kSuccess;
}

// Launches return when their work is done, so there is never anything to wait for.
Error Synchronize() { return kSuccess; }

}  // namespace backend

namespace testing {

void SetWorkers(int workers) { vexlor::cpu::WorkerPool::Instance().set_workers(workers); }

int Workers() { return vexlor::cpu::WorkerPool::Instance().workers(); }

const char* InstructionSetLevel() { return vexlor::cpu::kLevelNames[vexlor::cpu::CurrentLevel()]; }

}  // namespace testing
}  // namespace vexlor::device
