// The OBS module in libobs itself, headless: every effect is a filter with its options as
// properties; on a picture source (rendered, staged, filtered, uploaded) and on an asynchronous
// source's frames the filter gives the library's result for the same picture (exactly where the
// path is lossless, within a stated PSNR through YUV frames); settings changes show at once, or a
// frame later on the worker thread; a refused frame passes through with one log line; the module
// loads and unloads cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "obs/tests/ObsHost.h"
#include "options/Effect.h"
#include "options/UnitParameters.h"

namespace {

using vexlor::obs::test::Host;
using vexlor::obs::test::Picture;
namespace options = vexlor::options;

constexpr uint32_t kWidth = 320, kHeight = 180;
Host* host = nullptr;

std::string FilterId(const std::string& effect) { return "vexlor_" + effect + "_filter"; }

// Settings of a filter as a host sets them, and the same values for the options layer.
struct Setting {
    const char* name;
    double number;
};

struct Filtered {
    obs_source_t* source;
    obs_source_t* filter;
    ~Filtered() {
        obs_source_filter_remove(source, filter);
        obs_source_release(filter);
        obs_source_release(source);
    }
};

obs_data_t* Settings(const std::vector<Setting>& settings, bool threaded) {
    obs_data_t* data = obs_data_create();
    for (const Setting& setting : settings) obs_data_set_double(data, setting.name, setting.number);
    obs_data_set_bool(data, "obs-threaded", threaded);
    return data;
}

std::unique_ptr<Filtered> WithFilter(obs_source_t* source, const std::string& effect,
                                     const std::vector<Setting>& settings, bool threaded = false) {
    obs_data_t* data = Settings(settings, threaded);
    obs_source_t* filter = obs_source_create_private(FilterId(effect).c_str(), "filter", data);
    obs_data_release(data);
    EXPECT_NE(filter, nullptr);
    obs_source_filter_add(source, filter);
    return std::unique_ptr<Filtered>(new Filtered{source, filter});
}

void Change(obs_source_t* filter, const std::vector<Setting>& settings, bool threaded = false) {
    obs_data_t* data = Settings(settings, threaded);
    host->Update(filter, data);
    obs_data_release(data);
}

Picture Reference(const std::string& name, const Picture& picture, const std::vector<Setting>& settings) {
    const options::Effect& effect = *options::FindEffect(name);
    options::Values values(effect.options);
    for (const Setting& setting : settings) values.SetNumber(setting.name, setting.number);
    IVexlor* vexlor = GetVexlor(0);
    Picture result = picture;
    options::ApplyToFrame(*vexlor, effect, values, int32_t(picture.width), int32_t(picture.height),
                          picture.pixels.data(), result.pixels.data());
    ReleaseVexlor(vexlor);
    return result;
}

double Psnr(const Picture& a, const Picture& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        for (int shift = 0; shift < 24; shift += 8) {
            const double d = double(a.pixels[i] >> shift & 0xFF) - double(b.pixels[i] >> shift & 0xFF);
            sum += d * d;
        }
    const double mse = sum / (3.0 * double(a.pixels.size()));
    return mse == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / mse);
}

