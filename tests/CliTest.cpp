// The vexlor tool, run as a user runs it: every command once on a real picture, the command lines
// it must refuse, and the files it must never damage.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "effects/MethodTraits.h"

namespace {

namespace fs = std::filesystem;

// A 101 x 57 landscape whose sky fades out, with a transparent corner.
const std::string kPicture = std::string(VEXLOR_TEST_DATA) + "/landscape-alpha.png";
// A valid header that claims 32767 x 32767 pixels, followed by a few bytes of pixels.
const std::string kHugeHeader = std::string(VEXLOR_TEST_DATA) + "/claims-32767x32767.png";

// Every command of the method table, once, and those with a YUV path: a method of theirs takes
// YUV frames.
std::vector<std::string> Commands(bool withYuvPath = false) {
    // Built from the method table, so a command added there joins the tests that loop over this
    // list without a change here.
    std::vector<std::string> commands;
    // With the flag set, a command stays as soon as one of its methods takes frames other than
    // plain RGB; its other methods do not matter.
    for (const vexlor::MethodTraits& method : vexlor::kMethodTraits)
        if (!withYuvPath || method.frames != vexlor::Frames::kRgb) commands.push_back(method.command);
    // std::unique drops equal neighbours only, so the sort has to come first. Duplicates arise
    // when several methods share one command.
    std::sort(commands.begin(), commands.end());
    commands.erase(std::unique(commands.begin(), commands.end()), commands.end());
    return commands;
}

struct Outcome {
    // The exit code, 128 plus the signal's number if a signal ended the process, or -1 if it could
    // not be started.
    int status;
    std::string output;  // standard error, and standard output unless the command redirects it
};

// Runs a command line through the shell and collects what it writes to its standard output; its
// standard error is included only if the line itself redirects it there.
Outcome RunShell(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    Outcome outcome{-1, {}};
    if (pipe == nullptr) return outcome;
    char buffer[4096];
    // Reads until the pipe closes before asking for the status, so a command with much output
    // cannot block on a full pipe. The count from fread is kept, so zero bytes in the output
    // survive.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) outcome.output.append(buffer, n);
    const int status = pclose(pipe);
    // Follows the shell's own convention, so a crash reads the same whether the shell or its child
    // was hit: signal 11 gives 139. No test expects such a value, so a crash fails the status
    // check.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
}

// Runs the tool through the shell, so that `arguments` may redirect.
Outcome RunTool(const std::string& arguments, const std::string& before = "") {
    // The shell applies redirections from left to right. With 2>&1 ahead of the arguments, errors
    // go to the test's pipe first, and a later "> file" moves standard output alone. What stands
    // in `before` runs in the same shell, so a limit set there holds for the tool.
    return RunShell(before + std::string(VEXLOR_CLI_PATH) + " 2>&1 " + arguments);
}

std::string Contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened gives an empty string, not an error.
    return {std::istreambuf_iterator<char>(file), {}};
}

struct Decoded {
    // Stay 0 when the file is missing or cannot be decoded, so a test that expects a width also
    // finds out that there is no picture.
    int width = 0, height = 0;
    // Whether the file itself has an alpha channel; the pixels below have four bytes either way.
    bool alpha = false;
    std::vector<uint8_t> rgba;
};

Decoded ReadPng(const std::string& path) {
    png_image png{};
    // libpng refuses the structure without this version, and the rest must be zero, which the
    // braces see to.
    png.version = PNG_IMAGE_VERSION;
    Decoded decoded;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return decoded;
    // Must be read before the next line, which replaces the file's format by the one asked for.
    decoded.alpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    png.format = PNG_FORMAT_RGBA;
    // PNG_IMAGE_SIZE goes by the format just set, so the buffer has four bytes a pixel: 101 x 57 x
    // 4 = 23028 for the test picture.
    decoded.rgba.resize(PNG_IMAGE_SIZE(png));
    // A row stride of 0 means rows packed without gaps. When the pixels are damaged, an empty
    // Decoded is returned, not a half-filled one.
    if (!png_image_finish_read(&png, nullptr, decoded.rgba.data(), 0, nullptr)) return {};
    decoded.width = static_cast<int>(png.width), decoded.height = static_cast<int>(png.height);
    return decoded;
}

