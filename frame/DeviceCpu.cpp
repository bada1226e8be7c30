// The CPU backend: device memory is host memory, and a launch runs its blocks on a pool of worker
// threads created once. The threads of a block run one after another on one worker, in a loop
// into which the kernel is inlined; the blocks of a cooperative launch run each of their threads
// as a fiber instead, so that __syncthreads can switch to the next thread until all have arrived.
#include <ucontext.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "frame/Device.h"
#include "frame/DeviceBackend.h"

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

constinit VEXLOR_THREAD_LOCAL WideIndex threadIndex{};
constinit VEXLOR_THREAD_LOCAL WideIndex blockIndex{};
constinit VEXLOR_THREAD_LOCAL WideIndex blockSize{};
constinit VEXLOR_THREAD_LOCAL WideIndex gridSize{};

namespace {

using device::Error;

// ---- The worker pool -------------------------------------------------------------------------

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
        const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
        for (int i = 1; i < cores; ++i) threads_.emplace_back([this] { Serve(); });
        active_ = cores;
    }

    void Work() {
        for (std::size_t c; (c = next_.fetch_add(1, std::memory_order_relaxed)) < chunks_;) chunk_(job_, c);
    }

    void Serve() {
        uint64_t seen = 0;
        std::unique_lock lock(mutex_);
        for (;;) {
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
    uint64_t generation_ = 0;
    bool stopping_ = false;
    int helpersWanted_ = 0, helpersTaken_ = 0, busy_ = 0;
    Chunk chunk_ = nullptr;
    const void* job_ = nullptr;
    std::size_t chunks_ = 0;
    std::atomic<std::size_t> next_{0};
};

// ---- Fibers for cooperative blocks ----------------------------------------------------------

#if defined(VEXLOR_ADDRESS_SANITIZER) || defined(VEXLOR_THREAD_SANITIZER)
constexpr std::size_t kFiberStack = 256 * 1024;
#else
constexpr std::size_t kFiberStack = 64 * 1024;
#endif

// A fiber's context with what the sanitizers know it by.
struct Fiber {
    ucontext_t context;
    const void* stack = nullptr;
    std::size_t stackSize = 0;
    void* threadSanitizerFiber = nullptr;
};

struct FiberBlock {
    Fiber scheduler;
    std::vector<Fiber> fibers;
    std::vector<char> done;
    std::vector<char> stacks;
    device::cpu::ThreadRange threads = nullptr;
    const void* arguments = nullptr;
    uint64_t index = 0;  // of the block in its grid
    uint32_t current = 0;

    FiberBlock() = default;
    FiberBlock(const FiberBlock&) = delete;
    FiberBlock& operator=(const FiberBlock&) = delete;
    ~FiberBlock() {
#if defined(VEXLOR_THREAD_SANITIZER)
        for (Fiber& fiber : fibers) __tsan_destroy_fiber(fiber.threadSanitizerFiber);
#endif
    }

    char* Stack(uint32_t thread) { return stacks.data() + std::size_t{thread} * kFiberStack; }
};

// Blocks with their stacks, kept for the next cooperative launch. Not one per thread: a
// thread-local object with a destructor keeps the library from being unloaded for as long as any
// thread that ever ran a cooperative block lives, and with it the worker pool.
class SpareFiberBlocks {
public:
    std::unique_ptr<FiberBlock> Take() {
        const std::lock_guard lock(mutex_);
        if (spare_.empty()) return std::make_unique<FiberBlock>();
        std::unique_ptr<FiberBlock> block = std::move(spare_.back());
        spare_.pop_back();
        return block;
    }
    void Give(std::unique_ptr<FiberBlock> block) {
        const std::lock_guard lock(mutex_);
        spare_.push_back(std::move(block));
    }

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<FiberBlock>> spare_;
};

SpareFiberBlocks& Spares() {
    static SpareFiberBlocks spares;
    return spares;
}

thread_local FiberBlock* runningBlock = nullptr;

// Switches from one fiber to another; `dying` when the switching fiber never resumes. The
// scheduler's stack is learnt when the first fiber starts.
void SwitchTo(Fiber& from, Fiber& to, bool dying) {
#if defined(VEXLOR_THREAD_SANITIZER)
    // The fibers of a block take turns on one thread: each switch orders what came before it.
    __tsan_switch_to_fiber(to.threadSanitizerFiber, 0);
#endif
#if defined(VEXLOR_ADDRESS_SANITIZER)
    void* fakeStack = nullptr;
    __sanitizer_start_switch_fiber(dying ? nullptr : &fakeStack, to.stack, to.stackSize);
    swapcontext(&from.context, &to.context);
    __sanitizer_finish_switch_fiber(fakeStack, nullptr, nullptr);
#else
    (void)dying;
    swapcontext(&from.context, &to.context);
#endif
}

void FiberMain() {
    FiberBlock& block = *runningBlock;
#if defined(VEXLOR_ADDRESS_SANITIZER)
    __sanitizer_finish_switch_fiber(nullptr, &block.scheduler.stack, &block.scheduler.stackSize);
#endif
    const uint32_t thread = block.current;
    block.threads(block.arguments, device::cpu::Span{block.index, block.index + 1, thread, thread + 1});
    block.done[thread] = 1;
    SwitchTo(block.fibers[thread], block.scheduler, true);
}

WideIndex ThreadIndex(uint32_t thread) {
    const uint3 size = Narrow(blockSize);
    return Widen(thread % size.x, thread / size.x % size.y, thread / size.x / size.y);
}

// Runs every thread of the current block as a fiber, in rounds from barrier to barrier.
void RunCooperativeBlock(device::cpu::ThreadRange threads, const void* arguments, uint64_t index, uint32_t count) {
    std::unique_ptr<FiberBlock> taken = Spares().Take();
    FiberBlock& block = *taken;
    block.index = index;
    block.threads = threads;
    block.arguments = arguments;
    if (block.fibers.size() < count) block.fibers.resize(count);
    block.done.assign(count, 0);
    if (block.stacks.size() < count * kFiberStack) block.stacks.resize(count * kFiberStack);
#if defined(VEXLOR_THREAD_SANITIZER)
    block.scheduler.threadSanitizerFiber = __tsan_get_current_fiber();
#endif
    for (uint32_t t = 0; t < count; ++t) {
        Fiber& fiber = block.fibers[t];
        fiber.stack = block.Stack(t);
        fiber.stackSize = kFiberStack;
#if defined(VEXLOR_THREAD_SANITIZER)
        if (fiber.threadSanitizerFiber == nullptr) fiber.threadSanitizerFiber = __tsan_create_fiber(0);
#endif
        ucontext_t& context = fiber.context;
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
            threadIndex = ThreadIndex(t);
            SwitchTo(block.scheduler, block.fibers[t], false);
            finished += block.done[t];
        }
    }
    runningBlock = nullptr;
    Spares().Give(std::move(taken));
}

