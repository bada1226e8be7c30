// A fuzz target without libFuzzer: runs every input file named, or found in a directory named,
// through LLVMFuzzerTestOneInput once. The test suite replays the seed corpora and every input that
// ever found a fault this way. For the library's target (built with VEXLOR_REPLAY_CALLS), --describe
// first only prints the call each input decodes into.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifdef VEXLOR_REPLAY_CALLS
#include "fuzz/Input.h"
#endif

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::vector<fs::path> inputs;
    const bool describe = argc > 1 && std::string(argv[1]) == "--describe";
    for (int a = describe ? 2 : 1; a < argc; ++a) {
        const fs::path path = argv[a];
        if (fs::is_directory(path)) {
            for (const fs::directory_entry& entry : fs::directory_iterator(path))
                if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') inputs.push_back(entry.path());
        } else if (fs::is_regular_file(path)) {
            inputs.push_back(path);
        } else {
            std::fprintf(stderr, "%s: no such file or directory\n", path.c_str());
            return 2;
        }
    }
    std::sort(inputs.begin(), inputs.end());
    if (!describe) LLVMFuzzerInitialize(&argc, &argv);
    for (const fs::path& path : inputs) {
        std::ifstream file(path, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
#ifdef VEXLOR_REPLAY_CALLS
        if (describe) {
            const vexlor::fuzz::Input input = vexlor::fuzz::Decode(bytes.data(), bytes.size());
            std::printf("%s: %s, %d workers, failing allocation %d%s\n", path.c_str(),
                        vexlor::calls::Describe(input.call).c_str(), input.workers, input.failingAllocation,
                        input.mustFail ? ", must fail" : "");
            continue;
        }
#endif
        std::fprintf(stderr, "%s\n", path.c_str());
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    if (!describe) std::printf("%zu inputs passed\n", inputs.size());
    return 0;
}