// Gives each test an empty folder of its own for outputs and inputs, and removes it afterwards.
class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process number and the test's name keep tests apart that run at the same time.
        directory_ = fs::temp_directory_path() / ("vexlor-cli-" + std::to_string(getpid()) + "-" + test->name());
        // A run that was killed may have left a folder behind under the same process number.
        fs::remove_all(directory_);
        fs::create_directories(directory_);
    }
    void TearDown() override {
        std::error_code ignored;
        // The overload with an error code does not throw, so a failed clean-up does not turn a
        // passed test into a failed one.
        fs::remove_all(directory_, ignored);
    }
    // Only composes the name; nothing is created, which lets tests check that a file does not
    // exist.
    std::string Path(const std::string& name) const { return (directory_ / name).string(); }
    // Tests that may overwrite or damage an input work on such a copy, never on the picture in the
    // test data.
    std::string Copy(const std::string& from, const std::string& name) const {
        fs::copy_file(from, Path(name), fs::copy_options::overwrite_existing);
        return Path(name);
    }
    // The files in the test's folder, hidden ones (temporary files) included.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(directory_)) names.push_back(entry.path().filename());
        // A directory is listed in no set order, so the names are sorted to be comparable with a
        // fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path directory_;
};

TEST_F(Cli, EveryCommandMakesAPictureOfTheInputsSize) {
    for (const std::string& command : Commands()) {
        const Outcome outcome = RunTool(command + " " + kPicture + " " + Path("out.png"));
        EXPECT_EQ(outcome.status, 0) << command << ": " << outcome.output;
        const Decoded out = ReadPng(Path("out.png"));
        EXPECT_EQ(out.width, 101) << command;
        EXPECT_EQ(out.height, 57) << command;
        // The next command writes to the same name. Left in place, the file would make the tool
        // refuse, as it replaces an output only when told to.
        fs::remove(Path("out.png"));
    }
}

TEST_F(Cli, EveryCommandWithItsYuvPathAndOtherFlags) {
    // Chosen for the ends of ranges, such as a strength of 0, one tap or a centre on the edge, and
    // for the ways to write a value: in pixels, as a fraction, after a blank or after an equals
    // sign.
    std::vector<std::string> runs = {
        "abstract --yuv --relief -2", "bloom --streaks 1 --taps 1 --length 0", "bloom --streaks 6 --angle 30",
        "chinesepainting --yuv --radius 2px", "coloredge --yuv", "colorpainting --yuv --level 30",
        "dreamy --yuv --shape box --inverse", "fisheye --inverse --curvature -0.5 --center-x 10px",
        "gaussianblur --radius 5px", "gaussianblur --sigma 0.7px --radius 0", "glow --yuv --strength 0",
        "glow --yuv --radius 2px", "glow --radius 3px --strength 0.8", "kaleidoscope --yuv --source-x 0",
        "lightray --yuv --center-x 0.1 --center-y=0.9", "moonlight --yuv --shape none", "pencilsketch --gray --seed 7",
        "penink --yuv --black-level 1.99", "radialblur --center-x 0 --center-y 1 --strength 0.5",
        "replacecolor --yuv --from '#808080' --to 2040c0 --tolerance 90", "woodcut --yuv --radius 1px",
    };
    // Adds the plain --yuv run of each command that has such a path, so a new one is covered even
    // if the list above does not name it.
    for (const std::string& command : Commands(true)) runs.push_back(command + " --yuv");
    for (const std::string& run : runs) {
        const Outcome outcome = RunTool(run + " " + kPicture + " " + Path("out.png"));
        EXPECT_EQ(outcome.status, 0) << run << ": " << outcome.output;
        EXPECT_EQ(ReadPng(Path("out.png")).width, 101) << run;
        fs::remove(Path("out.png"));
    }
}

TEST_F(Cli, WithOnePathTheSampleGoesToANewFile) {
    // A single path is the output, and the tool's own sample picture is the input. It is 640
    // pixels wide and opaque, which tells it from the test picture.
    const Outcome outcome = RunTool("lightray " + Path("rays.png"));
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    const Decoded out = ReadPng(Path("rays.png"));
    EXPECT_EQ(out.width, 640);
    EXPECT_FALSE(out.alpha);
    // Here the sample is asked for by name; -y is needed because the first run has already made
    // the file.
    EXPECT_EQ(RunTool("lightray --sample -y " + Path("rays.png")).status, 0);
}

TEST_F(Cli, TheLayersOfPencilSketch2AreWrittenBesideTheResult) {
    // The argument of --layers is the start of a path, to which the tool adds -bright.png,
    // -gray.png and -edge.png.
    const Outcome outcome = RunTool("pencilsketch2 --layers " + Path("layer") + " " + kPicture + " " + Path("out.png"));
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    for (const char* layer : {"layer-bright.png", "layer-gray.png", "layer-edge.png"})
        EXPECT_EQ(ReadPng(Path(layer)).width, 101) << layer;
}

