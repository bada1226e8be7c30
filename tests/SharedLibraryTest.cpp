// The built library as a host application sees it: loaded at run time, two exports found by
// name, methods called through the table of virtual functions by slot number.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <vector>

#include "vexlor/Vexlor.h"

namespace {

class SharedLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW resolves the library's undefined functions while loading, so a missing one
        // fails here and not in the middle of a call. RTLD_LOCAL keeps its symbols out of the
        // global scope, so the tests look them up through the handle.
        handle_ = dlopen(VEXLOR_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
    }
    void TearDown() override {
        // A fatal failure in SetUp skips the test body but still runs TearDown, so the handle can
        // be null here.
        if (handle_ != nullptr) dlclose(handle_);
    }
    void* handle_ = nullptr;
};

using GetVexlorFunction = IVexlor* (*)(int32_t);
using ReleaseVexlorFunction = int32_t (*)(IVexlor*);
using LightRayFunction = HRESULT (*)(IVexlor*, int32_t, int32_t, const uint32_t*, uint32_t*, int32_t, float, float,
                                     const int32_t*, const int32_t*, uint8_t, uint32_t*, uint32_t**, uint8_t);

TEST_F(SharedLibrary, AHostFindsTheExportsByNameAndCallsMethodsBySlot) {
    const auto get = reinterpret_cast<GetVexlorFunction>(dlsym(handle_, "GetVexlor"));
    const auto release = reinterpret_cast<ReleaseVexlorFunction>(dlsym(handle_, "ReleaseVexlor"));
    ASSERT_NE(get, nullptr);
    ASSERT_NE(release, nullptr);
    IVexlor* vexlor = get(0);
    ASSERT_NE(vexlor, nullptr);

    // Slot 2 is LightRay. Black screened with itself at scale 1 becomes 1.
    void** const table = *reinterpret_cast<void***>(vexlor);
    // The object starts with a pointer to its virtual function table, and the object itself is
    // passed as the explicit first argument. The index follows declaration order, so moving or
    // inserting a virtual method ahead of this one breaks existing hosts.
    const auto lightRay = reinterpret_cast<LightRayFunction>(table[2]);
    const std::vector<int32_t> scale(64, 65536);
    // The output starts at 7, so a call that wrote nothing could not pass for the expected
    // 0x010101.
    std::vector<uint32_t> frame(6, 0), out(6, 7);
    uint32_t* result = nullptr;
    EXPECT_EQ(lightRay(vexlor, 3, 2, frame.data(), out.data(), 1, 0.5f, 0.5f, scale.data(), scale.data(), 1, nullptr,
                       &result, 1),
              S_OK);
    EXPECT_EQ(out, std::vector<uint32_t>(6, 0x010101));
    EXPECT_NE(result, nullptr);
    // The object is released while the library is still loaded, since its code goes away with
    // dlclose in TearDown. Releasing null also returns 0.
    EXPECT_EQ(release(vexlor), 0);
    EXPECT_EQ(release(nullptr), 0);
}

TEST_F(SharedLibrary, NothingButTheTwoExportsIsVisible) {
    // dlsym compares exact symbol names, so C++ internals are asked for in their mangled form; the
    // list covers functions, a destructor and a variable.
    for (const char* internal : {"_ZN6vexlor6device6MallocEPPvm", "_ZN6vexlor6VexlorD1Ev",
                                 "_ZN6vexlor8platform10EffectLockEv", "_ZN6vexlor3cpu9threadIdxE"})
        EXPECT_EQ(dlsym(handle_, internal), nullptr) << internal;
}

}  // namespace
