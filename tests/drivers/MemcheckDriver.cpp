// Every method on frames of 1 x 1, 3 x 7, 40 x 40, 100 x 100, 257 x 1 and 1 x 257 pixels, on every
// path it distinguishes, through the library as a host loads it. Run under valgrind's memcheck,
// which reports any decision or address that rests on memory nothing wrote; it fails by itself
// when a call fails or breaks the call contract.
#include <cstdio>

#include "fuzz/Calls.h"

int main() {
    using namespace vexlor;
    struct Size {
        int32_t width, height;
    };
    constexpr Size kSizes[] = {{1, 1}, {3, 7}, {40, 40}, {100, 100}, {257, 1}, {1, 257}};
    IVexlor* vexlor = GetVexlor(0);
    int made = 0, failed = 0;
    for (int m = 0; m < kSlotCount; ++m) {
        for (const Size size : kSizes) {
            const calls::Call ordinary =
                calls::OrdinaryCall(static_cast<Slot>(m), size.width, size.height, uint32_t(m + 1));
            for (const calls::Call& call : calls::Paths(ordinary)) {
                const calls::Outcome outcome = calls::Make(*vexlor, call);
                const std::string breach = calls::ContractBreach(call, outcome);
                ++made;
                if (outcome.code != S_OK || !breach.empty()) {
                    std::fprintf(stderr, "%s: %s\n", calls::Describe(call).c_str(),
                                 breach.empty() ? "failed" : breach.c_str());
                    ++failed;
                }
            }
        }
    }
    ReleaseVexlor(vexlor);
    std::printf("%d calls, %d failed\n", made, failed);
    return failed == 0 ? 0 : 1;
}
