// A source rendered into a texture, as the filters render the sources that give no frames, and the
// texture's pixels copied out to system memory, as the module's test and benchmark read back what
// OBS shows (the filters work on the mapped pixels themselves).
#pragma once

#include <cstdint>
#include <cstring>

extern "C" {
#include <obs.h>
}

namespace vexlor::obs {

// Renders `source` into `texrender` at `width` x `height` over transparent black, its pixels
// written as they are drawn (no blending). Call with the graphics context entered.
inline bool RenderToTexture(gs_texrender_t* texrender, obs_source_t* source, uint32_t width, uint32_t height) {
    gs_texrender_reset(texrender);
    if (!gs_texrender_begin(texrender, width, height)) return false;
    vec4 clear;
    vec4_zero(&clear);
    gs_clear(GS_CLEAR_COLOR, &clear, 0.0f, 0);
    gs_ortho(0.0f, float(width), 0.0f, float(height), -100.0f, 100.0f);
    gs_blend_state_push();
    gs_blend_function(GS_BLEND_ONE, GS_BLEND_ZERO);
    obs_source_video_render(source);
    gs_blend_state_pop();
    gs_texrender_end(texrender);
    return true;
}

// Copies the BGRA texture's `width` x `height` pixels into `pixels` (rows without padding) through
// `stage`, which is made anew when it is missing or of another size.
inline bool Stage(gs_stagesurf_t*& stage, gs_texture_t* texture, uint32_t width, uint32_t height, uint32_t* pixels) {
    if (stage == nullptr || gs_stagesurface_get_width(stage) != width || gs_stagesurface_get_height(stage) != height) {
        gs_stagesurface_destroy(stage);
        stage = gs_stagesurface_create(width, height, GS_BGRA);
    }
    gs_stage_texture(stage, texture);
    uint8_t* data = nullptr;
    uint32_t linesize = 0;
    if (!gs_stagesurface_map(stage, &data, &linesize)) return false;
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(pixels + std::size_t(y) * width, data + std::size_t(y) * linesize, std::size_t(width) * 4);
    gs_stagesurface_unmap(stage);
    return true;
}

}  // namespace vexlor::obs
