// libobs started headless with its OpenGL module, the Vexlor module opened and initialised on its
// own (loading every module pulls in front-end tools that need Qt), and two sources of the host's
// own: a picture drawn from a texture, and an asynchronous source of frames. Shared by the test
// of the module and its benchmark.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <obs.h>
}

namespace vexlor::obs::test {

struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;  // bytes B, G, R, A
};

// A picture with edges, gradients and colour, opaque.
Picture TestPicture(uint32_t width, uint32_t height);

// What libobs and the module have logged in this process.
std::vector<std::string> CollectedLog();

class Host {
public:
    // Starts libobs at `width` x `height` and loads the module at `modulePath`; throws on failure.
    Host(uint32_t width, uint32_t height, const std::string& modulePath);
    ~Host();  // shuts libobs down, which unloads the module

    // A source that draws `picture` (it keeps a copy), and one that shows the frames given it.
    obs_source_t* CreatePicture(const Picture& picture);
    obs_source_t* CreateFrames();
    // Hands the frames source a frame in `format` made from `picture` (by libswscale for YUV), and
    // waits until libobs has rendered it, filters and all.
    void Show(obs_source_t* frames, const Picture& picture, video_format format);
    // Applies `settings` to `source` and waits until libobs has handed them to it, which it does
    // on the next tick of its graphics thread.
    void Update(obs_source_t* source, obs_data_t* settings);

    // Renders `source`, filters and all, as OBS does for a frame, and reads it back.
    Picture Render(obs_source_t* source);
};

}  // namespace vexlor::obs::test