TEST_F(Cli, TheGalleryHasEveryCommandAndItsCommandLine) {
    const Outcome outcome = RunTool("gallery " + kPicture + " " + Path("gallery"));
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    const std::string index = Contents(Path("gallery/index.html"));
    EXPECT_EQ(ReadPng(Path("gallery/original.png")).width, 101);
    for (const std::string& command : Commands()) {
        EXPECT_EQ(ReadPng(Path("gallery/") + command + ".png").width, 101) << command;
        // The line in the index names the output without its folder, though the picture's own path
        // is written in full.
        const std::string line = "vexlor " + command + " " + kPicture + " " + command + ".png";
        EXPECT_NE(index.find(line), std::string::npos) << line;
    }
}

TEST_F(Cli, HelpGivesEveryOptionsRangeAndDefault) {
    const Outcome overview = RunTool("--help");
    EXPECT_EQ(overview.status, 0);
    // The loop takes the names from the method table, so a command that is missing from the help
    // text fails here.
    for (const std::string& command : Commands())
        EXPECT_NE(overview.output.find(command), std::string::npos) << command;
    EXPECT_NE(overview.output.find("exit codes"), std::string::npos);
    const Outcome glow = RunTool("glow --help");
    EXPECT_EQ(glow.status, 0);
    EXPECT_NE(glow.output.find("--radius SIZE"), std::string::npos) << glow.output;
    EXPECT_NE(glow.output.find("0..127 px"), std::string::npos) << glow.output;
    EXPECT_NE(glow.output.find("default 0.022"), std::string::npos) << glow.output;
    EXPECT_NE(glow.output.find("--mix M"), std::string::npos) << glow.output;
    EXPECT_NE(glow.output.find("--enable RANGE"), std::string::npos) << glow.output;
    EXPECT_NE(overview.output.find("vexlor -vf CHAIN"), std::string::npos) << overview.output;
    const Outcome version = RunTool("--version");
    EXPECT_EQ(version.status, 0);
    // rfind with position 0 can match only at the very start, which makes it a test for a prefix.
    EXPECT_EQ(version.output.rfind("vexlor ", 0), 0u) << version.output;
}

