// Chains of effects in the options layer: what a chain's text parses into, the values keyframes
// give at each time, time ranges, the mix, and a chain's frames against its effects one by one.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "options/Chain.h"
#include "runtime/Device.h"

namespace {

using vexlor::options::Chain;
using vexlor::options::OptionError;
using vexlor::options::ParseChain;
using vexlor::options::Picture;
using vexlor::options::Values;

// Lets std::unique_ptr give the object back through ReleaseVexlor rather than delete, also when an
// ASSERT leaves a test early.
struct VexlorDeleter {
    void operator()(IVexlor* vexlor) const { ReleaseVexlor(vexlor); }
};

// A picture of varied colours and alpha.
Picture Varied(int32_t width, int32_t height) {
    // Both sides must be above zero, since the loop divides by them. The cast to size_t comes
    // before the product, so the multiplication is not done in 32 bits.
    Picture picture{width, height, std::vector<uint32_t>(std::size_t(width) * height)};
    // A fixed seed, so the picture is the same on each run and two calls with one size give equal
    // pixels. The state wraps modulo 2^32, which unsigned arithmetic defines.
    uint32_t state = 12345;
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        const uint32_t x = i % width, y = i / width;
        // Byte 0 rises from left to right and byte 1 from top to bottom; bytes 2 and 3 are
        // pseudo-random. In a picture 64 wide the last column has 63 * 255 / 64 = 251 in byte 0,
        // so the ramps stay within their bytes.
        picture.pixels[i] =
            (x * 255 / width) | (y * 255 / height) << 8 | (state >> 8 & 0xFF) << 16 | (state & 0xFF) << 24;
    }
    return picture;
}

// The picture through one effect with options given as the tool's words.
Picture Single(const char* effect, std::vector<std::pair<const char*, const char*>> options, Picture picture) {
    // Takes its object from GetVexlor for this one call, and the picture goes in and out as host
    // pixels. That makes a series of Single calls the reference that chains are compared with.
    const std::unique_ptr<IVexlor, VexlorDeleter> vexlor(GetVexlor(0));
    // The name must be one FindEffect knows, as its result is dereferenced at once. Options that
    // are not set below keep what Values starts with.
    Values values(vexlor::options::FindEffect(effect)->options);
    for (const auto& [name, text] : options) values.Set(name, text);
    vexlor::options::Apply(*vexlor, *vexlor::options::FindEffect(effect), values, picture);
    return picture;
}

// Takes the picture by value and changes that copy, so the caller can still compare the result
// with its own picture. The default time 0 is the time of a still picture.
Picture Chained(const char* text, Picture picture, double time = 0) {
    const std::unique_ptr<IVexlor, VexlorDeleter> vexlor(GetVexlor(0));
    vexlor::options::Apply(*vexlor, ParseChain(text), picture, time);
    return picture;
}

