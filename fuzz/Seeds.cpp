// Writes the seed corpus: ordinary calls of every method, encoded as fuzz inputs, on every path the
// method distinguishes for a 9 x 7 frame and on the first path for a 1 x 1 and an empty frame.
// Usage: vexlor_fuzz_seeds DIRECTORY
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/Calls.h"
#include "fuzz/Input.h"

int main(int argc, char** argv) {
    using namespace vexlor;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    const std::filesystem::path directory = argv[1];
    std::filesystem::create_directories(directory);
    struct Sizes {
        int32_t width, height;
        bool everyPath;
    };
    constexpr Sizes kSizes[] = {{9, 7, true}, {1, 1, false}, {0, 5, false}};
    int written = 0;
    for (int m = 0; m < kSlotCount; ++m) {
        const auto method = static_cast<Slot>(m);
        for (const Sizes size : kSizes) {
            const uint32_t seed = static_cast<uint32_t>(m * 31 + size.width);
            std::vector<calls::Call> paths = calls::Paths(calls::OrdinaryCall(method, size.width, size.height, seed));
            if (!size.everyPath) paths.resize(1);
            int path = 0;
            for (const calls::Call& call : paths) {
                const std::vector<uint8_t> bytes = fuzz::Encode(call, seed);
                if (bytes.empty()) {
                    std::fprintf(stderr, "cannot encode %s\n", calls::Describe(call).c_str());
                    return 1;
                }
                const std::string name = std::string(Traits(method).name) + "-" + std::to_string(size.width) +
                                         "x" + std::to_string(size.height) + "-" + std::to_string(path++);
                std::ofstream(directory / name, std::ios::binary)
                    .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
                ++written;
            }
        }
    }
    std::printf("%d seeds written to %s\n", written, directory.c_str());
    return 0;
}
