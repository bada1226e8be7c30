// The frei0r plug-ins as a host loads them: each one's result equals the options layer's for the
// same frame and values, alpha is carried, parameters map onto the tool's options, and instances
// driven by several threads, sliced frames and odd sizes are safe.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "effects/MethodTraits.h"
#include "options/Effect.h"

extern "C" {
#include <frei0r.h>
}

namespace {

using vexlor::options::Effect;

// One plug-in, opened with dlopen and closed at the end.
class Plugin {
public:
    // The functions are looked up before f0r_init is called through its own pointer, and the test
    // bodies use the pointers without checking them, because Find throws on a name it can't
    // resolve. RTLD_LOCAL keeps the f0r_ names out of the global scope, which matters because the
    // plug-ins export the same names and some tests hold two open at once.
    explicit Plugin(const std::string& effect) {
        const std::string path = std::string(VEXLOR_FREI0R_DIR) + "/vexlor_" + effect + ".so";
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) throw std::runtime_error(dlerror());
        init = Find<int (*)()>("f0r_init");
        deinit = Find<void (*)()>("f0r_deinit");
        info = Find<void (*)(f0r_plugin_info_t*)>("f0r_get_plugin_info");
        paramInfo = Find<void (*)(f0r_param_info_t*, int)>("f0r_get_param_info");
        construct = Find<f0r_instance_t (*)(unsigned, unsigned)>("f0r_construct");
        destruct = Find<void (*)(f0r_instance_t)>("f0r_destruct");
        set = Find<void (*)(f0r_instance_t, f0r_param_t, int)>("f0r_set_param_value");
        get = Find<void (*)(f0r_instance_t, f0r_param_t, int)>("f0r_get_param_value");
        update = Find<void (*)(f0r_instance_t, double, const uint32_t*, uint32_t*)>("f0r_update");
        if (init() != 1) throw std::runtime_error("f0r_init failed");
    }
    // f0r_deinit lives in the plug-in, so it has to run before dlclose may unmap that code. The
    // same goes for f0r_destruct: an Instance must be gone by now, which the tests get by
    // declaring it after its Plugin, since locals are destroyed in reverse order.
    ~Plugin() {
        deinit();
        dlclose(handle_);
    }
    // A copy would deinitialise and close the same handle a second time, and the pointer held by
    // InstanceDeleter relies on the Plugin staying where it is.
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // Asks the plug-in itself for its parameter names, so tests don't depend on the order of an
    // effect's options. A name that isn't found throws instead of returning an index that would
    // reach f0r_set_param_value.
    int Index(const std::string& name) const {
        f0r_plugin_info_t plugin{};
        info(&plugin);
        for (int i = 0; i < plugin.num_params; ++i) {
            f0r_param_info_t param{};
            paramInfo(&param, i);
            if (name == param.name) return i;
        }
        throw std::runtime_error("no parameter " + name);
    }

    int (*init)();
    void (*deinit)();
    void (*info)(f0r_plugin_info_t*);
    void (*paramInfo)(f0r_param_info_t*, int);
    f0r_instance_t (*construct)(unsigned, unsigned);
    void (*destruct)(f0r_instance_t);
    void (*set)(f0r_instance_t, f0r_param_t, int);
    void (*get)(f0r_instance_t, f0r_param_t, int);
    void (*update)(f0r_instance_t, double, const uint32_t*, uint32_t*);

private:
    // Function is the complete pointer type, so each use in the constructor states the signature
    // the symbol is called with. Neither dlsym nor the cast checks it against the plug-in, so it
    // has to match frei0r.h.
    template <typename Function>
    Function Find(const char* name) {
        void* symbol = dlsym(handle_, name);
        if (symbol == nullptr) throw std::runtime_error(std::string("no ") + name);
        return reinterpret_cast<Function>(symbol);
    }
    void* handle_;
};

// Carries the plug-in along because f0r_destruct has to come from the library that constructed the
// instance. The pointer doesn't own the Plugin, which must outlive the instance.
struct InstanceDeleter {
    const Plugin* plugin;
    void operator()(void* instance) const { plugin->destruct(instance); }
};
using Instance = std::unique_ptr<void, InstanceDeleter>;

