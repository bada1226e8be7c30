// The kernels' maths against the C library's single-precision functions: results per second over
// an array of arguments of the ranges the kernels use, one core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "language/Maths.h"

namespace vexlor::bench {
namespace {

// Small enough to keep the work in the functions and not in memory: 4096 floats take 16 KiB an
// array. TwoArguments also relies on its being a power of two.
constexpr std::size_t kCount = 4096;

// kCount values from lo to hi, scattered.
std::vector<float> Arguments(float lo, float hi) {
    std::vector<float> values(kCount);
    // The seed must not be zero, which the shifts and xors below would never leave. Being fixed,
    // it gives the same values in each run.
    uint32_t state = 2463534242u;
    for (float& value : values) {
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        // Dropping 8 bits leaves 24, which a float holds exactly, and the factor 2^-24 brings them
        // into [0, 1). A shifted state of 8388608 becomes 0.5, the middle of the range.
        value = lo + (hi - lo) * static_cast<float>(state >> 8) * 0x1p-24f;
    }
    return values;
}

// Taking the function as a template argument lets the compiler inline it, so the loop can be
// measured without a call through a pointer.
template <float (*Function)(float)>
void OneArgument(benchmark::State& state, float lo, float hi) {
    const std::vector<float> in = Arguments(lo, hi);
    std::vector<float> out(kCount);
    for (auto _ : state) {
        for (std::size_t i = 0; i < kCount; ++i) out[i] = Function(in[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
}

template <float (*Function)(float, float)>
void TwoArguments(benchmark::State& state) {
    const std::vector<float> y = Arguments(-1000.0f, 1000.0f), x = Arguments(-1000.0f, 1000.0f);
    std::vector<float> out(kCount);
    for (auto _ : state) {
        // Both arrays hold the same values, as the seed and range are the same. Reading y at i
        // alone would make y equal x in each pair; the step of 7, which shares no factor with
        // 4096, still uses each y once.
        for (std::size_t i = 0; i < kCount; ++i) out[i] = Function(y[(i * 7) % kCount], x[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
}

// These wrappers give the library functions the exact signature the templates take.
float LibraryExp(float x) { return ::expf(x); }
float LibraryLog(float x) { return ::logf(x); }
float LibrarySin(float x) { return ::sinf(x); }
float LibraryCos(float x) { return ::cosf(x); }
float LibraryAtan2(float y, float x) { return ::atan2f(y, x); }

// Arguments in the ranges the kernels use; SinLarge takes the reduction of large arguments.
void Exp(benchmark::State& state) { OneArgument<maths::Exp>(state, -10.0f, 10.0f); }
BENCHMARK(Exp);
void LibraryExpf(benchmark::State& state) { OneArgument<LibraryExp>(state, -10.0f, 10.0f); }
BENCHMARK(LibraryExpf);
void Log(benchmark::State& state) { OneArgument<maths::Log>(state, 0.01f, 1000.0f); }
BENCHMARK(Log);
void LibraryLogf(benchmark::State& state) { OneArgument<LibraryLog>(state, 0.01f, 1000.0f); }
BENCHMARK(LibraryLogf);
void Sin(benchmark::State& state) { OneArgument<maths::Sin>(state, -3.2f, 3.2f); }
BENCHMARK(Sin);
void LibrarySinf(benchmark::State& state) { OneArgument<LibrarySin>(state, -3.2f, 3.2f); }
BENCHMARK(LibrarySinf);
void Cos(benchmark::State& state) { OneArgument<maths::Cos>(state, -3.2f, 3.2f); }
BENCHMARK(Cos);
void LibraryCosf(benchmark::State& state) { OneArgument<LibraryCos>(state, -3.2f, 3.2f); }
BENCHMARK(LibraryCosf);
// A million radians is about 159155 turns.
void SinLarge(benchmark::State& state) { OneArgument<maths::Sin>(state, -1e6f, 1e6f); }
BENCHMARK(SinLarge);
void LibrarySinfLarge(benchmark::State& state) { OneArgument<LibrarySin>(state, -1e6f, 1e6f); }
BENCHMARK(LibrarySinfLarge);
void Atan2(benchmark::State& state) { TwoArguments<maths::Atan2>(state); }
BENCHMARK(Atan2);
void LibraryAtan2f(benchmark::State& state) { TwoArguments<LibraryAtan2>(state); }
BENCHMARK(LibraryAtan2f);

}  // namespace
}  // namespace vexlor::bench
