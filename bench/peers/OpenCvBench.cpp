// Peer figures from OpenCV's image processing on the same frames, for the effects that have a
// counterpart there: the box blur, the Gaussian blur and the YUV-to-RGB conversion.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "../BenchSupport.h"

namespace vexlor::bench {
namespace {

cv::Mat NoiseMat(FrameSize size) {
    std::vector<uint32_t> pixels = NoiseFrame(size);
    return cv::Mat(size.height, size.width, CV_8UC4, pixels.data()).clone();
}

// Arg: box radius. cv::blur with a (2r + 1)-wide window, edges replicated.
void OpenCvBoxBlur(benchmark::State& state) {
    const int radius = int(state.range(0));
    const cv::Mat source = NoiseMat(kHd);
    cv::Mat destination;
    for (auto _ : state) cv::blur(source, destination, cv::Size(2 * radius + 1, 2 * radius + 1));
    CountFrames(state, kHd);
}
BENCHMARK(OpenCvBoxBlur)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arg: radius; sigma radius / 3, as the vexlor tool derives it.
void OpenCvGaussianBlur(benchmark::State& state) {
    const int radius = int(state.range(0));
    const cv::Mat source = NoiseMat(kHd);
    cv::Mat destination;
    for (auto _ : state)
        cv::GaussianBlur(source, destination, cv::Size(2 * radius + 1, 2 * radius + 1), radius / 3.0);
    CountFrames(state, kHd);
}
BENCHMARK(OpenCvGaussianBlur)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// Packed YUV (three bytes a pixel) to BGR.
void OpenCvYuvToRgb(benchmark::State& state) {
    cv::Mat source;
    cv::cvtColor(NoiseMat(kHd), source, cv::COLOR_BGRA2BGR);
    cv::Mat destination;
    for (auto _ : state) cv::cvtColor(source, destination, cv::COLOR_YUV2BGR);
    CountFrames(state, kHd);
}
BENCHMARK(OpenCvYuvToRgb)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vexlor::bench