// A refused size gives a null Instance, and unique_ptr doesn't run its deleter on null, so a test
// can check for it without f0r_destruct being called.
Instance Construct(const Plugin& plugin, unsigned width, unsigned height) {
    return Instance(plugin.construct(width, height), InstanceDeleter{&plugin});
}

// A frame of varied colours and alpha, the same for the same seed.
std::vector<uint32_t> Frame(int width, int height, uint32_t seed = 1) {
    // Every seventh pixel has noise for colour and the others a gradient, so effects meet both
    // hard jumps and smooth areas. Alpha is noise throughout.
    std::vector<uint32_t> pixels(std::size_t(width) * height);
    uint32_t state = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        const uint32_t x = i % width, y = i / width;
        // The ramps stay below 255 because x and y stay below the width and height: at x = 36 of
        // 37 the low byte is 36 * 255 / 37 = 248. The third channel climbs by 4 a step and is
        // masked, so it wraps within its byte.
        const uint32_t smooth = (x * 255 / width) | (y * 255 / height) << 8 | ((x + y) * 4 & 0xFF) << 16;
        // The mask keeps the noise colour out of byte 3, and shifting down and up again leaves
        // just the top byte of state, so the OR joins colour and alpha without mixing them.
        pixels[i] = (i % 7 == 0 ? state & 0xFFFFFF : smooth) | (state >> 24) << 24;
    }
    return pixels;
}

// Objects from GetVexlor go back through ReleaseVexlor, not through delete, which unique_ptr would
// use by default.
struct VexlorDeleter {
    void operator()(IVexlor* vexlor) const { ReleaseVexlor(vexlor); }
};

// What the options layer makes of the frame, as the tool would.
std::vector<uint32_t> LayerResult(const Effect& effect, const vexlor::options::Values& values, int width, int height,
                                  const std::vector<uint32_t>& frame) {
    // Each call takes a library object of its own, so the expected result can't depend on frames
    // processed before. Apply leaves its result in the picture, and the caller's frame stays as it
    // was for the plug-in to use.
    std::unique_ptr<IVexlor, VexlorDeleter> vexlor(GetVexlor(0));
    vexlor::options::Picture picture{width, height, frame};
    vexlor::options::Apply(*vexlor, effect, values, picture);
    return picture.pixels;
}

// The output starts as a fixed pattern, so pixels the plug-in leaves unwritten show up as a
// difference instead of passing as zeros.
std::vector<uint32_t> PluginResult(const Plugin& plugin, void* instance, const std::vector<uint32_t>& frame) {
    std::vector<uint32_t> result(frame.size(), 0xDEADBEEF);
    plugin.update(instance, 0.0, frame.data(), result.data());
    return result;
}

// The parameter is the name of an effect, from which each test opens its plug-in and finds the
// matching entry of the options layer.
class EveryPlugin : public testing::TestWithParam<std::string> {};

// The names come from the options layer's own table, so an effect added there is run through the
// EveryPlugin tests without a change here.
std::vector<std::string> EffectNames() {
    std::vector<std::string> names;
    for (const Effect& effect : vexlor::options::Effects()) names.push_back(effect.name);
    return names;
}

// The effect's name also becomes the test's name, so it has to be unique and made of characters
// googletest accepts in names, which excludes a hyphen.
INSTANTIATE_TEST_SUITE_P(Effects, EveryPlugin, testing::ValuesIn(EffectNames()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

TEST_P(EveryPlugin, IsABgraFilterWithAParameterPerOption) {
    const Plugin plugin(GetParam());
    f0r_plugin_info_t info{};
    plugin.info(&info);
    EXPECT_EQ(std::string(info.name), "vexlor_" + GetParam());
    EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_FILTER);
    EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_BGRA8888);
    EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
    const Effect& effect = *vexlor::options::FindEffect(GetParam());
    // An ASSERT, because the loop below indexes effect.options with the plug-in's count and would
    // run past the end if the plug-in had more parameters.
    ASSERT_EQ(std::size_t(info.num_params), effect.options.size());
    for (int i = 0; i < info.num_params; ++i) {
        f0r_param_info_t param{};
        plugin.paramInfo(&param, i);
        // Parameter i has to be option i: the order is part of what is checked, not just the set
        // of names.
        EXPECT_STREQ(param.name, effect.options[i].name);
        EXPECT_NE(param.type, F0R_PARAM_POSITION) << param.name;
        EXPECT_GT(std::strlen(param.explanation), 0u) << param.name;
    }
}

