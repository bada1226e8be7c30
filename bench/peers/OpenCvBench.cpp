// Peer figures from OpenCV's image processing on the same frames, for the effects that have a
// counterpart there: the box blur, the Gaussian blur, the YUV-to-RGB conversion and the bilinear
// resampling of fish-eye and kaleidoscope, each with OpenCV's own number of threads and with one.
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "../BenchSupport.h"

namespace vexlor::bench {
namespace {

// OpenCV's threads for the length of a benchmark: its own number for 0, else the given number.
class OpenCvThreads {
public:
    explicit OpenCvThreads(int64_t threads) : saved_(cv::getNumThreads()) {
        if (threads != 0) cv::setNumThreads(int(threads));
    }
    ~OpenCvThreads() { cv::setNumThreads(saved_); }
    OpenCvThreads(const OpenCvThreads&) = delete;
    OpenCvThreads& operator=(const OpenCvThreads&) = delete;

private:
    int saved_;
};

cv::Mat NoiseMat(FrameSize size) {
    std::vector<uint32_t> pixels = NoiseFrame(size);
    return cv::Mat(size.height, size.width, CV_8UC4, pixels.data()).clone();
}

// Args: box radius, threads (0: OpenCV's own number). cv::blur with a (2r + 1)-wide window, edges
// replicated.
void OpenCvBoxBlur(benchmark::State& state) {
    const int radius = int(state.range(0));
    const OpenCvThreads threads(state.range(1));
    const cv::Mat source = NoiseMat(kHd);
    cv::Mat destination;
    for (auto _ : state) cv::blur(source, destination, cv::Size(2 * radius + 1, 2 * radius + 1));
    CountFrames(state, kHd);
}
BENCHMARK(OpenCvBoxBlur)
    ->ArgNames({"radius", "threads"})
    ->ArgsProduct({{8, 12, 32, 40, 64}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Args: radius, threads (0: OpenCV's own number); sigma radius / 3, as the vexlor tool derives it.
void OpenCvGaussianBlur(benchmark::State& state) {
    const int radius = int(state.range(0));
    const OpenCvThreads threads(state.range(1));
    const cv::Mat source = NoiseMat(kHd);
    cv::Mat destination;
    for (auto _ : state)
        cv::GaussianBlur(source, destination, cv::Size(2 * radius + 1, 2 * radius + 1), radius / 3.0);
    CountFrames(state, kHd);
}
BENCHMARK(OpenCvGaussianBlur)
    ->ArgNames({"radius", "threads"})
    ->ArgsProduct({{8, 32}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Packed YUV (three bytes a pixel) to BGR. Arg: threads (0: OpenCV's own number).
void OpenCvYuvToRgb(benchmark::State& state) {
    const OpenCvThreads threads(state.range(0));
    cv::Mat source;
    cv::cvtColor(NoiseMat(kHd), source, cv::COLOR_BGRA2BGR);
    cv::Mat destination;
    for (auto _ : state) cv::cvtColor(source, destination, cv::COLOR_YUV2BGR);
    CountFrames(state, kHd);
}
BENCHMARK(OpenCvYuvToRgb)->ArgName("threads")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A lens over a circle, read between pixels: cv::remap with float maps and bilinear
// interpolation, as fish-eye and kaleidoscope resample a frame. Arg: threads (0: OpenCV's own
// number).
void OpenCvRemap(benchmark::State& state) {
    const OpenCvThreads threads(state.range(0));
    const cv::Mat source = NoiseMat(kHd);
    cv::Mat mapX(kHd.height, kHd.width, CV_32FC1), mapY(kHd.height, kHd.width, CV_32FC1);
    const float centreX = kHd.width / 2.0f, centreY = kHd.height / 2.0f, radius = kHd.height / 2.0f;
    for (int y = 0; y < kHd.height; ++y) {
        for (int x = 0; x < kHd.width; ++x) {
            const float dx = x - centreX, dy = y - centreY, r = std::sqrt(dx * dx + dy * dy);
            const float scale = r < radius ? std::expm1(r / radius) / (r / radius + 1e-6f) * 0.58f : 1.0f;
            mapX.at<float>(y, x) = centreX + dx * scale;
            mapY.at<float>(y, x) = centreY + dy * scale;
        }
    }
    cv::Mat destination;
    for (auto _ : state) cv::remap(source, destination, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    CountFrames(state, kHd);
}
BENCHMARK(OpenCvRemap)->ArgName("threads")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vexlor::bench
