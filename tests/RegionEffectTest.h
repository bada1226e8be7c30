// What the tests of the two region effects (dreamy and moonlight) share: one call of either method,
// frames drawn as maps, and the suite of the ways in and out that both methods keep alike.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace vexlor::testing {

// Dreamy and MoonLight take the same parameters; the fifth is the blur radius or the streak length.
using RegionMethod = HRESULT (IVexlor::*)(int32_t, int32_t, const uint32_t*, uint32_t*, int32_t, int32_t, int32_t,
                                          int32_t, int32_t, uint8_t, int32_t, float, uint8_t, uint32_t*, uint32_t**,
                                          uint8_t);

struct RegionCall {
    RegionMethod method;
    int width, height;
    Pixels frame;
    int32_t strength = 0;
    // Columns [left, right) and rows [top, bottom); right and bottom -1 reach the frame's edge.
    int32_t left = 0, right = -1, top = 0, bottom = -1;
    int32_t shape = 0;
    float gradient = 0;
    uint8_t inverse = 0;
    uint8_t bRGB = 1;
    bool onDevice = false;

    HRESULT Call(IVexlor& vexlor, const uint32_t* pSrc, uint32_t* pDst, uint32_t* pDevSrc, uint32_t** ppDevDst,
                 uint8_t bCopyToHost) const {
        return (vexlor.*method)(width, height, pSrc, pDst, strength, top, bottom < 0 ? height : bottom,
                                right < 0 ? width : right, left, bRGB, shape, gradient, inverse, pDevSrc, ppDevDst,
                                bCopyToHost);
    }

    // The host result, which must be what the device result handed out holds.
    Pixels Run(IVexlor& vexlor) const {
        Pixels out = Untouched(frame.size());
        uint32_t* result = nullptr;
        std::unique_ptr<DeviceFrame> device;
        if (onDevice) device = std::make_unique<DeviceFrame>(frame);
        EXPECT_EQ(Call(vexlor, onDevice ? nullptr : frame.data(), out.data(), onDevice ? device->get() : nullptr,
                       &result, 1),
                  S_OK);
        EXPECT_NE(result, nullptr);
        if (result != nullptr) {
            EXPECT_EQ(Download(result, frame.size()), out);
        }
        return out;
    }
};

// A frame drawn row by row, one character per pixel.
inline Pixels FromMap(const std::vector<std::string>& rows, const std::map<char, uint32_t>& legend) {
    Pixels frame;
    for (const std::string& row : rows)
        for (const char c : row) frame.push_back(legend.at(c));
    return frame;
}

// The ways in and out that both methods keep alike (RegionEffectTest.cpp), run on a call through
// every kernel of the method that each test file instantiates the suite for.
class RegionEffect : public EffectTest, public ::testing::WithParamInterface<RegionCall> {
protected:
    // Starts over with a new object, with nothing kept.
    IVexlor& Fresh() {
        Renew();
        return vexlor();
    }
};

inline void PrintTo(const RegionCall& call, std::ostream* out) {
    *out << call.width << "x" << call.height << "_strength" << call.strength << "_shape" << call.shape;
}

}  // namespace vexlor::testing