// The colour bytes equal; alpha is OBS's to give.
::testing::AssertionResult SameColors(const Picture& actual, const Picture& expected) {
    if (actual.pixels.size() != expected.pixels.size())
        return ::testing::AssertionFailure() << "read back " << actual.width << " x " << actual.height;
    std::size_t differ = 0, first = 0;
    for (std::size_t i = 0; i < actual.pixels.size(); ++i)
        if ((actual.pixels[i] ^ expected.pixels[i]) & 0xFFFFFF) first = differ++ ? first : i;
    if (differ == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differ << " pixels differ, the first at " << first % actual.width << ", "
                                         << first / actual.width << ": " << std::hex << actual.pixels[first]
                                         << " against " << expected.pixels[first] << "; PSNR " << std::dec
                                         << Psnr(actual, expected) << " dB";
}

std::vector<std::string> EffectNames() {
    std::vector<std::string> names;
    for (const options::Effect& effect : options::Effects()) names.emplace_back(effect.name);
    return names;
}

TEST(ObsModule, LoadedWithAFilterPerEffect) {
    const auto log = vexlor::obs::test::CollectedLog();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
        return line == "[vexlor] " + std::to_string(options::Effects().size()) + " filters registered";
    }));
    for (const options::Effect& effect : options::Effects()) {
        const std::string id = FilterId(effect.name);
        EXPECT_EQ(obs_source_get_display_name(id.c_str()), "Vexlor " + std::string(effect.name));
        obs_properties_t* properties = obs_get_source_properties(id.c_str());
        obs_data_t* defaults = obs_get_source_defaults(id.c_str());
        ASSERT_NE(properties, nullptr) << id;
        for (const options::Option& option : effect.options) {
            obs_property_t* property = obs_properties_get(properties, option.name);
            ASSERT_NE(property, nullptr) << id << " " << option.name;
            const options::UnitSpan span = options::SpanOf(option);
            switch (option.kind) {
                case options::Kind::kNumber:
                case options::Kind::kSize:
                case options::Kind::kPosition:
                    EXPECT_EQ(obs_property_get_type(property), OBS_PROPERTY_FLOAT) << option.name;
                    EXPECT_EQ(obs_property_float_min(property), span.low) << option.name;
                    EXPECT_EQ(obs_property_float_max(property), span.high) << option.name;
                    if (option.defaultText != nullptr)
                        EXPECT_EQ(obs_data_get_double(defaults, option.name), std::stod(option.defaultText))
                            << option.name;
                    break;
                case options::Kind::kInteger:
                    EXPECT_EQ(obs_property_get_type(property), OBS_PROPERTY_INT) << option.name;
                    EXPECT_EQ(obs_property_int_min(property), std::max(span.low, double(INT32_MIN))) << option.name;
                    EXPECT_EQ(obs_data_get_int(defaults, option.name), std::stoll(option.defaultText)) << option.name;
                    break;
                case options::Kind::kChoice:
                    ASSERT_EQ(obs_property_list_item_count(property), option.choices.size()) << option.name;
                    for (std::size_t i = 0; i < option.choices.size(); ++i)
                        EXPECT_STREQ(obs_property_list_item_string(property, i), option.choices[i]);
                    EXPECT_STREQ(obs_data_get_string(defaults, option.name), option.defaultText);
                    break;
                case options::Kind::kFlag: EXPECT_EQ(obs_property_get_type(property), OBS_PROPERTY_BOOL); break;
                case options::Kind::kColor: EXPECT_EQ(obs_property_get_type(property), OBS_PROPERTY_COLOR); break;
                case options::Kind::kText: break;
            }
        }
        obs_property_t* threaded = obs_properties_get(properties, "obs-threaded");
        ASSERT_NE(threaded, nullptr);
        EXPECT_NE(std::string(obs_property_description(threaded)).find("one frame later"), std::string::npos);
        EXPECT_TRUE(obs_data_get_bool(defaults, "obs-threaded"));
        obs_data_release(defaults);
        obs_properties_destroy(properties);
    }
}

class EveryEffect : public ::testing::TestWithParam<std::string> {};
INSTANTIATE_TEST_SUITE_P(Effects, EveryEffect, ::testing::ValuesIn(EffectNames()),
                         [](const auto& info) { return info.param; });

// Rendered, staged, filtered and uploaded in BGRA: nothing is lost on the way.
TEST_P(EveryEffect, OnAPictureSourceGivesTheLibrarysResult) {
    const Picture picture = vexlor::obs::test::TestPicture(kWidth, kHeight);
    auto filtered = WithFilter(host->CreatePicture(picture), GetParam(), {});
    EXPECT_TRUE(SameColors(host->Render(filtered->source), Reference(GetParam(), picture, {})));
}

TEST(ObsFilter, OnTheWorkerThreadAResultShowsOneFrameLater) {
    const Picture picture = vexlor::obs::test::TestPicture(kWidth, kHeight);
    const std::vector<Setting> before = {{"radius", 0.01}, {"strength", 1}},
                               after = {{"radius", 0.05}, {"strength", 2}};
    auto filtered = WithFilter(host->CreatePicture(picture), "glow", before, true);
    // The first frame has no frame before it to show, so it waits for its own.
    EXPECT_TRUE(SameColors(host->Render(filtered->source), Reference("glow", picture, before)));
    Change(filtered->filter, after, true);
    EXPECT_TRUE(SameColors(host->Render(filtered->source), Reference("glow", picture, before)));
    EXPECT_TRUE(SameColors(host->Render(filtered->source), Reference("glow", picture, after)));
    // Back on the render thread, at once.
    Change(filtered->filter, before, false);
    EXPECT_TRUE(SameColors(host->Render(filtered->source), Reference("glow", picture, before)));
}

struct FrameCase {
    video_format format;
    const char* name;
    double minimumPsnr;  // INFINITY: exact
};

class FramesOf : public ::testing::TestWithParam<FrameCase> {};
INSTANTIATE_TEST_SUITE_P(Formats, FramesOf,
                         ::testing::Values(FrameCase{VIDEO_FORMAT_BGRA, "BGRA", INFINITY},
                                           FrameCase{VIDEO_FORMAT_RGBA, "RGBA", INFINITY},
                                           FrameCase{VIDEO_FORMAT_NV12, "NV12", 30},
                                           FrameCase{VIDEO_FORMAT_I420, "I420", 30}),
                         [](const auto& info) { return std::string(info.param.name); });