TEST(Chain, ParsesEffectsWithTheirOptionsQuotesAndEscapes) {
    struct Case {
        const char* text;
        std::vector<const char*> effects;
        // Steps count from 0 here, as they index the chain; the error messages in the next test
        // count effects from 1.
        std::vector<std::tuple<std::size_t, const char*, const char*>> values;  // step, option, its text
    };
    // The rows cover values by position and by name, blanks around names and values, quotes, and a
    // backslash that takes the next character as it is: the C++ text "\\#00ff00" reaches the
    // parser as \#00ff00 and must come out as #00ff00.
    const Case cases[] = {
        {"glow", {"glow"}, {{0, "radius", "0.022"}}},
        {"glow=radius=0.02:strength=1,kaleidoscope=segments=6",
         {"glow", "kaleidoscope"},
         {{0, "radius", "0.02"}, {0, "strength", "1"}, {1, "segments", "6"}}},
        // Values in the options' order, as ffmpeg takes them; then names.
        {"glow=0.03:2:yuv=1", {"glow"}, {{0, "radius", "0.03"}, {0, "strength", "2"}}},
        {" glow = radius = 8px : strength=0.5 , woodcut ", {"glow", "woodcut"}, {{0, "radius", "8px"}}},
        {"replacecolor=from='#ff0000':to=\\#00ff00", {"replacecolor"}, {{0, "from", "#ff0000"}, {0, "to", "#00ff00"}}},
        {"dreamy=shape='box'", {"dreamy"}, {{0, "shape", "box"}}},
        {"glow=mix=0.25", {"glow"}, {{0, "mix", "0.25"}}},
        // The last of an option given twice holds; keyframes hold their first value at 0.
        {"glow=radius=0.01:radius=0.03", {"glow"}, {{0, "radius", "0.03"}}},
        {"glow=radius='1:0.01 5:0.05'", {"glow"}, {{0, "radius", "0.01"}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text);
        const Chain chain = ParseChain(test.text);
        // An ASSERT, because the loops below index the chain by position and would run past the
        // end of a shorter one.
        ASSERT_EQ(chain.size(), test.effects.size());
        for (std::size_t i = 0; i < chain.size(); ++i) EXPECT_STREQ(chain[i].effect().name, test.effects[i]);
        for (const auto& [step, option, text] : test.values) EXPECT_EQ(chain[step].values().Text(option), text);
    }
    // Flags are read through Flag, not as text, so they are checked apart from the table. The
    // first chain also shows that a named option may follow values given by position.
    EXPECT_TRUE(ParseChain("glow=0.03:2:yuv=1")[0].values().Flag("yuv"));
    EXPECT_FALSE(ParseChain("glow=yuv=0")[0].values().Flag("yuv"));
}

TEST(Chain, RefusesWhatIsNoChainWithTheReason) {
    // Each message is looked for inside the error's text, so a row may pin the whole sentence or
    // just the part that matters to it, such as the suggested name.
    const std::pair<const char*, const char*> cases[] = {
        {"", "the chain is empty"},
        {"glow,,woodcut", "effect 2 of the chain has no name (two commas, or one at an end)"},
        {"glow,", "effect 2 of the chain has no name"},
        {"glw", "unknown effect 'glw' in the chain; did you mean glow?"},
        {"kaleidoskope=segments=6", "did you mean kaleidoscope?"},
        {"zzzzzz", "unknown effect 'zzzzzz' in the chain"},
        {"glow=radus=0.02", "glow (effect 1 of the chain): unknown option radus; did you mean radius?"},
        {"glow=strenght=1", "did you mean strength?"},
        {"glow=radius=5", "glow (effect 1 of the chain): radius=5: as a fraction of the shorter side must lie in 0..0.5"},
        {"woodcut,glow=strength=x", "glow (effect 2 of the chain): strength=x: is not a number"},
        {"glow=radius=0.02:1", "'1' has no name: after key=value, every option needs one"},
        {"glow=0.01:1:1:1:5", "'5' is one value more than the 4 options it takes"},
        {"glow=radius=0.02:", "an empty option (two colons, or one at an end)"},
        {"glow==0.02", "has no option name"},
        {"glow=radius='0.02", "a quote (') in the chain is not closed"},
        {"glow=radius=0.02\\", "the chain ends in a backslash"},
        {"[in]glow", "'[' in the chain: a chain is effects separated by commas"},
        {"glow;woodcut", "';' in the chain"},
        {"glow=mix=2", "mix=2: must lie in 0..1"},
        {"glow=enable=5-2", "enable=5-2: the range must start at 0 seconds or later and end no earlier"},
        {"glow=enable=soon", "enable=soon: give a range of seconds like 2-5 or between(t,2,5)"},
        {"glow=enable='between(x,1,2)'", "give a range of seconds"},
        {"glow=enable='between(t,1,2,3)'", "give a range of seconds"},
        {"glow=radius='0:0.01 0:0.02'", "the keyframes' times must increase"},
        {"glow=radius='0:0.01 1:8px'", "the keyframes mix pixels and fractions"},
        {"glow=radius='0:0.01 x:0.02'", "keyframes are TIME:VALUE pairs"},
        {"glow=radius='-1:0.01'", "keyframes are TIME:VALUE pairs"},
        {"glow=radius='0:0.01 2:9'", "radius=9: as a fraction of the shorter side must lie in 0..0.5"},
        {"dreamy=left='0:0.1 4:0.9'", "dreamy (effect 1 of the chain): left=0.9 must lie left of right=0.8 at 4 s"},
        {"dreamy=shape='box:ellipse'", "shape=box:ellipse: must be box, ellipse or none"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        try {
            ParseChain(text);
            // Reached when ParseChain accepts the text. An exception of another type than
            // OptionError is not caught here and fails the test through GoogleTest.
            ADD_FAILURE() << "no error";
        } catch (const OptionError& error) {
            EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
        }
    }
}

TEST(Chain, KeyframesInterpolateLinearlyAndHoldAtTheEnds) {
    // The three options have key times of their own: segments runs over 1..3 s, angle over 0..2 s
    // and source-x over 1..2 s. So at 2.25 s the last two already hold their end values while
    // segments still moves.
    const Chain chain = ParseChain("kaleidoscope=segments='1:2 3:10':angle='0:-90 2:90':source-x='1:10px 2:30px'");
    const vexlor::options::Step& step = chain[0];
    struct Case {
        double time;
        int64_t segments;
        double angle;
        double sourceX;
    };
    // Worked for 1.5 s: segments is 2 + (10 - 2) * 0.5 / 2 = 4, angle is -90 + 180 * 1.5 / 2 = 45,
    // and source-x is 10 + 20 * 0.5 = 20. The times are chosen so that segments comes out whole,
    // so no row depends on how a fraction would be rounded.
    const Case cases[] = {
        {0, 2, -90, 10}, {0.5, 2, -45, 10}, {1, 2, 0, 10}, {1.5, 4, 45, 20}, {2, 6, 90, 30}, {2.25, 7, 90, 30},
        {3, 10, 90, 30}, {100, 10, 90, 30},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.time);
        const Values values = step.At(test.time);
        EXPECT_EQ(values.Integer("segments"), test.segments);
        EXPECT_DOUBLE_EQ(values.Number("angle"), test.angle);
        EXPECT_DOUBLE_EQ(values.Number("source-x"), test.sourceX);
        // The interpolated text must keep its unit, or 20 pixels would read as the fraction 20.
        // The text needs two characters at least, as substr throws when its start lies past the
        // end.
        EXPECT_EQ(values.Text("source-x").substr(values.Text("source-x").size() - 2), "px");
    }
}

TEST(Chain, ATimeRangeKeepsTheFramesOutsideItAndTheEndsAreInside) {
    // The between forms are quoted because their commas would otherwise separate effects of the
    // chain. The last form gives the ends with a decimal point and an exponent.
    for (const char* range : {"2-5", "'between(t,2,5)'", "' between( t , 2 , 5 ) '", "2.0-5e0"}) {
        SCOPED_TRACE(range);
        const Chain chain = ParseChain(std::string("glow=enable=") + range);
        // Both ends belong to the range: 2.0 and 5.0 are inside, 1.999 and 5.001 outside. The
        // first entry spells out std::pair, which fixes the type for the braces after it.
        for (const auto& [time, inside] : {std::pair{0.0, false}, {1.999, false}, {2.0, true}, {3.5, true},
                                           {5.0, true}, {5.001, false}})
            EXPECT_EQ(chain[0].Enabled(time), inside) << time;
    }
    const Picture picture = Varied(33, 21);
    // At 1 s the effect is off and the frame must come back unchanged, alpha included. At 2 s, the
    // first moment of the range, it must equal the plain effect.
    EXPECT_EQ(Chained("glow=enable=2-5", picture, 1).pixels, picture.pixels);
    EXPECT_EQ(Chained("glow=enable=2-5", picture, 2).pixels, Single("glow", {}, picture).pixels);
}

// The mix: 0 the input exactly, 1 the effect's bytes exactly, and between, each colour byte
// (result w + input (256 - w) + 128) / 256 with w = round(mix x 256); alpha as it was.
TEST(Chain, TheMixBlendsTheResultOverTheInput) {
    const Picture picture = Varied(41, 23);
    for (const char* effect : {"glow", "kaleidoscope", "woodcut"}) {
        SCOPED_TRACE(effect);
        // No mix is set here, so the comparison with mix 1 below also shows that the default
        // leaves the effect unblended.
        const Picture full = Single(effect, {}, picture);
        EXPECT_EQ(Single(effect, {{"mix", "0"}}, picture).pixels, picture.pixels);
        EXPECT_EQ(Single(effect, {{"mix", "1"}}, picture).pixels, full.pixels);
        // The weights are round(mix * 256): 76.8 gives 77, 255.744 gives 256 and 0.256 gives 0. So
        // 0.999 must already give the effect's bytes, and 0.001 still the input's.
        for (const auto& [mix, weight] : {std::pair{"0.3", 77u}, {"0.5", 128u}, {"0.999", 256u}, {"0.001", 0u}}) {
            SCOPED_TRACE(mix);
            const Picture mixed = Single(effect, {{"mix", mix}}, picture);
            for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
                // Alpha starts from the input and the loop below touches bits 0 to 23 alone, so
                // the effect's alpha never enters the expected pixel.
                uint32_t expected = picture.pixels[i] & 0xFF000000;
                for (int shift = 0; shift < 24; shift += 8) {
                    const uint32_t in = picture.pixels[i] >> shift & 0xFF, out = full.pixels[i] >> shift & 0xFF;
                    // Adding 128 rounds to the nearest: result 10 over input 250 at weight 77
                    // gives 770 + 44750 + 128 = 45648, and 45648 / 256 = 178, where cutting would
                    // give 177. The largest sum, 255 * 256 + 128, still divides to 255, so no byte
                    // spills into its neighbour.
                    expected |= (out * weight + in * (256 - weight) + 128) / 256 << shift;
                }
                // Stops at the first wrong pixel, as one mistake in the blend would otherwise
                // report hundreds.
                ASSERT_EQ(mixed.pixels[i], expected) << "pixel " << i;
            }
        }
    }
    // The YUV path mixes the picture after its trip back to RGB, and a chain takes mix= as the tool takes --mix.
    EXPECT_EQ(Chained("glow=yuv=1:mix=0.4", picture).pixels,
              Single("glow", {{"yuv", ""}, {"mix", "0.4"}}, picture).pixels);
}

