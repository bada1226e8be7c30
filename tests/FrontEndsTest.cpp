// Every method of the table reaches the front ends that keep cases of their own: the fuzz input
// layout, which must carry a method's ordinary call, and the benchmarks, which have a line for
// each method. The tool (CliTest), the plug-ins (frei0r/tests), the Python module (python/tests),
// the checksums (ChecksumTest) and the path suite, which runs every line, check theirs.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "effects/MethodTable.h"
#include "fuzz/Calls.h"
#include "fuzz/Input.h"

namespace vexlor {
namespace {

TEST(EveryMethodOfTheTable, HasAFuzzLayoutThatCarriesItsOrdinaryCall) {
    for (int s = 0; s < kSlotCount; ++s) {
        const Slot slot = static_cast<Slot>(s);
        // Empty when the input, decoded, is not the same call: a parameter the layout leaves out.
        EXPECT_FALSE(fuzz::Encode(calls::OrdinaryCall(slot, 9, 7), 1).empty()) << Traits(slot).name;
    }
}

TEST(EveryMethodOfTheTable, HasABenchmark) {
#ifndef VEXLOR_BENCH_PATH
    GTEST_SKIP() << "the benchmarks are not built";
#else
    FILE* pipe = popen(VEXLOR_BENCH_PATH " --benchmark_list_tests=true", "r");
    ASSERT_NE(pipe, nullptr);
    std::string list;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) list.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0);
    for (const MethodTraits& method : kMethodTraits)
        EXPECT_NE(list.find("\nEffect/" + std::string(method.name) + "/"), std::string::npos)
            << method.name << " has no line in bench/EffectBench.cpp";
#endif
}

}  // namespace
}  // namespace vexlor