// ---- Launches -------------------------------------------------------------------------------

struct Launch {
    LaunchShape shape;
    device::cpu::ThreadRange threads;
    const void* arguments;
    uint64_t blocks;
    uint32_t threadsPerBlock;
    // A chunk of work is either `blocksPerChunk` whole blocks, or one of the `slices` parts into
    // which a block's threads are split when there are too few blocks to go round.
    uint64_t blocksPerChunk;
    uint32_t slices;
};

void RunChunk(const void* job, std::size_t chunk) {
    const Launch& launch = *static_cast<const Launch*>(job);
    blockSize = Widen(launch.shape.block.x, launch.shape.block.y, launch.shape.block.z);
    gridSize = Widen(launch.shape.grid.x, launch.shape.grid.y, launch.shape.grid.z);
    if (launch.shape.cooperative) {
        const uint3 index = device::cpu::BlockIndexOf(chunk, Narrow(gridSize));
        blockIndex = Widen(index.x, index.y, index.z);
        RunCooperativeBlock(launch.threads, launch.arguments, chunk, launch.threadsPerBlock);
        return;
    }
    if (launch.slices > 1) {
        const uint64_t slice = chunk % launch.slices;
        const auto first = static_cast<uint32_t>(slice * launch.threadsPerBlock / launch.slices);
        const auto last = static_cast<uint32_t>((slice + 1) * launch.threadsPerBlock / launch.slices);
        launch.threads(launch.arguments, {chunk / launch.slices, chunk / launch.slices + 1, first, last});
        return;
    }
    const uint64_t first = chunk * launch.blocksPerChunk;
    const uint64_t last = std::min(launch.blocks, first + launch.blocksPerChunk);
    launch.threads(launch.arguments, {first, last, 0, launch.threadsPerBlock});
}

}  // namespace