// Each bad command line fails with its exit code and one line that says why, and leaves every file
// as it was: the input untouched, no output made.
TEST_F(Cli, BadCommandLinesSayWhatIsWrong) {
    // A copy, because some lines name it as the output too; its bytes are compared after each
    // case.
    const std::string card = Copy(kPicture, "card.png");
    const std::string before = Contents(card);
    std::ofstream(Path("notpng.png")) << "this is not a picture";
    // Half of a real picture: the start is valid PNG, so the tool gets past the signature and has
    // to notice the missing rest.
    std::ofstream(Path("cut.png"), std::ios::binary) << before.substr(0, before.size() / 2);
    // A folder whose name ends like a picture's. It serves as a wrong output, and in
    // "folder.png/../card.png" as a second way to spell the path of card.png.
    fs::create_directories(Path("folder.png"));
    std::ofstream(Path("clip.mp4")) << "a video, as far as its name says";
    const std::string out = Path("out.png");

    struct Case {
        std::string arguments;
        // 2 stands for a command line that is wrong in itself, 1 for a run that fails on a file or
        // on the picture's size. A radius of 1000px is the second kind: it can be judged only
        // against a known shorter side.
        int status;
        std::string message;
    };
    // Many rows give no input and so mean the sample picture, whose shorter side of 360 px shows
    // in the messages about size. The arguments go through the shell, which is why chains with
    // quotes, blanks or semicolons are quoted once more.
    const Case cases[] = {
        {"", 2, "usage: vexlor"},
        {"nosuchcommand " + out, 2, "unknown command 'nosuchcommand'"},
        {"glow --bogus " + card + " " + out, 2, "unknown option --bogus"},
        {"glw " + out, 2, "unknown command 'glw'; did you mean glow?"},
        {"galery " + Path("dir"), 2, "unknown command 'galery'; did you mean gallery?"},
        {"glow --radus 3 " + card + " " + out, 2, "unknown option --radus for glow; did you mean --radius?"},
        {"glow --overwirte " + card + " " + out, 2, "did you mean --overwrite?"},
        {"glow --mixx 0.5 " + card + " " + out, 2, "did you mean --mix?"},
        {"glow --mix 2 " + out, 2, "--mix 2: must lie in 0..1"},
        {"glow --enable 5-2 " + out, 2, "--enable 5-2: the range must start at 0 seconds or later and end no earlier"},
        {"glow --enable soon " + out, 2, "--enable soon: give a range of seconds like 2-5 or between(t,2,5)"},
        {"glow --radius '0:0.01 0:0.02' " + out, 2, "--radius 0:0.01 0:0.02: the keyframes' times must increase"},
        {"glow --radius '0:0.01 1:9' " + out, 2, "--radius 9: as a fraction of the shorter side must lie in 0..0.5"},
        {"dreamy --left '0:0.1 3:0.9' " + out, 2, "--left 0.9 must lie left of --right 0.8 at 3 s"},
        {"glow -o " + Path("dir") + " " + Path("clip.mp4"), 2,
         "clip.mp4 is not a PNG picture: -o DIR takes pictures; a video takes one INPUT and its OUTPUT file"},
        {"-vf", 2, "-vf needs a chain of effects"},
        {"-y " + card + " " + out, 2, "give a command, or a chain of effects with -vf"},
        {"-vf glw=radius=0.02 " + card + " " + out, 2, "-vf: unknown effect 'glw' in the chain; did you mean glow?"},
        {"-vf glow=radus=0.02 " + card + " " + out, 2,
         "-vf: glow (effect 1 of the chain): unknown option radus; did you mean radius?"},
        {"-vf glow,,woodcut " + card + " " + out, 2, "-vf: effect 2 of the chain has no name (two commas"},
        {"-vf \"glow=radius='0.02\" " + card + " " + out, 2, "a quote (') in the chain is not closed"},
        {"-vf 'glow;woodcut' " + card + " " + out, 2, "';' in the chain: a chain is effects separated by commas"},
        {"-vf woodcut,glow=strength=9+ " + card + " " + out, 2,
         "-vf: glow (effect 2 of the chain): strength=9+: is not a number"},
        {"-vf glow=mix=0.5:enable=1-x " + card + " " + out, 2, "enable=1-x: give a range of seconds"},
        {"-vf glow --radius 0.02 " + card + " " + out, 2,
         "unknown option --radius: an effect's options go inside the chain, like -vf glow=radius=0.02"},
        {"-vf glow -vf woodcut " + card + " " + out, 2, "-vf is given twice"},
        {"-vf ' ' " + card + " " + out, 2, "-vf: the chain is empty"},
        {"-vf 'glow=radius=0.02\\' " + card + " " + out, 2, "-vf: the chain ends in a backslash"},
        {"-vf glow==1 " + card + " " + out, 2, "-vf: glow (effect 1 of the chain): '=1' has no option name"},
        {"-vf glow=0.02: " + card + " " + out, 2, "an empty option (two colons, or one at an end)"},
        {"-vf glow=strength=1:0.02 " + card + " " + out, 2, "'0.02' has no name: after key=value, every option needs"},
        {"-vf glow=0.02:1:0:1:2 " + card + " " + out, 2, "'2' is one value more than the 4 options it takes"},
        {"glow --radius '0:0.01 1:8px' " + out, 2, "--radius 0:0.01 1:8px: the keyframes mix pixels and fractions"},
        {"glow --strength '0:1 soon:2' " + out, 2, "--strength 0:1 soon:2: keyframes are TIME:VALUE pairs"},
        {"glow -vf woodcut " + card + " " + out, 2, "-vf gives a whole chain in place of the command"},
        {"glow --radius", 2, "--radius needs a value"},
        {"glow --strength many " + card + " " + out, 2, "is not a number"},
        {"glow --radius 5 " + card, 2, "must lie in 0..0.5"},
        {"glow " + card, 2, "exists, and a single path is the OUTPUT"},
        {"glow " + card + " " + Path("b.png") + " " + Path("c.png"), 2, "3 paths"},
        {"glow " + card + " " + Path("out.jpg"), 2, "writes PNG pictures only"},
        {"glow " + card + " " + card, 2, "is also an input"},
        {"glow " + card + " " + Path("folder.png"), 2, "is a folder"},
        {"glow -y -n " + card + " " + out, 2, "contradict"},
        {"glow -", 2, "'-' alone could be either"},
        {"glow --layers x " + card + " " + out, 2, "unknown option --layers"},
        {"glow -o " + Path("dir") + " -", 2, "standard input (-) has no name"},
        {"glow -o " + Path("dir") + " " + card + " " + Path("folder.png/../card.png"), 2, "named twice"},
        {"gaussianblur --sigma 1e9 " + out, 2, "--sigma 1e9: as a fraction of the shorter side must lie in 0..1"},
        {"gaussianblur --sigma 1e9px " + out, 2, "must lie in 0.1..333 px"},
        {"pencilsketch2 --degree 21474837 " + out, 2, "must lie in 0..11705"},
        {"pencilsketch --seed 4294967296 " + out, 2, "must lie in 0..4294967295"},
        {"glow --strength -1 " + out, 2, "--strength -1: must lie in 0..10"},
        {"woodcut --radius 1000 " + out, 2, "must lie in 0..0.5"},
        {"kaleidoscope --angle 1e300 " + out, 2, "must lie in -360..360"},
        {"kaleidoscope --segments 1e3 " + out, 2, "is not a whole number"},
        {"dreamy --left 0.9 " + out, 2, "--left 0.9 must lie left of --right 0.8"},
        {"moonlight --top 0.5 --bottom 0.5 " + out, 2, "must lie above --bottom"},
        {"fisheye --curvature 0 " + out, 2, "must not be 0"},
        {"replacecolor --from 12345 " + out, 2, "is not a colour"},
        {"dreamy --shape star " + out, 2, "must be box, ellipse or none"},
        {"woodcut --radius 1000px " + out, 1, "more than 0.5 of this picture's shorter side of 360 px"},
        {"lightray --center-x 700px " + out, 1, "lies outside the picture"},
        {"glow " + Path("missing.png") + " " + out, 1, "missing.png: cannot read it: No such file or directory"},
        {"glow " + Path("notpng.png") + " " + out, 1, "not a PNG picture"},
        {"glow " + Path("cut.png") + " " + out, 1, "damaged or cut short"},
        {"glow " + kHugeHeader + " " + out, 1, "32767 x 32767 pixels (1073676289), more than --max-pixels"},
        {"glow --max-pixels 5000 " + card + " " + out, 1, "more than --max-pixels 5000"},
        {"glow " + card + " /dev/full", 1, "cannot write /dev/full: No space left on device"},
    };
    for (const Case& bad : cases) {
        // With /dev/null as standard input the tool can neither wait for an answer nor read a
        // picture by mistake.
        const Outcome outcome = RunTool(bad.arguments + " < /dev/null");
        EXPECT_EQ(outcome.status, bad.status) << bad.arguments << ": " << outcome.output;
        EXPECT_NE(outcome.output.find(bad.message), std::string::npos) << bad.arguments << ": " << outcome.output;
        // Calling the tool with no arguments prints the usage, which is longer than one line, so
        // that row is left out here.
        if (bad.status == 2 && !bad.arguments.empty()) {
            EXPECT_EQ(outcome.output.rfind("vexlor: ", 0), 0u) << outcome.output;
            // The first line break is also the last character, so the message is exactly one line.
            EXPECT_EQ(outcome.output.find('\n'), outcome.output.size() - 1) << bad.arguments << ": " << outcome.output;
        }
        EXPECT_EQ(Contents(card), before) << bad.arguments;
        // Also needed by the rows that follow: an output left by one case would change the reason
        // for which the next is refused.
        EXPECT_FALSE(fs::exists(out)) << bad.arguments;
        // Refused runs with -o, and the misspelt gallery, must not leave an empty folder behind.
        EXPECT_FALSE(fs::exists(Path("dir"))) << bad.arguments;
    }
}