// 37 x 23: a width that is no multiple of 8, and random alpha, which must come back as it was.
TEST_P(EveryPlugin, GivesTheLayersResultAtTheDefaultsWithAlphaCarried) {
    const Plugin plugin(GetParam());
    const Effect& effect = *vexlor::options::FindEffect(GetParam());
    constexpr int kWidth = 37, kHeight = 23;
    const std::vector<uint32_t> frame = Frame(kWidth, kHeight);
    const Instance instance = Construct(plugin, kWidth, kHeight);
    ASSERT_NE(instance, nullptr);
    const std::vector<uint32_t> result = PluginResult(plugin, instance.get(), frame);
    EXPECT_EQ(result, LayerResult(effect, vexlor::options::Values(effect.options), kWidth, kHeight, frame));
    // The comparison above would also pass if both sides changed alpha in the same way, so alpha
    // is checked against the input itself.
    for (std::size_t i = 0; i < frame.size(); ++i) ASSERT_EQ(result[i] >> 24, frame[i] >> 24) << "pixel " << i;
}

TEST_P(EveryPlugin, GivesTheFrameBackAtMixZero) {
    const Plugin plugin(GetParam());
    constexpr int kWidth = 21, kHeight = 13;
    const std::vector<uint32_t> frame = Frame(kWidth, kHeight, 4);
    const Instance instance = Construct(plugin, kWidth, kHeight);
    double mix = 0;
    // f0r_set_param_value takes an untyped pointer, so the variable must have exactly the type
    // frei0r gives the parameter, here a double.
    plugin.set(instance.get(), &mix, plugin.Index("mix"));
    EXPECT_EQ(PluginResult(plugin, instance.get(), frame), frame);
}

TEST_P(EveryPlugin, WorksInPlaceAsOnTwoBuffers) {
    const Plugin plugin(GetParam());
    constexpr int kWidth = 19, kHeight = 11;
    const std::vector<uint32_t> frame = Frame(kWidth, kHeight, 3);
    const Instance instance = Construct(plugin, kWidth, kHeight);
    std::vector<uint32_t> inPlace = frame;
    // Source and destination are the same buffer, so a plug-in that reads a source pixel after
    // writing its place would give another result than the two-buffer run below. That run uses the
    // same instance, so a first frame must not affect the second either.
    plugin.update(instance.get(), 0.0, inPlace.data(), inPlace.data());
    EXPECT_EQ(inPlace, PluginResult(plugin, instance.get(), frame));
}

// A host that slices a frame gives each slice as a frame of its own height, to an instance of
// that size: small, odd sizes down to one pixel must be safe (the sanitised build checks it).
TEST_P(EveryPlugin, TakesSlicesAndTinyFrames) {
    const Plugin plugin(GetParam());
    // The first pair fixes the element type, and the braces after it are read as that type.
    for (const auto& [width, height] : {std::pair{1, 1}, {2, 1}, {1, 5}, {7, 3}, {64, 2}}) {
        const std::vector<uint32_t> frame = Frame(width, height, 5);
        const Instance instance = Construct(plugin, width, height);
        ASSERT_NE(instance, nullptr) << width << " x " << height;
        const std::vector<uint32_t> result = PluginResult(plugin, instance.get(), frame);
        // Just alpha is compared here; at these sizes the point is that the calls complete and
        // carry it.
        for (std::size_t i = 0; i < frame.size(); ++i) ASSERT_EQ(result[i] >> 24, frame[i] >> 24);
    }
}

