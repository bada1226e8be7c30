// pencilsketch2: the three pencil-sketch layers, combined as a host would.
#include <cstdint>

#include "interface/Methods.h"
#include "options/EffectList.h"
#include "options/Tables.h"

namespace vexlor::options {
namespace {

// Runs a method that yields three layers, bright, gray and an edge mask, and merges them into the
// frame pixel by pixel. Apply receives the layers in buffers of its own, hands copies to the
// caller if layers were asked for, and only then writes the merged picture.
uint32_t GrayPixel(uint32_t value) { return value | value << 8 | value << 16; }

// Where the mask marks an edge, the soft gray darkened by the mask's value; elsewhere the bright
// layer, as paper.
uint32_t Combine(uint32_t bright, uint32_t gray, uint8_t edge) {
    if (edge == 0) return bright;
    // Only the low byte of the gray layer counts. With gray 200 and edge 192 the result is 200 x
    // 63 / 255 = 49, repeated in three channels; edge 255 gives black.
    return GrayPixel((gray & 0xFF) * (255u - edge) / 255u);
}

void Apply(const Invocation& run) {
    const FrameView& frame = run.frame;
    const std::size_t pixels = frame.size();
    std::vector<uint32_t> bright(pixels), gray(pixels);
    std::vector<uint8_t> edge(pixels);
    FrameArguments arguments = run.Frame();
    // The method's output goes to the bright buffer instead of its usual destination, because the
    // frame gets the combined picture at the end.
    arguments.pDst = bright.data();
    const PencilSketch2Params params{static_cast<int32_t>(run.values.Integer("degree")),
                                     static_cast<int32_t>(run.values.Integer("intensity")), edge.data(), gray.data()};
    run.Check(methods::PencilSketch2(run.vexlor, arguments, params), "PencilSketch2");
    // The layers are copied, not moved, as the loop below still reads them.
    if (run.layers != nullptr) {
        run.layers->push_back({"bright", {frame.width, frame.height, bright}});
        run.layers->push_back({"gray", {frame.width, frame.height, gray}});
        Picture mask{frame.width, frame.height, std::vector<uint32_t>(pixels)};
        // The mask holds one byte per pixel, so it is widened to a gray picture: 192 becomes
        // 0xC0C0C0.
        for (std::size_t i = 0; i < pixels; ++i) mask.pixels[i] = GrayPixel(edge[i]);
        run.layers->push_back({"edge", std::move(mask)});
    }
    for (std::size_t i = 0; i < pixels; ++i) frame.pixels[i] = Combine(bright[i], gray[i], edge[i]);
}

}  // namespace

Effect commands::pencilsketch2() {
    return {"pencilsketch2",
            "a pencil sketch from three layers: soft gray, brightened gray and an edge mask",
            {Integer("degree", "20", 0, kMaxEdgeDegree, "edge threshold: an edge's squared gradient exceeds N x 100"),
             Integer("intensity", "192", 0, 255, "darkness of the strokes")},
            "--degree 40",
            Apply,
            nullptr,
            {"bright", "gray", "edge"}};
}

}  // namespace vexlor::options
