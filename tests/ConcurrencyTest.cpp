// Calls from many threads at once, first each thread with an object of its own, then all of them
// sharing one: every result equals the result of the same call made alone. The suite runs this
// under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/Calls.h"

namespace vexlor {
namespace {

using calls::Call;
using calls::Outcome;

constexpr int kThreads = 16;

struct Job {
    Call call;
    Outcome alone;
};

// Every method on frames of several sizes, RGB and YUV, from the host and from the device, each
// with what it gives when it is the only call in the process.
std::vector<Job> MixedJobs(bool handOut) {
    struct Size {
        int32_t width, height;
    };
    constexpr Size kSizes[] = {{1, 1}, {13, 9}, {40, 23}, {0, 3}, {3, 70}};
    std::vector<Job> jobs;
    IVexlor* vexlor = GetVexlor(0);
    for (int m = 0; m < kSlotCount; ++m) {
        for (std::size_t s = 0; s < std::size(kSizes); ++s) {
            Call call = calls::OrdinaryCall(static_cast<Slot>(m), kSizes[s].width, kSizes[s].height,
                                            static_cast<uint32_t>(m * 7 + s));
            if (Traits(call.method).frames == Frames::kByFlag) call.bRGB = s % 2 == 0 ? 1 : 0;
            call.onDevice = (m + s) % 2 == 1;
            // A result handed out by a shared object may be gone once another thread's call ends.
            call.nullResult = !handOut;
            Outcome alone = calls::Make(*vexlor, call);
            jobs.push_back({std::move(call), std::move(alone)});
        }
    }
    ReleaseVexlor(vexlor);
    return jobs;
}

// Runs every job `rounds` times on each of kThreads threads, each thread starting at another job,
// on `shared` or else on an object the thread makes for each round and then releases. Returns the
// jobs whose results differed from their results alone.
std::vector<std::string> RunTogether(const std::vector<Job>& jobs, int rounds, IVexlor* shared) {
    std::vector<std::vector<std::string>> differences(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < rounds; ++round) {
                IVexlor* vexlor = shared != nullptr ? shared : GetVexlor(0);
                for (std::size_t j = 0; j < jobs.size(); ++j) {
                    const Job& job = jobs[(j + std::size_t(t) * 5) % jobs.size()];
                    const Outcome outcome = calls::Make(*vexlor, job.call);
                    const std::string breach = calls::ContractBreach(job.call, outcome);
                    if (outcome.code != job.alone.code || !breach.empty() || outcome.dst != job.alone.dst ||
                        outcome.edge != job.alone.edge || outcome.gray != job.alone.gray ||
                        outcome.handedOut != job.alone.handedOut || outcome.deviceFrame != job.alone.deviceFrame)
                        differences[t].push_back(calls::Describe(job.call) + " " + breach);
                }
                if (vexlor != shared) ReleaseVexlor(vexlor);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    std::vector<std::string> all;
    for (const auto& some : differences) all.insert(all.end(), some.begin(), some.end());
    return all;
}

std::string Listed(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += "\n  " + line;
    return text;
}

TEST(Concurrency, SixteenThreadsWithObjectsOfTheirOwnGetWhatEachCallGivesAlone) {
    const std::vector<std::string> differences = RunTogether(MixedJobs(true), 1, nullptr);
    EXPECT_TRUE(differences.empty()) << differences.size() << " results differ:" << Listed(differences);
}

TEST(Concurrency, SixteenThreadsSharingOneObjectGetWhatEachCallGivesAlone) {
    IVexlor* shared = GetVexlor(0);
    const std::vector<std::string> differences = RunTogether(MixedJobs(false), 1, shared);
    ReleaseVexlor(shared);
    EXPECT_TRUE(differences.empty()) << differences.size() << " results differ:" << Listed(differences);
}

}  // namespace
}  // namespace vexlor