void SyncThreads() {
    FiberBlock* block = runningBlock;
    if (block == nullptr) {
        std::fputs("vexlor: __syncthreads in a kernel not launched with a cooperative shape\n", stderr);
        std::abort();
    }
    SwitchTo(block->fibers[block->current], block->scheduler, false);
}

}  // namespace vexlor::cpu

namespace vexlor::device {

namespace cpu {

Error Run(const LaunchShape& shape, ThreadRange threads, const void* arguments) {
    if (RunsNothing(shape)) return kSuccess;
    if (const Error invalid = ValidateLaunch(shape); invalid != kSuccess) return invalid;
    auto& pool = vexlor::cpu::WorkerPool::Instance();
    vexlor::cpu::Launch launch{shape, threads, arguments, uint64_t{shape.grid.x} * shape.grid.y * shape.grid.z,
                               shape.block.x * shape.block.y * shape.block.z, 1, 1};
    // Enough chunks for every worker to have several, so that uneven ones even out.
    const uint64_t wanted = uint64_t(pool.workers()) * 8;
    if (shape.cooperative) {
        pool.Run(launch.blocks, &vexlor::cpu::RunChunk, &launch);
    } else if (launch.blocks < wanted) {
        // Few blocks (one thread per row or column): split each block's threads instead.
        launch.slices = static_cast<uint32_t>(std::min<uint64_t>(launch.threadsPerBlock, (wanted + launch.blocks - 1) / launch.blocks));
        pool.Run(launch.blocks * launch.slices, &vexlor::cpu::RunChunk, &launch);
    } else {
        // Up to 16 neighbouring blocks a chunk: a pixel launch's block rows then run 256 pixels long.
        launch.blocksPerChunk = std::min<uint64_t>(16, launch.blocks / wanted);
        pool.Run((launch.blocks + launch.blocksPerChunk - 1) / launch.blocksPerChunk, &vexlor::cpu::RunChunk, &launch);
    }
    return kSuccess;
}

}  // namespace cpu

namespace backend {

void* Allocate(std::size_t bytes) {
    // Aligned like device memory, so that any element type may be read from it.
    return ::operator new(bytes, std::align_val_t{256}, std::nothrow);
}

void Release(void* memory) { ::operator delete(memory, std::align_val_t{256}); }

Error Copy(void* destination, const void* source, std::size_t bytes, CopyKind) {
    std::memmove(destination, source, bytes);
    return kSuccess;
}

Error Fill(void* destination, int value, std::size_t bytes) {
    std::memset(destination, value, bytes);
    return kSuccess;
}

// Launches return when their work is done, so there is never anything to wait for.
Error Synchronize() { return kSuccess; }

}  // namespace backend

namespace testing {

void SetWorkers(int workers) { vexlor::cpu::WorkerPool::Instance().set_workers(workers); }

int Workers() { return vexlor::cpu::WorkerPool::Instance().workers(); }

}  // namespace testing
}  // namespace vexlor::device
