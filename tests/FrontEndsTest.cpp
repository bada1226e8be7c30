// Every method of the table has a fuzz input layout that carries its ordinary call. The tool
// (CliTest), the plug-ins (frei0r/tests) and the Python module (python/tests) check that they have
// every method's command; the path suite, the checksums and the benchmarks run every line.
#include <gtest/gtest.h>

#include "effects/MethodTraits.h"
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

}  // namespace
}  // namespace vexlor