TEST(Plugins, ExistForTheCommandOfEveryMethodOfTheTable) {
    // The temporary Plugin is opened, initialised, deinitialised and closed within the statement,
    // so a missing file, a missing symbol or a failing f0r_init is reported for its own method and
    // the loop goes on.
    for (const vexlor::MethodTraits& method : vexlor::kMethodTraits)
        EXPECT_NO_THROW(Plugin{method.command}) << method.name << ": no plug-in vexlor_" << method.command;
}

// A value set through frei0r's types gives the result of the tool's option value it stands for.
struct SetCase {
    // One of color, number and text is used per case, chosen by the type the plug-in reports. The
    // options hold the same setting in the tool's notation.
    const char* effect;
    const char* parameter;
    f0r_param_color_t color;  // for a colour
    double number;            // for a bool or a double
    const char* text;         // for a string
    std::vector<std::pair<const char*, const char*>> options;
};

TEST(Plugins, ParametersGiveTheToolsOptionValues) {
    // The pairs pin the scaling from 0..1 to the tool's units: 0.25 stands for a strength of 2.5,
    // as on a scale of 0 to 10, and 0.575 for a relief of 1.5, as 0.575 * 20 - 10 gives on one of
    // -10 to 10. The colour's 0.5 becomes 80 in hex, 127.5 rounded up to 128. A bool needn't be
    // exactly 1: 0.7 counts as true.
    const std::vector<SetCase> cases = {
        {"glow", "radius", {}, 0.1, nullptr, {{"radius", "0.05"}}},
        {"glow", "strength", {}, 0.25, nullptr, {{"strength", "2.5"}}},
        {"glow", "yuv", {}, 1, nullptr, {{"yuv", "true"}}},
        {"abstract", "quantization", {}, 0.5, nullptr, {{"quantization", "128"}}},
        {"abstract", "relief", {}, 0.575, nullptr, {{"relief", "1.5"}}},
        {"kaleidoscope", "source-y", {}, 0.75, nullptr, {{"source-y", "0.75"}}},
        {"lightray", "center-x", {}, 0.2, nullptr, {{"center-x", "0.2"}}},
        {"replacecolor", "from", {1.0f, 0.0f, 0.5f}, 0, nullptr, {{"from", "ff0080"}}},
        {"dreamy", "shape", {}, 0, "box", {{"shape", "box"}}},
        {"woodcut", "radius", {}, 0, nullptr, {{"radius", "1px"}}},
        {"pencilsketch", "gray", {}, 0.7, nullptr, {{"gray", "true"}}},
        {"gaussianblur", "radius", {}, 0.01, nullptr, {{"radius", "0.01"}}},
        {"glow", "mix", {}, 0.5, nullptr, {{"mix", "0.5"}}},
        {"woodcut", "mix", {}, 0.3, nullptr, {{"mix", "0.3"}}},
    };
    constexpr int kWidth = 48, kHeight = 40;
    const std::vector<uint32_t> frame = Frame(kWidth, kHeight, 7);
    for (const SetCase& test : cases) {
        SCOPED_TRACE(std::string(test.effect) + " " + test.parameter);
        const Plugin plugin(test.effect);
        const Instance instance = Construct(plugin, kWidth, kHeight);
        const int index = plugin.Index(test.parameter);
        f0r_param_info_t info{};
        plugin.paramInfo(&info, index);
        // Copies, because f0r_set_param_value takes a pointer to non-const while the case is
        // const.
        double number = test.number;
        f0r_param_color_t color = test.color;
        f0r_param_string text = const_cast<char*>(test.text);
        // A string parameter is passed as the address of a char pointer, not as the characters, so
        // text is wrapped like the other two. Bools and doubles are both given as a double.
        void* value = info.type == F0R_PARAM_COLOR    ? static_cast<void*>(&color)
                      : info.type == F0R_PARAM_STRING ? static_cast<void*>(&text)
                                                      : static_cast<void*>(&number);
        plugin.set(instance.get(), value, index);

        const Effect& effect = *vexlor::options::FindEffect(test.effect);
        // Values starts at the defaults and gets just the listed options, mirroring the plug-in,
        // where one parameter was set and the rest left alone.
        vexlor::options::Values values(effect.options);
        for (const auto& [name, given] : test.options) values.Set(name, given);
        EXPECT_EQ(PluginResult(plugin, instance.get(), frame), LayerResult(effect, values, kWidth, kHeight, frame));
    }
}