// A chain gives the frames of its effects applied one after the other, at each time.
TEST(Chain, GivesItsEffectsOneAfterTheOther) {
    const Picture picture = Varied(64, 36);
    const Picture glow = Single("glow", {{"radius", "0.02"}, {"strength", "1"}}, picture);
    EXPECT_EQ(Chained("glow=radius=0.02:strength=1,kaleidoscope=segments=6", picture).pixels,
              Single("kaleidoscope", {{"segments", "6"}}, glow).pixels);
    // The woodcut runs from 1 s to 3 s with a radius growing by 2 px a second from 1 px; the
    // glow's mix climbs from 0 to 1 over the first 2 s and then holds.
    const char* keyframed = "woodcut=radius='0:1px 4:9px':enable=1-3,glow=mix='0:0 2:1'";
    // At 0 s the woodcut's range has not begun and the glow's mix is 0, so nothing may change.
    EXPECT_EQ(Chained(keyframed, picture, 0).pixels, picture.pixels);
    // At 2 s the radius is 1 + 8 * 2 / 4 = 5 px and the mix has reached 1, hence a glow without
    // options.
    EXPECT_EQ(Chained(keyframed, picture, 2).pixels,
              Single("glow", {}, Single("woodcut", {{"radius", "5px"}}, picture)).pixels);
    // At 3.5 s the woodcut's range is over and the mix holds its last value, 1.
    EXPECT_EQ(Chained(keyframed, picture, 3.5).pixels, Single("glow", {}, picture).pixels);
    // At 1 s the range just starts, the radius is 1 + 8 * 1 / 4 = 3 px and the mix stands halfway.
    EXPECT_EQ(Chained(keyframed, picture, 1).pixels,
              Single("glow", {{"mix", "0.5"}}, Single("woodcut", {{"radius", "3px"}}, picture)).pixels);
}

