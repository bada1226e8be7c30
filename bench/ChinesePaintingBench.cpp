// Chinese painting through the interface on an HD frame: the cost must not grow with the radius.
#include "BenchSupport.h"

namespace vexlor::bench {
namespace {

// Arg: blur radius.
void ChinesePainting(benchmark::State& state) {
    EffectCall call(state);
    for (auto _ : state) call.Run(&Vexlor::ChinesePainting, int(state.range(0)), 1);
    CountFrames(state, call.size);
}
BENCHMARK(ChinesePainting)->ArgNames({"radius"})->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vexlor::bench
