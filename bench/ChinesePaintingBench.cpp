// Chinese painting through the interface on an HD frame: the cost must not grow with the radius.
#include "RadiusBench.h"

namespace vexlor::bench {
namespace {

void ChinesePainting(benchmark::State& state) { BenchRadius<&Vexlor::ChinesePainting>(state); }
BENCHMARK(ChinesePainting)->ArgNames({"radius"})->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vexlor::bench