// Between two effects whose methods hand their results out on the device, the frame stays there;
// an effect that mixes, converts on the host or writes only to the host takes it from the host and
// gives it back there. Each chain gives what its effects give one after the other, on a frame whose
// scratch buffers have pixels past its end.
TEST(Chain, GivesItsEffectsOneAfterTheOtherWhereverTheFrameIsBetweenThem) {
    const Picture picture = Varied(45, 29);
    // Pairs a chain with the single effects that must give the same frame. For kaleidoscope=mix=0
    // the steps leave the effect out, because a mix of 0 gives back its input.
    const struct {
        const char* chain;
        std::vector<std::pair<const char*, std::vector<std::pair<const char*, const char*>>>> steps;
    } cases[] = {
        {"glow,kaleidoscope,woodcut", {{"glow", {}}, {"kaleidoscope", {}}, {"woodcut", {}}}},
        {"glow,kaleidoscope=mix=0.5,woodcut", {{"glow", {}}, {"kaleidoscope", {{"mix", "0.5"}}}, {"woodcut", {}}}},
        {"glow,kaleidoscope=mix=0,woodcut", {{"glow", {}}, {"woodcut", {}}}},
        {"glow,woodcut=yuv=1,kaleidoscope", {{"glow", {}}, {"woodcut", {{"yuv", ""}}}, {"kaleidoscope", {}}}},
        {"kaleidoscope,pencilsketch,glow", {{"kaleidoscope", {}}, {"pencilsketch", {}}, {"glow", {}}}},
        {"gaussianblur,glow,pencilsketch2", {{"gaussianblur", {}}, {"glow", {}}, {"pencilsketch2", {}}}},
        // Methods that work on a device frame in place, or as a work buffer, and hand it back.
        {"abstract,coloredge,chinesepainting,penink", {{"abstract", {}}, {"coloredge", {}}, {"chinesepainting", {}},
                                                      {"penink", {}}}},
        {"fisheye,replacecolor,moonlight,dreamy,glow",
         {{"fisheye", {}}, {"replacecolor", {}}, {"moonlight", {}}, {"dreamy", {}}, {"glow", {}}}},
        {"radialblur,lightray,bloom,colorpainting",
         {{"radialblur", {}}, {"lightray", {}}, {"bloom", {}}, {"colorpainting", {}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chain);
        Picture expected = picture;
        // Each step's result returns to host memory before the next one starts, so the expected
        // frame does not depend on any hand-over on the device.
        for (const auto& [effect, options] : c.steps) expected = Single(effect, options, expected);
        EXPECT_EQ(Chained(c.chain, picture).pixels, expected.pixels);
    }

    // YUV frames stay YUV frames on the device.
    const std::unique_ptr<IVexlor, VexlorDeleter> vexlor(GetVexlor(0));
    const auto yuv = vexlor::options::FrameFormat::kYuv;
    const Values glow(vexlor::options::FindEffect("glow")->options);
    const Values woodcut(vexlor::options::FindEffect("woodcut")->options);
    // Here once takes the glow's frame, twice the woodcut's frame made from it, and chained the
    // frame of both effects in one call. All three need the picture's size, since the calls write
    // through bare pointers.
    std::vector<uint32_t> once(picture.pixels.size()), twice(once.size()), chained(once.size());
    vexlor::options::ApplyToFrame(*vexlor, *vexlor::options::FindEffect("glow"), glow, picture.width, picture.height,
                                  picture.pixels.data(), once.data(), yuv);
    vexlor::options::ApplyToFrame(*vexlor, *vexlor::options::FindEffect("woodcut"), woodcut, picture.width,
                                  picture.height, once.data(), twice.data(), yuv);
    vexlor::options::ApplyChain(*vexlor, ParseChain("glow,woodcut"), 0, picture.width, picture.height,
                                picture.pixels.data(), chained.data(), yuv);
    EXPECT_EQ(chained, twice);
}

TEST(Chain, TheFrameGoesToTheDeviceOnceAndComesBackOnceWhereNoEffectNeedsItOnTheHost) {
    const Picture picture = Varied(64, 36);
    // Four bytes a pixel, so 64 x 36 makes 9216 bytes.
    const uint64_t frameBytes = picture.pixels.size() * 4;
    const std::unique_ptr<IVexlor, VexlorDeleter> vexlor(GetVexlor(0));
    // With one trip the frame goes up before the first effect and down after the last. An effect
    // in the middle that needs the frame on the host splits that into three: up and down for the
    // first effect, for itself and for the last.
    for (const auto& [chain, trips] : {std::pair{"glow,kaleidoscope,woodcut", 1u},
                                       {"glow,kaleidoscope=mix=0.5,woodcut", 3u},
                                       {"glow,woodcut=yuv=1,kaleidoscope", 3u}}) {
        SCOPED_TRACE(chain);
        // Apply works in place, so each chain gets a fresh copy.
        Picture frame = picture;
        // The counters are read before and after and compared by difference, as they may hold
        // copies from earlier work. In their arrays, index 0 is towards the device and 1 towards
        // the host.
        const vexlor::device::testing::DeviceCounts before = vexlor::device::testing::Counts();
        vexlor::options::Apply(*vexlor, ParseChain(chain), frame);
        const vexlor::device::testing::DeviceCounts after = vexlor::device::testing::Counts();
        EXPECT_EQ(after.copies[0] - before.copies[0], trips) << "copies to the device";
        EXPECT_EQ(after.copiedBytes[0] - before.copiedBytes[0], trips * frameBytes) << "bytes to the device";
        EXPECT_EQ(after.copies[1] - before.copies[1], trips) << "copies to the host";
        EXPECT_EQ(after.copiedBytes[1] - before.copiedBytes[1], trips * frameBytes) << "bytes to the host";
    }
}

// A video pipeline sets the alpha aside as it reads a frame, runs the effects on their own thread
// and puts the alpha back as it writes: the parts in turn give what the whole gives.
TEST(Chain, ItsPartsInTurnGiveWhatTheWholeGives) {
    const Picture picture = Varied(45, 29);
    const std::unique_ptr<IVexlor, VexlorDeleter> vexlor(GetVexlor(0));
    using vexlor::options::FrameFormat;
    // The three rows put a mix between device effects, an effect that takes the YUV path on an RGB
    // frame, and a frame that is YUV from the start.
    for (const auto& [text, format] : {std::pair{"glow,kaleidoscope=mix=0.6,woodcut", FrameFormat::kRgb},
                                       {"woodcut=yuv=1,glow", FrameFormat::kRgb},
                                       {"glow,woodcut", FrameFormat::kYuv}}) {
        SCOPED_TRACE(text);
        const Chain chain = ParseChain(text);
        std::vector<uint32_t> whole(picture.pixels.size());
        vexlor::options::ApplyChain(*vexlor, chain, 0, picture.width, picture.height, picture.pixels.data(),
                                    whole.data(), format);
        std::vector<uint32_t> parts = picture.pixels;
        std::vector<uint8_t> alpha;
        // The order matters: the alpha must be out of the pixels before the effects run, and
        // PutAlphaBack needs the same buffer length and the same alpha bytes afterwards.
        vexlor::options::SetAlphaAside(parts.data(), parts.size(), alpha);
        for (const uint32_t pixel : parts) ASSERT_EQ(pixel >> 24, 0u) << "the effects see bytes 3 as 0";
        // The time goes in here, through RunsAt; it must be the time given to ApplyChain above, or
        // the two frames would not be comparable.
        vexlor::options::ApplyEffectsInPlace(*vexlor, vexlor::options::RunsAt(chain, 0), picture.width,
                                             picture.height, parts.data(), format);
        vexlor::options::PutAlphaBack(parts.data(), parts.size(), alpha);
        EXPECT_EQ(parts, whole);
    }
}

TEST(Options, AMisspeltNameFindsTheNearest) {
    // The words below miss a letter, have one too many, or have two neighbours swapped. An empty
    // result means no name is near enough: "gx" shares just its first letter with glow, and the
    // empty word has no nearest name either.
    const std::vector<std::string_view> names = {"glow", "gallery", "radius", "strength", "woodcut", "bloom"};
    const std::pair<const char*, const char*> cases[] = {
        {"glw", "glow"},   {"golw", "glow"},      {"gloww", "glow"},   {"radus", "radius"}, {"raidus", "radius"},
        {"strenght", "strength"}, {"wodcut", "woodcut"}, {"blom", "bloom"}, {"x", ""},       {"gx", ""},
        {"banana", ""},    {"", ""},
    };
    for (const auto& [word, nearest] : cases) EXPECT_EQ(vexlor::options::Nearest(word, names), nearest) << word;
}

}  // namespace