// An asynchronous source's frames are filtered in their own format. Through YUV 4:2:0 the frame is
// converted to RGB and back, so the reference is the library's result on the picture OBS shows of
// the same frame unfiltered, within the PSNR of a second trip through 4:2:0: 30 dB (OBS's own trip
// of the test picture, whose red squares have hard edges, comes to 25.8 dB; the filter's to 32 dB
// at the smallest radius and more at larger ones).
TEST_P(FramesOf, AsynchronousSourceGivesTheLibrarysResultAndTakesChanges) {
    const FrameCase& frames = GetParam();
    const Picture picture = vexlor::obs::test::TestPicture(kWidth, kHeight);
    obs_source_t* source = host->CreateFrames();
    host->Show(source, picture, frames.format);
    const Picture shown = host->Render(source);
    if (std::isinf(frames.minimumPsnr)) EXPECT_TRUE(SameColors(shown, picture));

    auto filtered = WithFilter(source, "glow", {});
    for (const std::vector<Setting>& settings :
         {std::vector<Setting>{}, std::vector<Setting>{{"radius", 0.1}, {"strength", 2}},
          std::vector<Setting>{{"radius", 0.005}, {"strength", 0.5}}}) {
        Change(filtered->filter, settings);
        host->Show(source, picture, frames.format);
        const Picture result = host->Render(source), expected = Reference("glow", shown, settings);
        if (std::isinf(frames.minimumPsnr))
            EXPECT_TRUE(SameColors(result, expected));
        else
            EXPECT_GE(Psnr(result, expected), frames.minimumPsnr);
    }
}

// On the worker thread a frame carries the result of the frame before it: as it is for BGRA frames,
// and through the worker's own conversions for YUV frames (the reference is the library's result
// on what OBS shows of the frame unfiltered, as above).
TEST_P(FramesOf, OnTheWorkerThreadAFrameShowsTheResultOfTheOneBefore) {
    const FrameCase& frames = GetParam();
    const Picture first = vexlor::obs::test::TestPicture(kWidth, kHeight);
    Picture second = first;
    for (uint32_t& pixel : second.pixels) pixel ^= 0x00FF00FF;
    obs_source_t* source = host->CreateFrames();
    host->Show(source, first, frames.format);
    const Picture firstShown = host->Render(source);
    host->Show(source, second, frames.format);
    const Picture secondShown = host->Render(source);
    const Picture firstResult = Reference("glow", firstShown, {}), secondResult = Reference("glow", secondShown, {});
    auto matches = [&](const Picture& result, const Picture& expected) {
        return std::isinf(frames.minimumPsnr) ? SameColors(result, expected)
               : Psnr(result, expected) >= frames.minimumPsnr
                   ? ::testing::AssertionSuccess()
                   : ::testing::AssertionFailure() << "PSNR " << Psnr(result, expected) << " dB";
    };

    auto filtered = WithFilter(source, "glow", {}, true);
    host->Show(source, first, frames.format);
    EXPECT_TRUE(matches(host->Render(source), firstResult));
    host->Show(source, second, frames.format);
    EXPECT_TRUE(matches(host->Render(source), firstResult));
    host->Show(source, second, frames.format);
    EXPECT_TRUE(matches(host->Render(source), secondResult));
}

// The result of a frame in one format is not written into a frame of another: that frame waits for
// its own result.
TEST(ObsFilter, OnTheWorkerThreadAFrameOfAnotherFormatShowsItsOwnResult) {
    const Picture picture = vexlor::obs::test::TestPicture(kWidth, kHeight);
    obs_source_t* source = host->CreateFrames();
    auto filtered = WithFilter(source, "glow", {}, true);
    host->Show(source, picture, VIDEO_FORMAT_BGRA);
    EXPECT_TRUE(SameColors(host->Render(source), Reference("glow", picture, {})));
    host->Show(source, picture, VIDEO_FORMAT_RGBA);
    EXPECT_TRUE(SameColors(host->Render(source), Reference("glow", picture, {})));
    Picture second = picture;
    for (uint32_t& pixel : second.pixels) pixel ^= 0x00FF00FF;
    host->Show(source, second, VIDEO_FORMAT_BGRA);
    EXPECT_TRUE(SameColors(host->Render(source), Reference("glow", second, {})));
}

TEST(ObsFilter, PassesARefusedFrameThroughWithOneLogLine) {
    const Picture picture = vexlor::obs::test::TestPicture(kWidth, kHeight);
    // The region's edges out of order: the effect takes no frame.
    auto filtered = WithFilter(host->CreatePicture(picture), "dreamy", {{"left", 0.9}, {"right", 0.1}});
    for (int frame = 0; frame < 3; ++frame) EXPECT_TRUE(SameColors(host->Render(filtered->source), picture));
    const auto log = vexlor::obs::test::CollectedLog();
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& line) {
                                return line.find("[vexlor] dreamy") == 0 &&
                                       line.find("the frame passes through unchanged") != std::string::npos;
                            }),
              1);
}

}  // namespace

// libobs once for all the tests; shutting it down must unload the module.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    try {
        host = new Host(kWidth, kHeight, VEXLOR_OBS_MODULE);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "libobs did not start: %s\n", error.what());
        return 1;
    }
    int status = RUN_ALL_TESTS();
    delete host;
    const auto log = vexlor::obs::test::CollectedLog();
    if (std::find(log.begin(), log.end(), "[vexlor] unloaded") == log.end()) {
        std::fprintf(stderr, "FAILED: obs_shutdown did not unload the module\n");
        return 1;
    }
    std::printf("obs_shutdown unloaded the module\n");
    return status;
}