// Each chain, time range, keyframe and mix gives the frame that single-effect runs give, one on the
// result of the other (none: the input's pixels).
TEST_F(Cli, ChainsRangesKeyframesAndTheMixGiveTheFramesOfSingleEffects) {
    struct Case {
        std::string arguments;
        // Run in order, each on the output of the one before. An empty list means that the pixels
        // must be the input's.
        std::vector<std::string> singles;
    };
    // Inside the shell's double quotes a backslash before # is kept, so the tool itself receives
    // \# and has to resolve it. In 'glow=mix=0.5:mix=0,woodcut=enable=0.001-1' the later mix wins
    // and the woodcut starts just after time 0, so neither effect shows.
    const Case cases[] = {
        {"-vf 'glow=radius=0.02:strength=1,kaleidoscope=segments=6'",
         {"glow --radius 0.02 --strength 1", "kaleidoscope --segments 6"}},
        {"-vf glow=0.02:1", {"glow --radius 0.02 --strength 1"}},
        {"-y -vf woodcut,woodcut=radius=2px", {"woodcut", "woodcut --radius 2px"}},
        {"-vf \"replacecolor=from='#ff0000':to=\\#00ff00:tolerance=90 , fisheye\"",
         {"replacecolor --from ff0000 --to 00ff00 --tolerance 90", "fisheye"}},
        {"-vf glow=yuv=1:strength=2", {"glow --yuv --strength 2"}},
        // A picture is at time 0: keyframes give their first value, ranges hold it or not.
        {"-vf \"woodcut=radius='0:3px 5:9px',glow=enable='between(t,0,1)'\"", {"woodcut --radius 3px", "glow"}},
        {"woodcut --radius '1:4px 5:9px'", {"woodcut --radius 4px"}},
        {"-vf glow=enable=2-5", {}},
        {"glow --enable 2-5", {}},
        {"glow --enable 0-5", {"glow"}},
        {"-vf 'glow=mix=0.5:mix=0,woodcut=enable=0.001-1'", {}},
        {"glow --mix 0 --strength 3", {}},
        {"glow --mix 1 --strength 2", {"glow --strength 2"}},
        {"pencilsketch2 --mix=1", {"pencilsketch2"}},
    };
    const Decoded input = ReadPng(kPicture);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.arguments);
        const Outcome outcome = RunTool(test.arguments + " " + kPicture + " " + Path("chain.png"));
        ASSERT_EQ(outcome.status, 0) << outcome.output;
        // Starts at the input, so with no single effects the chain is compared with the picture
        // itself.
        std::string from = kPicture;
        for (std::size_t i = 0; i < test.singles.size(); ++i) {
            const std::string to = Path("single" + std::to_string(i) + ".png");
            // -y, because the files of the previous case are still there under the same names.
            ASSERT_EQ(RunTool(test.singles[i] + " -y " + from + " " + to).status, 0) << test.singles[i];
            from = to;
        }
        const Decoded chained = ReadPng(Path("chain.png")), expected = ReadPng(from);
        // Compares decoded pixels, not file bytes, so the way the picture was packed does not
        // matter.
        EXPECT_EQ(chained.rgba, expected.rgba);
        // Holds even when no effect ran: the result has an alpha channel exactly when the input
        // has one.
        EXPECT_EQ(chained.alpha, input.alpha);
        // Most of the chain runs are made without -y and would refuse an existing chain.png.
        fs::remove(Path("chain.png"));
    }
}

