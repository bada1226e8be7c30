// The fuzz target. Each input decodes into one call of any method, made through the public
// interface on an object of its own and checked against the call contract. An ordinary call of the
// same method on the same object must then give the bytes it gave at start-up; after a failed call
// it is made from another thread, where it blocks if the lock was left taken. Once the object is
// released, no device memory may be left allocated. Any breach is reported with the call and ends
// the process.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/Calls.h"
#include "fuzz/Input.h"
#include "runtime/Device.h"
#include "vexlor/Vexlor.h"

namespace vexlor::fuzz {
namespace {

constexpr int32_t kOrdinaryWidth = 7, kOrdinaryHeight = 5;
constexpr auto kLockTimeout = std::chrono::seconds(30);

[[noreturn]] void Breach(const calls::Call& call, const std::string& what) {
    std::fprintf(stderr, "\nvexlor fuzz: %s\n  call: %s\n", what.c_str(), calls::Describe(call).c_str());
    std::fflush(stderr);
    std::abort();
}

// A thread that runs one piece of work at a time for the caller and reports whether it finished
// in time.
class OtherThread {
public:
    OtherThread() : thread_([this] { Serve(); }) { thread_.detach(); }

    bool Run(std::function<void()> work) {
        std::unique_lock lock(mutex_);
        work_ = std::move(work);
        done_ = false;
        wake_.notify_one();
        return finished_.wait_for(lock, kLockTimeout, [this] { return done_; });
    }

private:
    void Serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return work_ != nullptr; });
            const std::function<void()> work = std::exchange(work_, nullptr);
            lock.unlock();
            work();
            lock.lock();
            done_ = true;
            finished_.notify_one();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, finished_;
    std::function<void()> work_;
    bool done_ = false;
    std::thread thread_;
};

struct Ordinary {
    calls::Call call;
    calls::Outcome outcome;
};

// The ordinary call of every method and what it gave at start-up, with the default workers: with
// any other number the bytes must be the same.
const std::vector<Ordinary>& OrdinaryCalls() {
    static const std::vector<Ordinary> ordinary = [] {
        std::vector<Ordinary> entries;
        IVexlor* vexlor = GetVexlor(0);
        for (int m = 0; m < kSlotCount; ++m) {
            Ordinary entry{calls::OrdinaryCall(static_cast<Slot>(m), kOrdinaryWidth, kOrdinaryHeight), {}};
            entry.outcome = calls::Make(*vexlor, entry.call);
            if (entry.outcome.code != S_OK) Breach(entry.call, "the ordinary call failed at start-up");
            entries.push_back(std::move(entry));
        }
        ReleaseVexlor(vexlor);
        return entries;
    }();
    return ordinary;
}

OtherThread& Other() {
    // Never destroyed: the process may end while it waits for work.
    static OtherThread* other = new OtherThread;
    return *other;
}

}  // namespace
}  // namespace vexlor::fuzz

// Every fiber of a cooperative block would get a fake stack mapped and unmapped for it, which
// makes a call many times slower; stack use after return is what this leaves unchecked.
extern "C" const char* __asan_default_options() { return "detect_stack_use_after_return=0"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vexlor::fuzz::OrdinaryCalls();
    vexlor::fuzz::Other();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace vexlor;
    const fuzz::Input input = fuzz::Decode(data, size);
    const calls::Call& call = input.call;
    const fuzz::Ordinary& ordinary = fuzz::OrdinaryCalls()[static_cast<int>(call.method)];
    const int defaultWorkers = device::testing::Workers();
    const std::size_t live = device::testing::LiveAllocations();
    IVexlor* vexlor = GetVexlor(0);
    if (vexlor == nullptr) fuzz::Breach(call, "GetVexlor returned null");

    device::testing::SetWorkers(input.workers);
    device::testing::StartAllocationLog();
    device::testing::FailAllocation(input.failingAllocation);
    const calls::Outcome outcome = calls::Make(*vexlor, call);
    device::testing::FailAllocation(0);
    const std::size_t allocations = device::testing::TakeAllocationLog().size();

    if (const std::string breach = calls::ContractBreach(call, outcome); !breach.empty()) fuzz::Breach(call, breach);
    if (input.mustFail && outcome.code != E_FAIL) fuzz::Breach(call, "a size that does not fit 32 bits was accepted");
    if (input.failingAllocation > 0 && allocations >= std::size_t(input.failingAllocation) && outcome.code != E_FAIL)
        fuzz::Breach(call, "allocation " + std::to_string(input.failingAllocation) + " failed, yet the call succeeded");

    // A hand-over to another thread costs more than most calls: only failures, whose ways out are
    // many, take it.
    calls::Outcome after;
    if (outcome.code == S_OK) {
        after = calls::Make(*vexlor, ordinary.call);
    } else if (!fuzz::Other().Run([&] { after = calls::Make(*vexlor, ordinary.call); })) {
        fuzz::Breach(call, "an ordinary call from another thread did not finish: the lock is still taken");
    }
    if (after.code != S_OK || !calls::ContractBreach(ordinary.call, after).empty() ||
        after.dst != ordinary.outcome.dst || after.edge != ordinary.outcome.edge ||
        after.gray != ordinary.outcome.gray)
        fuzz::Breach(call, "the ordinary call that followed gave other bytes than at start-up");
    device::testing::SetWorkers(defaultWorkers);

    ReleaseVexlor(vexlor);
    if (device::testing::LiveAllocations() != live) fuzz::Breach(call, "device memory was left allocated");
    return 0;
}