TEST(Plugins, ReadBackWhatWasSetAndTheDefaults) {
    const Plugin plugin("fisheye");
    const Instance instance = Construct(plugin, 32, 16);
    double curvature = -1;
    plugin.get(instance.get(), &curvature, plugin.Index("curvature"));
    // The default 3.6 on a scale from -0.99 to 1000 is 4.59 / 1000.99, about 0.00459. The division
    // makes it inexact, hence the tolerance; 0.5 and 0.875 below are exact in binary and compared
    // with EXPECT_EQ.
    EXPECT_NEAR(curvature, (3.6 + 0.99) / (1000 + 0.99), 1e-12);
    double row = -1;
    plugin.get(instance.get(), &row, plugin.Index("center-y"));
    EXPECT_EQ(row, 0.5);
    double moved = 0.875;
    plugin.set(instance.get(), &moved, plugin.Index("center-y"));
    plugin.get(instance.get(), &row, plugin.Index("center-y"));
    EXPECT_EQ(row, 0.875);
    f0r_param_color_t color{};
    const Plugin replace("replacecolor");
    const Instance replacing = Construct(replace, 32, 16);
    replace.get(replacing.get(), &color, replace.Index("to"));
    // Channels come back as floats in 0..1, so they are scaled by 255 and rounded before being
    // compared with the bytes of the default colour b43c1e.
    EXPECT_EQ(std::lround(color.r * 255), 0xb4);
    EXPECT_EQ(std::lround(color.g * 255), 0x3c);
    EXPECT_EQ(std::lround(color.b * 255), 0x1e);

    const Plugin dreamy("dreamy");
    const Instance region = Construct(dreamy, 32, 16);
    f0r_param_string shape = nullptr;
    // The plug-in stores a pointer in shape, and the test reads the text while the instance is
    // alive and doesn't free it.
    dreamy.get(region.get(), &shape, dreamy.Index("shape"));
    EXPECT_STREQ(shape, "ellipse");
}

// frei0r's numbers lie in 0..1: one outside is taken at the nearer end, a NaN or a string that
// is no choice leaves the value as it was.
TEST(Plugins, OutOfRangeValuesAreBroughtIntoRange) {
    const Plugin plugin("glow");
    constexpr int kWidth = 40, kHeight = 24;
    const std::vector<uint32_t> frame = Frame(kWidth, kHeight, 9);
    const Instance instance = Construct(plugin, kWidth, kHeight);
    const int strength = plugin.Index("strength");
    // value is taken by copy so that its address can be passed as non-const. The instance is
    // shared by the calls, so each starts from the strength the one before left, which the NaN
    // check below depends on.
    auto resultWith = [&](double value) {
        plugin.set(instance.get(), &value, strength);
        return PluginResult(plugin, instance.get(), frame);
    };
    EXPECT_EQ(resultWith(5.0), resultWith(1.0));
    EXPECT_EQ(resultWith(-3.0), resultWith(0.0));
    // 0.5 is set right before the NaN, so keeping the value can be told from clamping it to 0 or
    // 1.
    const std::vector<uint32_t> atHalf = resultWith(0.5);
    EXPECT_EQ(resultWith(std::nan("")), atHalf);
    double read = -1;
    plugin.get(instance.get(), &read, strength);
    EXPECT_EQ(read, 0.5);

    const Plugin dreamy("dreamy");
    const Instance region = Construct(dreamy, kWidth, kHeight);
    f0r_param_string circle = const_cast<char*>("circle");
    dreamy.set(region.get(), &circle, dreamy.Index("shape"));
    f0r_param_string shape = nullptr;
    dreamy.get(region.get(), &shape, dreamy.Index("shape"));
    EXPECT_STREQ(shape, "ellipse");
}