// A mix between the ends blends each colour byte: (result w + input (256 - w) + 128) / 256, w =
// round(mix x 256); alpha is the input's.
TEST_F(Cli, AMixBlendsTheEffectOverTheInput) {
    ASSERT_EQ(RunTool("kaleidoscope " + kPicture + " " + Path("full.png")).status, 0);
    ASSERT_EQ(RunTool("kaleidoscope --mix 0.3 " + kPicture + " " + Path("mixed.png")).status, 0);
    const Decoded input = ReadPng(kPicture), full = ReadPng(Path("full.png")), mixed = ReadPng(Path("mixed.png"));
    // The loop runs over the input's bytes and indexes the mixed picture with them, so a size that
    // differs has to stop the test first.
    ASSERT_EQ(mixed.rgba.size(), input.rgba.size());
    for (std::size_t i = 0; i < input.rgba.size(); ++i) {
        const unsigned weight = 77;  // 0.3 x 256 = 76.8
        // The bytes lie in the order red, green, blue, alpha, so every fourth one is alpha and is
        // taken from the input unblended.
        const unsigned expected =
            i % 4 == 3 ? input.rgba[i] : (full.rgba[i] * weight + input.rgba[i] * (256 - weight) + 128) / 256;
        ASSERT_EQ(mixed.rgba[i], expected) << "byte " << i;
    }
}

TEST_F(Cli, AChainGoesOverSeveralPicturesIntoAFolder) {
    // Two inputs with equal contents but different names, so both results can be compared with one
    // expected file.
    const std::string a = Copy(kPicture, "a.png"), b = Copy(kPicture, "b.png");
    const Outcome outcome = RunTool("-vf glow,woodcut -o " + Path("out") + " " + a + " " + b);
    ASSERT_EQ(outcome.status, 0) << outcome.output;
    ASSERT_EQ(RunTool("glow " + a + " " + Path("glow.png")).status, 0);
    // PNG loses nothing, so going through glow.png in between must not change a pixel.
    ASSERT_EQ(RunTool("woodcut " + Path("glow.png") + " " + Path("both.png")).status, 0);
    // Compares whole files: neither the folder nor the other input may influence how a result is
    // written.
    EXPECT_EQ(Contents(Path("out/a.png")), Contents(Path("both.png")));
    EXPECT_EQ(Contents(Path("out/b.png")), Contents(Path("both.png")));
}

