// vexlor pencilsketch2: the three pencil-sketch layers, combined as a host would, or written out.
#include <cstdint>
#include <string>
#include <vector>

#include "cli/Command.h"

namespace vexlor::cli {
namespace {

// Copies one byte into the three colour channels and leaves the top byte zero: 0x80 becomes
// 0x808080. The value must be at most 255, or its upper bits would run into the next channel.
uint32_t GrayPixel(uint32_t value) { return value | value << 8 | value << 16; }

// Where the mask marks an edge, the soft gray darkened by the mask's value; elsewhere the bright
// layer, as paper.
uint32_t Combine(uint32_t bright, uint32_t gray, uint8_t edge) {
    // Zero is the only mask value that means no edge; even 1 switches the pixel to the gray layer.
    if (edge == 0) return bright;
    // Only the low byte of the gray word is used. Gray 200 under edge 192 gives 200 x 63 / 255 =
    // 49, and edge 255 always gives black.
    return GrayPixel((gray & 0xFF) * (255u - edge) / 255u);
}

void Apply(IVexlor& vexlor, Image& frame, const Arguments& arguments) {
    const int intensity = arguments.Integer("intensity");
    if (intensity < 0 || intensity > 255) throw UsageError("--intensity must lie in 0..255");
    const std::size_t pixels = frame.pixels.size();
    // Each layer gets its own buffer because Combine needs all three for a pixel; the frame itself
    // is only overwritten at the end.
    std::vector<uint32_t> bright(pixels), gray(pixels);
    std::vector<uint8_t> edge(pixels);
    Check(vexlor.PencilSketch2(frame.width, frame.height, frame.pixels.data(), bright.data(), 0,
                               arguments.Integer("degree"), intensity, 0, 0, 0, 0, edge.data(),
                               gray.data(), nullptr, nullptr, 1),
          "PencilSketch2");
    // The option carries a text value, and the flag test only asks whether it was given.
    if (arguments.Flag("layers")) {
        const std::string prefix = arguments.Text("layers");
        Image layer{frame.width, frame.height, bright};
        SavePng(prefix + "-bright.png", layer);
        layer.pixels = gray;
        SavePng(prefix + "-gray.png", layer);
        // The mask has one byte per pixel, so it is widened to gray words before it can be saved
        // as a picture.
        for (std::size_t i = 0; i < pixels; ++i) layer.pixels[i] = GrayPixel(edge[i]);
        SavePng(prefix + "-edge.png", layer);
    }
    for (std::size_t i = 0; i < pixels; ++i) frame.pixels[i] = Combine(bright[i], gray[i], edge[i]);
}

VEXLOR_COMMAND({"pencilsketch2",
                "a pencil sketch from three layers: soft gray, brightened gray and an edge mask",
                {{"degree", "N", "20", "edge threshold: an edge's squared gradient exceeds N * 100"},
                 {"intensity", "N", "192", "darkness of the strokes, 0..255"},
                 {"layers", "PREFIX", nullptr, "also write PREFIX-bright.png, PREFIX-gray.png and PREFIX-edge.png"}},
                false,
                Apply});

}  // namespace
}  // namespace vexlor::cli