TEST(Plugins, RefuseFramesTheLibraryCannotTake) {
    const Plugin plugin("glow");
    // The raw function is called because null is expected, which leaves nothing to destruct.
    EXPECT_EQ(plugin.construct(0, 10), nullptr);
    EXPECT_EQ(plugin.construct(40000, 1), nullptr);
}

// A radial blur reaching toward the middle of a frame 30000 px wide passes the columns its 16.16
// positions hold: the effect refuses, and the frame passes through.
TEST(Plugins, PassFramesThroughWhenTheEffectRefusesThem) {
    const Plugin plugin("radialblur");
    constexpr int kWidth = 30000;
    const std::vector<uint32_t> frame = Frame(kWidth, 1, 11);
    const Instance instance = Construct(plugin, kWidth, 1);
    double strength = 1.0;
    plugin.set(instance.get(), &strength, plugin.Index("strength"));
    // The capture has to start before f0r_update runs, since the message is expected during that
    // call, and GetCapturedStderr ends it.
    testing::internal::CaptureStderr();
    // PluginResult prefills the output, so equality shows the frame was copied across and not
    // merely left alone.
    EXPECT_EQ(PluginResult(plugin, instance.get(), frame), frame);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("pass through unchanged"), std::string::npos);
}

// Hosts run an instance per thread; each thread's frames come out as they do alone.
TEST(Plugins, InstancesOnSeveralThreadsAtOnce) {
    constexpr int kThreads = 4, kFrames = 6, kWidth = 64, kHeight = 36;
    const Plugin glow("glow"), woodcut("woodcut");
    std::vector<std::vector<uint32_t>> frames, expected;
    // The expected frames are made one after another, each with a fresh instance, while the
    // threads below reuse two instances for all their frames. A difference can therefore come from
    // threads disturbing each other or from state kept between frames.
    for (int f = 0; f < kFrames; ++f) {
        frames.push_back(Frame(kWidth, kHeight, 20 + f));
        const Plugin& plugin = f % 2 == 0 ? glow : woodcut;
        const Instance instance = Construct(plugin, kWidth, kHeight);
        expected.push_back(PluginResult(plugin, instance.get(), frames.back()));
    }
    // Sized before the threads start, so the outer vector doesn't move and each thread appends to
    // its own element without a lock.
    std::vector<std::vector<std::vector<uint32_t>>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // The instances belong to their thread from construction to destruction; just the two
            // Plugins, the frames and the results vector are shared, by reference, and they
            // outlive the join. t is captured by value because the loop goes on changing it.
            const Instance glowing = Construct(glow, kWidth, kHeight), cutting = Construct(woodcut, kWidth, kHeight);
            for (int f = 0; f < kFrames; ++f)
                results[t].push_back(f % 2 == 0 ? PluginResult(glow, glowing.get(), frames[f])
                                                : PluginResult(woodcut, cutting.get(), frames[f]));
        });
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(results[t], expected) << "thread " << t;
}

// The sizes in pixels follow the frame: a preview at half the size has half the radius.
TEST(Plugins, SizesScaleWithTheFrame) {
    const Plugin plugin("glow");
    const Effect& effect = *vexlor::options::FindEffect("glow");
    for (const auto& [width, height] : {std::pair{64, 36}, {128, 72}}) {
        const std::vector<uint32_t> frame = Frame(width, height, 13);
        const Instance instance = Construct(plugin, width, height);
        vexlor::options::Values values(effect.options);
        // The default radius is 0.022 of the height: 0.792 rounds to 1 px at 36 rows and 1.584 to
        // 2 px at 72.
        values.Set("radius", std::to_string(std::lround(0.022 * height)) + "px");
        EXPECT_EQ(PluginResult(plugin, instance.get(), frame), LayerResult(effect, values, width, height, frame));
    }
}

}  // namespace