TEST_F(Cli, AnExistingOutputIsReplacedOnlyWithOverwrite) {
    const std::string out = Copy(kPicture, "out.png");
    const std::string before = Contents(out);
    // An unusual mode, set so that the check below can tell a mode that was kept from one a new
    // file would get.
    chmod(out.c_str(), 0640);
    // Without a flag there is nobody to ask, as standard input is /dev/null, so the tool must
    // refuse just as it does with -n. The status is 1, since the command line itself is right.
    for (const char* refusal : {"", "-n "}) {
        const Outcome outcome = RunTool(std::string("glow ") + refusal + "--sample " + out + " < /dev/null");
        EXPECT_EQ(outcome.status, 1) << refusal << outcome.output;
        EXPECT_NE(outcome.output.find("exists"), std::string::npos) << outcome.output;
        EXPECT_EQ(Contents(out), before);
    }
    const Outcome replaced = RunTool("glow -y --sample " + out);
    EXPECT_EQ(replaced.status, 0) << replaced.output;
    // The width shows that the picture really was replaced: the old one was 101 wide, the sample
    // is 640.
    EXPECT_EQ(ReadPng(out).width, 640);
    struct stat status {};
    stat(out.c_str(), &status);
    EXPECT_EQ(status.st_mode & 0777, 0640u) << "the replaced file keeps its mode";
    // Nothing else may be in the folder, which would show a temporary file left over from the
    // replacement.
    EXPECT_EQ(Files(), std::vector<std::string>{"out.png"});
}

// A write that fails part-way leaves the file it was to replace as it was, and no temporary file.
TEST_F(Cli, AFailedWriteLeavesTheOldFile) {
    const std::string out = Copy(kPicture, "out.png");
    const std::string before = Contents(out);
    // A file-size limit of 1 KiB: the new picture does not fit.
    const Outcome limited = RunTool("glow -y --sample " + out, "ulimit -f 1; ");
    // Writing past the limit raises SIGXFSZ, which by default kills the process. A status of 1
    // with a message means that the tool survived the signal and reported the error itself.
    EXPECT_EQ(limited.status, 1) << limited.output;
    EXPECT_NE(limited.output.find("cannot write " + out + ": File too large"), std::string::npos) << limited.output;
    EXPECT_EQ(Contents(out), before);
    EXPECT_EQ(Files(), std::vector<std::string>{"out.png"});
}

TEST_F(Cli, AWriteIntoAFullFileSystemLeavesTheOldFile) {
    // A 16 KiB tmpfs in a mount namespace of the test's own: the old output fits, the sample's does not.
    const std::string small = Path("small"), out = Path("small/out.png");
    // Made outside the namespace, to serve as the mount point.
    fs::create_directories(small);
    // The exit codes tell the steps apart: 77 when the file system cannot be mounted, 10 when the
    // tool succeeds although there is no room, 11 when the old file has changed. The listing has
    // to be made inside the script, as the mount is gone once it ends.
    std::ofstream(Path("full.sh")) << "mount -t tmpfs -o size=16k tmpfs " << small << " || exit 77\n"
                                   << "cp " << kPicture << " " << out << "\n"
                                   << VEXLOR_CLI_PATH << " glow -y --sample " << out << " && exit 10\n"
                                   << "cmp " << kPicture << " " << out << " || exit 11\n"
                                   << "ls -A " << small << "\n";
    // -m gives the script a mount namespace of its own, and -r makes it root there, so it can
    // mount without special rights.
    const Outcome outcome = RunShell("unshare -rm sh " + Path("full.sh") + " 2>&1");
    // Systems that forbid such namespaces make unshare itself complain, and some allow it but not
    // the mount. Neither says anything about the tool, so the test is skipped.
    if (outcome.status == 77 || outcome.output.rfind("unshare:", 0) == 0)
        GTEST_SKIP() << "no small tmpfs here: " << outcome.output;
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_NE(outcome.output.find("cannot write " + out + ": No space left on device"), std::string::npos)
        << outcome.output;
    // The first line is the tool's message and the rest is the listing. ls -A shows hidden names
    // too, so a temporary file would appear.
    EXPECT_EQ(outcome.output.substr(outcome.output.find('\n') + 1), "out.png\n") << "only the old file is left";
}

