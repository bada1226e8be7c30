// The fuzz target of the options layer: any text is a chain of effects or a clear error. Each
// input is read as a chain (its effects, options, quotes, time ranges and keyframes); a chain that
// parses is applied at a few times to a small frame whose size the input picks, where a picture
// the effects cannot take is a clear error too. Any other exception, an error without a message,
// or a frame whose alpha does not come back ends the process.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "options/Chain.h"

namespace {

[[noreturn]] void Breach(std::string_view text, const std::string& what) {
    std::fprintf(stderr, "\nvexlor options fuzz: %s\n  chain: %.*s\n", what.c_str(), int(text.size()), text.data());
    std::fflush(stderr);
    std::abort();
}

// An error must say what is wrong.
void CheckMessage(std::string_view text, const std::exception& error) {
    if (std::strlen(error.what()) == 0) Breach(text, "an error without a message");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace vexlor::options;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Chain chain;
    try {
        chain = ParseChain(text);
    } catch (const OptionError& error) {
        CheckMessage(text, error);
        return 0;
    } catch (const std::exception& error) {
        Breach(text, std::string("not an OptionError: ") + error.what());
    }
    if (chain.empty()) Breach(text, "an empty chain parsed");

    const int32_t width = 1 + int32_t(size % 23), height = 1 + int32_t(size / 23 % 11);
    std::vector<uint32_t> frame(std::size_t(width) * height);
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = uint32_t(i * 2654435761u);
    IVexlor* vexlor = GetVexlor(0);
    if (vexlor == nullptr) Breach(text, "GetVexlor returned null");
    for (const double time : {0.0, 0.5, 2.0, 1e9}) {
        for (const FrameFormat format : {FrameFormat::kRgb, FrameFormat::kYuv}) {
            if (format == FrameFormat::kYuv && !AllYuv(chain)) continue;
            std::vector<uint32_t> result(frame.size());
            try {
                ApplyChain(*vexlor, chain, time, width, height, frame.data(), result.data(), format);
            } catch (const PictureError& error) {
                CheckMessage(text, error);
                continue;
            } catch (const std::exception& error) {
                Breach(text, std::string("a chain that parsed failed with another error: ") + error.what());
            }
            for (std::size_t i = 0; i < frame.size(); ++i)
                if (result[i] >> 24 != frame[i] >> 24) Breach(text, "alpha did not come back");
        }
    }
    ReleaseVexlor(vexlor);
    return 0;
}
