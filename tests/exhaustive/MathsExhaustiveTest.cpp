// Every one of the 2^32 inputs of each one-argument maths function against double precision, on
// all cores: a few minutes, so a run of its own (ctest label "exhaustive").
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>

#include "../MathsSweep.h"

namespace vexlor {
namespace {

// The largest errors stated in language/Maths.h.
constexpr double kStatedMaxUlp[] = {0.78, 0.66, 0.86, 0.86};

class Exhaustive : public ::testing::TestWithParam<int> {};

TEST_P(Exhaustive, EveryInputIsWithinTheStatedError) {
    const testing::OneArgument& f = testing::kOneArgumentFunctions[GetParam()];
    // One thread per core, or as many as VEXLOR_EXHAUSTIVE_THREADS says.
    const char* threadsWanted = std::getenv("VEXLOR_EXHAUSTIVE_THREADS");
    const uint64_t workers = threadsWanted != nullptr ? std::max(1, std::atoi(threadsWanted))
                                                      : std::max(1u, std::thread::hardware_concurrency());
    const uint64_t share = (uint64_t{1} << 32) / workers;
    std::vector<testing::Sweep> sweeps(workers);
    std::vector<std::thread> threads;
    for (uint64_t w = 0; w < workers; ++w) {
        const uint64_t first = w * share, end = w + 1 == workers ? uint64_t{1} << 32 : first + share;
        threads.emplace_back([&, w, first, end] { sweeps[w] = testing::SweepOneArgument(f, first, end, 1); });
    }
    testing::Sweep all;
    for (uint64_t w = 0; w < workers; ++w) {
        threads[w].join();
        all.Merge(sweeps[w]);
    }
    RecordProperty("max_ulp", all.Worst());
    std::printf("%s: %s\n", f.name, all.Worst().c_str());
    EXPECT_LE(all.maxUlp, kStatedMaxUlp[GetParam()]) << f.name << ": " << all.Worst();
}

INSTANTIATE_TEST_SUITE_P(Maths, Exhaustive, ::testing::Range(0, 4), [](const auto& info) {
    return std::string(testing::kOneArgumentFunctions[info.param].name);
});

// Every product the reduction of large arguments splits into two floats, the top 32 bits of a
// normalised fraction (2^31 of them) times pi/2, split as the compiler's conversions of the 64-bit
// integers split it.
TEST(MathsExhaustive, SplitIntoFloatsGivesTheConversionsOfEveryProduct) {
    const uint32_t workers = std::max(1u, std::thread::hardware_concurrency());
    std::vector<uint64_t> differences(workers);
    std::vector<std::thread> threads;
    for (uint32_t w = 0; w < workers; ++w) {
        threads.emplace_back([&, w] {
            for (uint64_t top = (uint64_t{1} << 31) + w; top < uint64_t{1} << 32; top += workers) {
                const uint64_t v = top * 0xC90FDAA2u;
                const float high = static_cast<float>(v);
                const float low = static_cast<float>(static_cast<int64_t>(v - static_cast<uint64_t>(high)));
                const maths::detail::FloatPair split = maths::detail::SplitIntoFloats(v);
                differences[w] += testing::BitsOfFloat(split.high) != testing::BitsOfFloat(high) ||
                                  testing::BitsOfFloat(split.low) != testing::BitsOfFloat(low);
            }
        });
    }
    uint64_t all = 0;
    for (uint32_t w = 0; w < workers; ++w) {
        threads[w].join();
        all += differences[w];
    }
    EXPECT_EQ(all, 0u);
}

}  // namespace
}  // namespace vexlor