TEST_F(Cli, AlphaIsCarriedThroughAndAnOpaquePictureStaysOpaque) {
    const Decoded input = ReadPng(kPicture);
    // Without alpha in the input the loop below would prove nothing.
    ASSERT_TRUE(input.alpha);
    for (const char* command : {"glow", "fisheye", "pencilsketch2"}) {
        const Outcome outcome = RunTool(std::string(command) + " " + kPicture + " " + Path("out.png"));
        ASSERT_EQ(outcome.status, 0) << outcome.output;
        const Decoded out = ReadPng(Path("out.png"));
        ASSERT_TRUE(out.alpha) << command;
        ASSERT_EQ(out.rgba.size(), input.rgba.size());
        // Starts at byte 3 and goes in steps of 4, so it compares alpha bytes alone; the colours
        // are expected to differ.
        for (std::size_t i = 3; i < out.rgba.size(); i += 4) ASSERT_EQ(out.rgba[i], input.rgba[i]) << command << i;
        fs::remove(Path("out.png"));
    }
    // The sample picture has no alpha, so opaque.png serves as an opaque input for the next run.
    ASSERT_EQ(RunTool("glow " + Path("opaque.png")).status, 0);
    ASSERT_EQ(RunTool("woodcut " + Path("opaque.png") + " " + Path("out.png")).status, 0);
    EXPECT_FALSE(ReadPng(Path("out.png")).alpha);
}

TEST_F(Cli, StandardInputAndOutputGiveTheSameBytesAsFiles) {
    ASSERT_EQ(RunTool("kaleidoscope " + kPicture + " " + Path("file.png")).status, 0);
    // Here standard output is the picture and goes to the file, so `piped.output` holds nothing
    // but messages.
    const Outcome piped = RunTool("kaleidoscope - - < " + kPicture + " > " + Path("piped.png"));
    EXPECT_EQ(piped.status, 0) << piped.output;
    EXPECT_EQ(Contents(Path("piped.png")), Contents(Path("file.png")));
    // The shell connects the pipeline before it applies 2>&1, so what glow writes to standard
    // error lands in woodcut's input, not in `chained.output`. The status is that of woodcut, the
    // last command.
    const Outcome chained = RunTool("glow - - < " + Path("piped.png") + " | " + VEXLOR_CLI_PATH + " woodcut - " +
                                    Path("chained.png"));
    EXPECT_EQ(chained.status, 0) << chained.output;
    EXPECT_EQ(ReadPng(Path("chained.png")).width, 101);
}

TEST_F(Cli, SeveralInputsGoIntoAFolderAsTheyWouldOneByOne) {
    const std::string a = Copy(kPicture, "a.png"), b = Copy(kPicture, "b.png");
    // The third input is the sample, so that the pictures worked on in parallel differ in size.
    ASSERT_EQ(RunTool("lightray " + Path("c.png")).status, 0);
    const Outcome outcome = RunTool("bloom -j 3 -o " + Path("out") + " " + a + " " + b + " " + Path("c.png"));
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    ASSERT_EQ(RunTool("bloom " + a + " " + Path("single.png")).status, 0);
    // Matching a run on one picture byte for byte shows that the parallel jobs do not disturb each
    // other's results.
    EXPECT_EQ(Contents(Path("out/a.png")), Contents(Path("single.png")));
    EXPECT_EQ(Contents(Path("out/b.png")), Contents(Path("single.png")));
    EXPECT_EQ(ReadPng(Path("out/c.png")).width, 640);
    // One bad input among them is reported, and the others are still made.
    std::ofstream(Path("bad.png")) << "not a picture";
    // -y lets a.png replace its earlier result, so the bad picture is the one reason left for a
    // status of 1.
    const Outcome mixed = RunTool("bloom -y -o " + Path("out") + " " + a + " " + Path("bad.png"));
    EXPECT_EQ(mixed.status, 1);
    EXPECT_NE(mixed.output.find("bad.png: not a PNG picture"), std::string::npos) << mixed.output;
    // A failed input must leave no output under its name.
    EXPECT_FALSE(fs::exists(Path("out/bad.png")));
}

TEST_F(Cli, AFractionPastTheEffectsLimitIsCutWithANote) {
    // 0.5 is within the option's range, so the command line is valid, but on the sample it comes
    // to 0.5 * 360 = 180 px. The tool then takes 127 px and says so, and the run still succeeds.
    const Outcome outcome = RunTool("glow --radius 0.5 " + Path("out.png"));
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_NE(outcome.output.find("note: --radius 0.5 of 360 px is 180 px, more than the 127 px the effect takes"),
              std::string::npos)
        << outcome.output;
}

}  // namespace
