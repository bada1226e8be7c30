// vexlor: applies one of the library's effects to PNG pictures, or to a built-in sample picture.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cli/Errors.h"
#include "cli/Files.h"
#include "cli/Gallery.h"
#include "cli/Png.h"
#include "cli/Progress.h"
#include "cli/Tool.h"
#include "cli/video/Video.h"
#include "options/Chain.h"
#include "options/Effect.h"

namespace vexlor::cli {
namespace {

namespace fs = std::filesystem;
using options::Effect;
using options::Option;
using options::Values;

// The options of every command.
const std::vector<Option>& ToolOptions() {
    // Values is built from this table, and ParseWords looks names up in it, so the strings passed
    // to Flag, Text, Integer and the like further down must match these names. An option meant
    // just for videos has to be listed in kVideoOptions too. Without that entry RunChain would
    // accept it for a picture, and the help would print it among the general options. A null
    // default marks an option that has no value until the user gives one.
    static const std::vector<Option> tool = {
        options::Flag("overwrite", "replace outputs that exist"),
        options::Flag("no-overwrite", "never replace an output that exists: stop with an error"),
        options::Text("output-dir", "DIR", "write each INPUT as DIR/<its name>; several INPUTs are processed in parallel"),
        options::Integer("jobs", nullptr, 1, 256, "pictures processed at once (default: one per core)"),
        options::Integer("max-pixels", "100000000", 1, options::LibraryMaxPixels(),
                         "refuse a picture of more pixels, before decoding it"),
        options::Flag("sample", "work on a built-in 640 x 360 picture instead of an INPUT"),
        options::Text("layers", "PREFIX", "also write the effect's layers as PREFIX-<layer>.png"),
        options::Integer("compression", "1", 0, 9, "PNG compression: 1 is fast, 9 makes the smallest files, 0 none"),
        options::Flag("quiet", "draw no progress line"),
        options::Flag("verbose", "report how long reading, the effect and writing took"),
        // Videos.
        options::Text("codec", "NAME",
                      "video encoder, like libx264, libx265, libvpx-vp9 or ffv1 (default: the output format's own)"),
        options::Integer("crf", nullptr, 0, 63, "the encoder's constant quality: lower is better (libx264: 0..51)"),
        options::Text("bitrate", "RATE", "the encoder's target bit rate, like 8M"),
        options::Text("preset", "NAME", "the encoder's speed preset, like veryfast or slow"),
        options::Integer("frames", nullptr, 1, 1000000000, "work on at most N frames"),
        options::Number("start", "SECONDS", nullptr, 0, 1e9, "start at this time of the video"),
        options::Number("duration", "SECONDS", nullptr, 0.001, 1e9, "work on this many seconds of the video"),
        options::Text("size", "WxH", "standard input (-) carries raw frames of this size"),
        options::Choice("pix-fmt", "bgra", {"bgra", "rgba"}, "byte order of raw frames on standard input and output"),
        options::Number("rate", "FPS", "25", 0.001, 1000,
                        "frame rate of raw frames on standard input, and of an INPUT of numbered pictures"),
        options::Text("map", "0:SPEC",
                      "keep the streams of the INPUT that SPEC names, as ffmpeg's -map: 0:a, 0:a:1, 0:s, 0:3; -0:SPEC "
                      "leaves them out; may be given again (default: every stream the OUTPUT can hold)"),
        options::Flag("no-audio", "leave out the audio"),
        options::Flag("no-subtitles", "leave out the subtitles"),
        options::Flag("no-data", "leave out the data streams"),
        options::Text("audio-codec", "NAME", "the encoder for audio the OUTPUT format cannot hold, which is encoded "
                      "again (default: the format's own; other audio is copied as it is)"),
        options::Text("part", "K/N", "work on part K of N, split at key frames; 'vexlor join' puts the parts together"),
    };
    return tool;
}

// The options that only videos take.
constexpr std::string_view kVideoOptions[] = {"codec",    "crf",          "bitrate", "preset",      "frames",
                                              "start",    "duration",     "size",    "pix-fmt",     "rate",
                                              "map",      "no-audio",     "no-subtitles", "no-data", "audio-codec",
                                              "part"};

// Used twice: to sort the help into its two groups, and by RunChain to refuse these options when
// the job is not a video. The comparison is by content, as both sides are string views.
bool IsVideoOption(std::string_view name) {
    return std::find(std::begin(kVideoOptions), std::end(kVideoOptions), name) != std::end(kVideoOptions);
}

// The short forms of the options of every command.
constexpr std::pair<const char*, const char*> kShortOptions[] = {
    {"-y", "overwrite"}, {"-n", "no-overwrite"}, {"-o", "output-dir"}, {"-j", "jobs"},
    {"-map", "map"},     {"-an", "no-audio"},    {"-sn", "no-subtitles"}, {"-dn", "no-data"}};

// The word that gives a chain of effects in place of a command, as ffmpeg's.
constexpr std::string_view kChainWord = "-vf";

// The result points into `options`, so it is good for as long as that vector lives and is not
// changed. ToolOptions() returns a static vector, which makes pointers into it valid for the whole
// run.
const Option* FindOption(const std::vector<Option>& options, const std::string& name) {
    for (const Option& option : options)
        if (name == option.name) return &option;
    // Null is an ordinary answer here: ParseWords tries the tool's table, the effect's and the
    // step's in turn and reports an error when all three give null.
    return nullptr;
}

// Prints `help` from column `indent`, wrapped to 100 columns.
void PrintWrapped(const std::string& left, const std::string& help, std::size_t indent = 28) {
    // `line` is the output line being built. It starts with the left column, or with plain
    // indentation for a paragraph that has no left column.
    std::string line = left.empty() ? std::string(indent, ' ') : "  " + left;
    // The `+ 1` keeps at least one space between the columns when `left` reaches or passes the
    // indent. For example, "  -n, --no-overwrite" is 20 characters and is padded to 28, while a
    // left part of 30 characters pushes its help to column 31.
    line.resize(std::max(line.size() + 1, indent), ' ');
    // Without a left part the line was already `indent` wide, and the separating space above made
    // it one too wide (28 became 29), so it is cut back.
    if (left.empty()) line.resize(indent);
    std::size_t start = 0;
    while (start < help.size()) {
        std::size_t length = help.size() - start;
        // With 28 columns used, 72 remain. The search for a space goes backwards from start + 72,
        // so a space exactly there gives 72 characters of text and a line of exactly 100.
        if (line.size() + length > 100) {
            const std::size_t space = help.rfind(' ', start + (100 - line.size()));
            // If there is no space after `start` within reach, the whole rest goes on one line
            // instead of splitting a word. A space must lie beyond `start` to count, which keeps
            // `length` above zero and the loop moving forward.
            length = space == std::string::npos || space <= start ? length : space - start;
        }
        line += help.substr(start, length);
        std::printf("%s\n", line.c_str());
        start += length;
        while (start < help.size() && help[start] == ' ') ++start;
        // Continuation lines start at the indent, under the help text and not under the option's
        // name.
        line.assign(indent, ' ');
    }
}

// Builds the left column from the short form, if kShortOptions has one, then the long name and the
// value's name, as in "-o, --output-dir DIR". The tool's options, an effect's own and the step
// options all go through here, so the three lists look alike.
void PrintOption(const Option& option) {
    std::string left;
    for (const auto& [alias, longName] : kShortOptions)
        if (std::string_view(longName) == option.name) left = std::string(alias) + ", ";
    left += std::string("--") + option.name;
    if (option.valueName != nullptr) left += std::string(" ") + option.valueName;
    // The allowed range comes from the option's own description and is appended after a semicolon.
    // When it is empty the semicolon is dropped as well.
    const std::string range = options::DescribeRange(option);
    PrintWrapped(left, std::string(option.help) + (range.empty() ? "" : "; " + range));
}

// Goes through ToolOptions() twice, splitting it with IsVideoOption. --layers is left out of both
// passes because just some effects have layers; PrintCommand prints it for those, together with
// the file names it makes.
void PrintToolOptions() {
    std::printf("options of every command:\n");
    for (const Option& option : ToolOptions())
        if (std::string_view(option.name) != "layers" && !IsVideoOption(option.name)) PrintOption(option);
    // --version and --help are not in ToolOptions(): Run and ParseWords compare the words
    // themselves, so their help lines are written by hand.
    PrintWrapped("--version", "print the version");
    PrintWrapped("-h, --help", "show this help");
    std::printf("\noptions of videos:\n");
    for (const Option& option : ToolOptions())
        if (IsVideoOption(option.name)) PrintOption(option);
    std::printf("\n");
    PrintWrapped("", "Without -y or -n, vexlor asks before replacing a file when it runs on a terminal and refuses "
                     "elsewhere, as ffmpeg does: a script never loses a file it did not name for replacement, and a "
                     "person is asked.", 2);
}

void PrintOverview() {
    // The text is a printf format even though it takes no arguments, so a literal percent sign
    // must be doubled: f%%04d.png prints as f%04d.png.
    std::printf("usage: vexlor COMMAND [options] INPUT.png OUTPUT.png\n"
                "       vexlor COMMAND [options] INPUT.png... -o DIR\n"
                "       vexlor COMMAND [options] INPUT.mp4 OUTPUT.mkv\n"
                "       vexlor COMMAND [options] --size WxH - -      (raw frames through a pipe)\n"
                "       vexlor COMMAND [options] --sample OUTPUT.png\n"
                "       vexlor -vf CHAIN [options] INPUT OUTPUT       (several effects in one run)\n"
                "       vexlor gallery [options] INPUT.png|--sample DIR\n\n"
                "Applies one of the library's video effects to a PNG picture and writes a PNG picture. '-' as\n"
                "INPUT reads standard input, as OUTPUT writes standard output. A single path alone is the\n"
                "OUTPUT of the built-in sample picture, and must not exist. Transparency is kept as it was at\n"
                "each pixel. 'vexlor COMMAND --help' lists a command's options.\n\n"
                "A video, an INPUT other than a PNG picture that FFmpeg's libraries read, goes frame by frame\n"
                "into a video file: the codec from OUTPUT's extension or --codec, the frame rate and timestamps\n"
                "kept, and every other stream and tag the OUTPUT can hold (-map, -an, -sn, -dn choose them); -\n"
                "as OUTPUT writes raw frames (--pix-fmt). --size WxH reads raw frames from standard input, and a\n"
                "pattern like frames/f%%04d.png numbered pictures. A progress line shows on a terminal.\n\n"
                "-vf CHAIN applies several effects in turn, each with its options, in one decode and one encode,\n"
                "in ffmpeg's filter-chain syntax: effects separated by commas, options key=value separated by\n"
                "colons, '...' quoting commas, colons and spaces, a backslash the next character. Every effect\n"
                "takes mix=M (its result blended over its input, 0..1), enable=A-B or enable='between(t,A,B)'\n"
                "(from A to B seconds only), and keyframes for a numeric option, TIME:VALUE pairs\n"
                "('0:0.01 5:0.05') interpolated linearly. A picture is at time 0.\n\ncommands:\n");
    // Effects are listed from the library's table, so one added there shows up without a change
    // here. gallery and join are not effects but cases of their own in Run, and so get their lines
    // by hand.
    for (const Effect& effect : options::Effects()) PrintWrapped(effect.name, effect.summary, 20);
    PrintWrapped("gallery", "every effect at its defaults, and an index.html contact sheet", 20);
    PrintWrapped("join", "put together the parts of a video that --part made, without encoding them again", 20);
    std::printf("\n");
    PrintToolOptions();
    std::printf("\nSizes (SIZE) are a fraction of the picture's shorter side (0.02) or pixels (8px); the defaults\n"
                "are fractions, so an effect looks the same at every resolution. Positions (POS) are a fraction\n"
                "of the width or height (0.25) or a pixel (160px).\n\n"
                "exit codes: 0 done; 1 failed (a picture could not be read, made or written: each is reported,\n"
                "and the others are still made); 2 usage (the command line cannot be run: nothing was read or\n"
                "written).\n\n"
                "examples:\n"
                "  vexlor glow photo.png glow.png\n"
                "  vexlor glow --radius 12px --strength 1 -y photo.png glow.png\n"
                "  vexlor woodcut -o prints *.png\n"
                "  vexlor kaleidoscope - - < photo.png > kaleidoscope.png\n"
                "  vexlor glow --radius 0.03 --crf 20 clip.mp4 glow.mp4\n"
                "  vexlor -vf \"glow=radius=0.02:strength=1,kaleidoscope=segments=6:enable=2-5\" clip.mp4 out.mp4\n"
                "  vexlor glow --mix 0.5 --radius '0:0.01 5:0.05' clip.mp4 glow.mp4\n"
                "  ffmpeg -i in.mp4 -f rawvideo -pix_fmt bgra - | vexlor woodcut --size 1920x1080 - - |\n"
                "      ffmpeg -f rawvideo -pix_fmt bgra -s 1920x1080 -r 25 -i - out.mp4\n"
                "  vexlor gallery photo.png gallery\n");
}

// Prints the effect's own options first, then the step options that ParseWords accepts for any
// effect, then the tool's options. This covers the same three tables in which ParseWords looks a
// name up.
void PrintCommand(const Effect& effect) {
    std::printf("usage: vexlor %s [options] INPUT.png OUTPUT.png   (or INPUT.png... -o DIR, or --sample "
                "OUTPUT.png)\n\n%s\n\noptions:\n",
                effect.name, effect.summary);
    for (const Option& option : effect.options) PrintOption(option);
    for (const Option& option : options::StepOptions()) PrintOption(option);
    PrintWrapped("", "A numeric option also takes keyframes, TIME:VALUE pairs in seconds separated by spaces "
                     "('0:0.01 5:0.05'), interpolated linearly and held before the first and after the last.");
    // Spells out the files that --layers makes. The pattern PREFIX-<layer>.png must stay the same
    // as the one RunChain uses when it checks and writes them.
    if (!effect.layers.empty()) {
        std::string names;
        for (const char* layer : effect.layers) names += std::string(names.empty() ? "" : ", ") + "PREFIX-" + layer + ".png";
        PrintWrapped("--layers PREFIX", "also write the layers: " + names);
    }
    std::printf("\n");
    PrintToolOptions();
    std::printf("\nexample:\n  vexlor %s %s photo.png %s.png\n", effect.name, effect.example, effect.name);
}

void PrintGalleryHelp() {
    std::printf("usage: vexlor gallery [options] INPUT.png DIR\n       vexlor gallery [options] --sample DIR\n\n"
                "Writes DIR/original.png, DIR/COMMAND.png for every command at its defaults, and DIR/index.html,\n"
                "a contact sheet with each picture's command line under it.\n\n");
    PrintToolOptions();
    std::printf("\nexample:\n  vexlor gallery photo.png gallery\n");
}

// The nearest of `names` to a misspelt word, as the end of a message: "; did you mean glow?".
std::string DidYouMean(std::string_view word, const std::vector<std::string_view>& names,
                       const std::string& prefix = "") {
    // An empty result from Nearest gives an empty ending, so callers can append it to a message
    // without a test. ParseWords also uses the emptiness to choose a different hint for chains.
    const std::string nearest = options::Nearest(word, names);
    return nearest.empty() ? "" : "; did you mean " + prefix + nearest + "?";
}

// The command line after the command's name: options into the tool's values and the step of the
// effect (none for the gallery and for a chain), the chain after -vf into `chain` (when it takes
// one), the rest into `paths`. Returns false when it asked for help, which is then printed.
bool ParseWords(const std::vector<std::string>& words, options::Step* step, Values& tool, std::string* chain,
                std::vector<std::string>& paths) {
    // A null `step` means there is no effect whose options could be looked up. `step` and `chain`
    // are both null for the gallery, and no caller here passes both.
    const Effect* effect = step != nullptr ? &step->effect() : nullptr;
    bool optionsEnd = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // A lone "-" is a path (a standard stream), and so is an empty word. After "--" everything
        // is a path, so `-- -odd.png` names a file that begins with a dash, and --help there is a
        // file name too.
        if (optionsEnd || word == "-" || word.empty() || word[0] != '-') {
            paths.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnd = true;
            continue;
        }
        // Help wins over whatever follows it, but the words before it have already been checked:
        // an unknown option ahead of --help is still an error. The paths collected so far stay in
        // `paths`, and the callers ignore them after a false return.
        if (word == "-h" || word == "--help") return false;
        if (word == kChainWord) {
            if (chain == nullptr)
                throw UsageError("-vf gives a whole chain in place of the command: vexlor -vf \"glow=radius=0.02,"
                                 "kaleidoscope\" INPUT OUTPUT");
            // An empty chain is refused just below, so a non-empty `*chain` can only mean that -vf
            // has been seen before.
            if (!chain->empty()) throw UsageError("-vf is given twice: give one chain, its effects separated by commas");
            if (++i == words.size() || words[i].empty())
                throw UsageError("-vf needs a chain of effects, like \"glow=radius=0.02,kaleidoscope=segments=6\"");
            *chain = words[i];
            continue;
        }
        // Short forms are matched as whole words, so "-an" is one option and not -a with -n, and
        // "-j4" is unknown; it has to be "-j 4". After this step `name` holds the long name
        // without dashes whichever form was typed.
        std::string name, value;
        bool inlineValue = false;
        for (const auto& [alias, longName] : kShortOptions)
            if (word == alias) name = longName;
        if (name.empty()) {
            if (word.rfind("--", 0) != 0) throw UsageError("unknown option " + word);
            name = word.substr(2);
            if (const std::size_t equals = name.find('='); equals != std::string::npos) {
                // The value has to be copied out before the name is shortened. "--mix=0.5" gives
                // name "mix" and value "0.5". The split is at the first '=', so a value may
                // contain further ones.
                value = name.substr(equals + 1), name.resize(equals), inlineValue = true;
            }
        }
        // For an effect without layers, for the gallery and for a chain, --layers is treated as
        // unknown and also kept out of the suggestions. RunChain relies on this when it reads the
        // layers of the first effect.
        const bool layersTaken = effect != nullptr && !effect->layers.empty();
        // The tool's options come first: if an effect had an option of the same name, the word
        // would go to the tool. The order of the lookups below decides between the effect's own
        // options and the step options in the same way.
        const bool toolOption = FindOption(ToolOptions(), name) != nullptr && (name != "layers" || layersTaken);
        const Option* option = toolOption ? FindOption(ToolOptions(), name) : nullptr;
        if (option == nullptr && effect != nullptr) option = FindOption(effect->options, name);
        if (option == nullptr && effect != nullptr) option = FindOption(options::StepOptions(), name);
        if (option == nullptr) {
            // Only names that would have been accepted in this place are offered as suggestions,
            // hence the same test on --layers as above.
            std::vector<std::string_view> names;
            for (const Option& known : ToolOptions())
                if (std::string_view(known.name) != "layers" || layersTaken) names.push_back(known.name);
            if (effect != nullptr) {
                for (const Option& known : effect->options) names.push_back(known.name);
                for (const Option& known : options::StepOptions()) names.push_back(known.name);
            }
            const std::string suggestion = DidYouMean(name, names, "--");
            // With -vf, a name that resembles none of the tool's options is probably an effect's
            // option put outside the chain, so the message shows where it belongs. A near match
            // gets the ordinary suggestion instead.
            if (chain != nullptr && suggestion.empty())
                throw UsageError("unknown option --" + name + ": an effect's options go inside the chain, like -vf "
                                 "glow=radius=0.02:strength=1");
            const char* command = effect != nullptr ? effect->name : chain != nullptr ? "-vf" : "gallery";
            throw UsageError("unknown option --" + name + " for " + command + suggestion);
        }
        // A value may start with '-': --relief -1.
        if (option->kind != options::Kind::kFlag && !inlineValue) {
            // The following word is used up as the value whatever it looks like, so an option at
            // the end of the command line is the one case of a missing value. With the
            // "--name=value" form the next word is left alone.
            if (++i == words.size()) throw UsageError("--" + name + " needs a value: " + option->help);
            value = words[i];
        }
        // -map may be given again: the specifiers add up.
        if (name == "map" && tool.Given("map")) value = tool.Text("map") + "," + value;
        try {
            if (toolOption) {
                tool.Set(name, value);
            } else {
                // `step` cannot be null here: a name outside the tool's options is found only
                // through `effect`, which comes from `step`. Anything else has already thrown
                // above.
                step->Set(name, value);
            }
        } catch (const options::OptionError& error) {
            // Turned into a UsageError so that main prints the usage hint and exits with 2, as for
            // the other mistakes on the command line.
            throw UsageError(error.what());
        }
    }
    return true;
}

// Shared by pictures, videos, the gallery and join, so the conflict between -y and -n is caught in
// one place. With neither of them the choice is kAsk.
Settings ReadSettings(const Values& tool) {
    if (tool.Flag("overwrite") && tool.Flag("no-overwrite")) throw UsageError("-y and -n contradict each other");
    Settings settings;
    settings.replace = tool.Flag("overwrite") ? Replace::kYes : tool.Flag("no-overwrite") ? Replace::kNo : Replace::kAsk;
    settings.maxPixels = tool.Integer("max-pixels");
    // hardware_concurrency() may return 0 when the number of cores is unknown; the lower bound of
    // 1 keeps at least one worker.
    settings.jobs = tool.Has("jobs") ? static_cast<int>(tool.Integer("jobs"))
                                     : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    settings.compression = static_cast<int>(tool.Integer("compression"));
    settings.verbose = tool.Flag("verbose");
    settings.progress = Progress::Wanted(tool.Flag("quiet"));
    return settings;
}

// Standard input can be read once, so a second "-" is refused. The terminal test stops the tool
// from waiting silently for someone to type a PNG. The sample picture is not in `inputs`, so it
// needs no check.
void CheckInputs(const std::vector<std::string>& inputs) {
    int standard = 0;
    for (const std::string& input : inputs) {
        if (!IsStandardStream(input)) continue;
        if (++standard > 1) throw UsageError("standard input (-) is named twice as an input");
        if (isatty(STDIN_FILENO)) throw UsageError("standard input is a terminal: pipe a PNG picture into it");
    }
}

// One picture to make. RunChain gives each job to RunInParallel by its index in the vector, so the
// vector must not change while jobs run.
struct Job {
    std::string input;  // empty: the sample picture
    std::string output;
};

// The inputs and outputs the paths name, checked before any work.
std::vector<Job> PlanJobs(const Values& tool, const std::vector<std::string>& paths, const std::string& command) {
    // The cases are tested in order, and the order matters: with -o DIR two paths are two inputs,
    // without it they are an INPUT and an OUTPUT. Nothing is opened here; file names and contents
    // are checked later in RunChain.
    const bool sample = tool.Flag("sample");
    std::vector<Job> jobs;
    if (tool.Has("output-dir")) {
        if (sample) throw UsageError("--sample writes one OUTPUT, not -o DIR");
        if (paths.empty()) throw UsageError("give the INPUT pictures to write into " + tool.Text("output-dir"));
        for (const std::string& input : paths) {
            if (IsStandardStream(input))
                throw UsageError("standard input (-) has no name to write under -o " + tool.Text("output-dir"));
            // Only the last part of the input's path is kept: `-o prints a/x.png` writes
            // prints/x.png. Inputs a/x.png and b/x.png therefore get the same output name, which
            // is for CheckOutputs to refuse.
            jobs.push_back({input, (fs::path(tool.Text("output-dir")) / fs::path(input).filename()).string()});
        }
    } else if (sample) {
        if (paths.size() != 1) throw UsageError("--sample takes one path, the OUTPUT");
        // The empty input is the mark for the sample picture; RunChain tests for it before loading
        // and leaves it out of the list of inputs.
        jobs.push_back({"", paths[0]});
    } else if (paths.size() == 2) {
        jobs.push_back({paths[0], paths[1]});
    } else if (paths.size() == 1) {
        const std::string& path = paths[0];
        if (IsStandardStream(path))
            throw UsageError("give INPUT and OUTPUT: '-' alone could be either ('vexlor " + command +
                             " - -' reads standard input and writes standard output)");
        std::error_code ignored;
        // Someone who forgot the OUTPUT has typed just the name of their picture, which would then
        // be taken for the output and replaced. That is why an existing file is refused here, even
        // with -y, unless --sample makes the meaning clear.
        if (fs::exists(path, ignored))
            throw UsageError(path + " exists, and a single path is the OUTPUT of the built-in sample picture: give "
                             "INPUT OUTPUT to apply the effect to it, or --sample -y to replace it");
        jobs.push_back({"", path});
    } else if (paths.empty()) {
        throw UsageError("give INPUT.png OUTPUT.png");
    } else {
        throw UsageError(std::to_string(paths.size()) +
                         " paths: give one INPUT and one OUTPUT, or several INPUTs with -o DIR");
    }
    return jobs;
}

// Compares without regard to case, so Photo.PNG counts. The cast to unsigned char is needed
// because tolower is undefined for negative values, which bytes outside ASCII can be where char is
// signed.
bool HasPngName(const std::string& path) {
    std::string extension = fs::path(path).extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".png";
}

// Whether a file holds a PNG picture, by its signature; a file that cannot be read, by its name.
bool IsPngFile(const std::string& path) {
    std::error_code ignored;
    if (fs::is_directory(path, ignored)) return true;  // refused as a picture, with the reason
    std::FILE* file = std::fopen(path.c_str(), "rb");
    // A missing photo.png is thus still handled as a picture and a missing clip.mp4 as something
    // else, so the user gets the message that suits what they meant to name.
    if (file == nullptr) return HasPngName(path);
    unsigned char signature[8] = {};
    const std::size_t got = std::fread(signature, 1, sizeof signature, file);
    std::fclose(file);
    static constexpr unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // A file shorter than eight bytes cannot match: the count is tested first, and the buffer
    // starts out as zeros.
    return got == sizeof signature && std::equal(signature, signature + 8, kPng);
}

// A video job: raw frames on standard input, or an INPUT that is not a PNG picture going to an
// OUTPUT that is not one either.
bool IsVideo(const Values& tool, const std::vector<std::string>& paths) {
    // --size comes first because it settles the matter alone. Mistakes in the paths then get the
    // messages of RunVideoCommand, which knows about raw frames.
    if (tool.Given("size")) return true;
    if (tool.Has("output-dir") || tool.Flag("sample") || paths.size() != 2) return false;
    // Numbered patterns must be recognised before the PNG tests. A pattern such as
    // frames/f%04d.png is normally not a file that exists, so IsPngFile would go by its name and
    // call it a picture.
    if (IsImageSequence(paths[0]) || IsImageSequence(paths[1])) return true;
    // clip.mp4 to glow.mkv is a video without probing the file. With still.png as OUTPUT,
    // IsVideoFile has to confirm the INPUT first. photo.png to glow.mkv is not a video and goes on
    // to the picture path, where the output's name is checked. A "-" without --size is taken for a
    // PNG.
    return !IsStandardStream(paths[0]) && !IsPngFile(paths[0]) && (!HasPngName(paths[1]) || IsVideoFile(paths[0]));
}

// WxH, each side 1..32767.
std::pair<int32_t, int32_t> ParseFrameSize(const std::string& text) {
    // The final %c catches trailing text. "1920x1080" fills two fields and passes, "1920x1080p"
    // fills three and "1920" one, and both are refused. The count is tested first, so the range
    // tests see numbers that were really read.
    int width = 0, height = 0;
    char end = 0;
    if (std::sscanf(text.c_str(), "%dx%d%c", &width, &height, &end) != 2 || width < 1 || height < 1 ||
        width > options::kMaxSide || height > options::kMaxSide)
        throw UsageError("--size " + text + ": give the raw frames' size as WIDTHxHEIGHT, like 1920x1080");
    return {width, height};
}

// Copies the options into a VideoJob, refusing combinations that make no sense, and then hands
// over to RunVideo. The checks come before that call so that a bad command line is reported before
// any frame is worked on.
int RunVideoCommand(const options::Chain& chain, const Values& tool, const std::vector<std::string>& paths,
                    const Settings& settings) {
    if (tool.Has("output-dir") || tool.Flag("sample") || tool.Has("layers"))
        throw UsageError("a video takes one INPUT and one OUTPUT, without -o, --sample or --layers");
    if (paths.size() != 2) throw UsageError("give the video's INPUT and OUTPUT");
    VideoJob job;
    job.input = paths[0];
    job.output = paths[1];
    // Raw frames carry no header, so their size must come from the user. It applies to standard
    // input alone, and a terminal there is refused for the same reason as in CheckInputs.
    if (tool.Given("size")) {
        if (!IsStandardStream(job.input))
            throw UsageError("--size is the size of raw frames on standard input: give - as INPUT");
        std::tie(job.rawWidth, job.rawHeight) = ParseFrameSize(tool.Text("size"));
        if (isatty(STDIN_FILENO)) throw UsageError("standard input is a terminal: pipe raw frames into it");
    }
    job.rawRgba = tool.Text("pix-fmt") == "rgba";
    job.rawRate = tool.Number("rate");
    // Fields are set only for options that have a value; for the rest the job keeps its own
    // initial values.
    if (tool.Has("codec")) job.codec = tool.Text("codec");
    if (tool.Has("bitrate")) job.bitrate = tool.Text("bitrate");
    if (tool.Has("preset")) job.preset = tool.Text("preset");
    if (tool.Has("crf")) job.crf = tool.Integer("crf");
    if (tool.Has("frames")) job.frames = tool.Integer("frames");
    if (tool.Has("start")) job.start = tool.Number("start");
    if (tool.Has("duration")) job.duration = tool.Number("duration");
    if (tool.Has("part")) {
        char end = 0;
        // The same trailing-character test as for --size: "2/4" passes, "2/4x" does not, and "5/4"
        // fails because K must not exceed N. Parts are counted from 1.
        if (std::sscanf(tool.Text("part").c_str(), "%d/%d%c", &job.partIndex, &job.partCount, &end) != 2 ||
            job.partCount < 1 || job.partCount > 100000 || job.partIndex < 1 || job.partIndex > job.partCount)
            throw UsageError("--part " + tool.Text("part") + ": give K/N, part K of N, with 1 <= K <= N, like 2/4");
        if (tool.Has("start") || tool.Has("duration") || tool.Has("frames"))
            throw UsageError("--part splits the whole video: it does not go with --start, --duration or --frames");
    }
    if (tool.Has("map")) {
        const std::string& maps = tool.Text("map");
        // Splits the list that ParseWords joined with commas. For "0:a,-0:s" the first turn takes
        // "0:a" and moves to 4; the second finds no comma, so `comma` becomes the length 8, takes
        // "-0:s" and moves to 9, which ends the loop. The min is needed because find returns npos
        // when there is no further comma.
        for (std::size_t at = 0; at <= maps.size();) {
            const std::size_t comma = std::min(maps.find(',', at), maps.size());
            job.maps.push_back(maps.substr(at, comma - at));
            at = comma + 1;
        }
    }
    job.noAudio = tool.Flag("no-audio");
    job.noSubtitles = tool.Flag("no-subtitles");
    job.noData = tool.Flag("no-data");
    if (tool.Has("audio-codec")) job.audioCodec = tool.Text("audio-codec");
    job.quiet = tool.Flag("quiet");
    // The test on crf is `>= 0` and not `> 0` because 0 is a value the user may give, and it too
    // counts as choosing an encoder setting.
    const bool encoderChosen = !job.codec.empty() || !job.bitrate.empty() || !job.preset.empty() || job.crf >= 0;
    if (IsStandardStream(job.output) && encoderChosen)
        throw UsageError("raw frames on standard output are not encoded: --codec, --crf, --bitrate and --preset "
                         "are for video files");
    job.yuv = options::AllYuv(chain);
    job.progress = settings.progress;
    job.verbose = settings.verbose;
    job.maxPixels = settings.maxPixels;
    // Tested before CheckOutputs, so nobody is asked about replacing a file by a build that cannot
    // make the video anyway.
    if (!VideoSupported())
        throw UsageError(job.input + ": this vexlor was built without FFmpeg's libraries and takes PNG pictures only");
    // Numbered pictures: the first stands for them all.
    CheckOutputs({IsImageSequence(job.output) ? FirstNumberedPicture(job.output) : job.output}, {job.input},
                 settings.replace);
    // No result is looked at: a failure has to arrive as an exception, which main turns into a
    // message and an exit code.
    RunVideo(chain, job);
    return 0;
}

// Runs a chain (of one effect, for a command) on the pictures or the video that the paths name;
// `command` is how messages name it.
int RunChain(const options::Chain& chain, const Values& tool, const std::vector<std::string>& paths,
             const std::string& command) {
    // Read before the job is split into video or picture, so mistakes in the common options are
    // reported the same way for both.
    const Settings settings = ReadSettings(tool);
    if (IsVideo(tool, paths)) return RunVideoCommand(chain, tool, paths, settings);
    // The test has to be Given: --pix-fmt and --rate have defaults, and a test that counted those
    // would refuse every picture. The message names the input so that the user sees why it was not
    // taken for a video.
    for (const Option& option : ToolOptions())
        if (IsVideoOption(option.name) && tool.Given(option.name))
            throw UsageError(std::string("--") + option.name + " is for videos, and " +
                             (paths.empty() ? std::string("no INPUT was given")
                                            : (IsStandardStream(paths[0]) ? "standard input" : paths[0]) +
                                                  " is a PNG picture (raw frames on standard input need --size)"));
    // The signature test goes first, so IsVideoFile is asked only about files that are not PNG
    // pictures. The message spells out the command that would work for that input.
    if (tool.Has("output-dir"))
        for (const std::string& input : paths)
            if (!IsStandardStream(input) && !IsPngFile(input) && IsVideoFile(input))
                throw UsageError(input + " is a video, and -o DIR takes PNG pictures: give the video its OUTPUT file "
                                 "(vexlor " + command + " " + input + " " +
                                 (fs::path(tool.Text("output-dir")) / fs::path(input).filename()).string() + ")");
    const std::vector<Job> jobs = PlanJobs(tool, paths, command);
    const bool layers = tool.Has("layers");
    // The prefix holds no input name, so the layers of several pictures would all go to the same
    // files.
    if (layers && jobs.size() != 1) throw UsageError("--layers takes one INPUT");

    // The complete list of files to read and to write is gathered first, layers included, so that
    // the checks below see all of them before any work starts.
    std::vector<std::string> inputs, outputs;
    for (const Job& job : jobs) {
        if (!job.input.empty()) inputs.push_back(job.input);
        outputs.push_back(job.output);
    }
    // Reading the first effect is enough: --layers gets through ParseWords only for a single
    // command, whose chain has one step. The names must agree with those of the layers written
    // further down, as these are the names that get checked.
    if (layers)
        for (const char* layer : chain.front().effect().layers)
            outputs.push_back(tool.Text("layers") + "-" + layer + ".png");
    // A video among the inputs of -o DIR: the name of its output is no PNG name either.
    if (tool.Has("output-dir"))
        for (const std::string& input : inputs)
            if (std::error_code ignored; !HasPngName(input) && fs::is_regular_file(input, ignored) && !IsPngFile(input))
                throw UsageError(input + " is not a PNG picture: -o DIR takes pictures; a video takes one INPUT and "
                                 "its OUTPUT file (vexlor " + command + " " + input + " OUTPUT.mp4)");
    // From here the order is names, then standard input, then existing files. CheckOutputs may ask
    // the user a question, so it comes after the tests that could still make the run pointless.
    for (const std::string& output : outputs) CheckPngName(output);
    CheckInputs(inputs);
    CheckOutputs(outputs, inputs, settings.replace);
    if (tool.Has("output-dir")) {
        std::error_code error;
        // Done after all the checks, so a refused command line leaves no empty folder behind. A
        // folder that already exists is not an error.
        fs::create_directories(tool.Text("output-dir"), error);
        if (error) throw std::runtime_error("cannot make the folder " + tool.Text("output-dir") + ": " + error.message());
    }

    // The name under which messages refer to job `i`. An empty input cannot be shown as it is, and
    // a bare "-" would say little.
    auto name = [&](std::size_t i) {
        const std::string& input = jobs[i].input;
        return input.empty() ? std::string("the sample picture") : IsStandardStream(input) ? "standard input" : input;
    };
    // The jobs may run at the same time, so the callback keeps its picture, notes and layers in
    // local variables and just reads what it captures by reference. Its outputs do not collide
    // because CheckOutputs has refused names given twice. The captured objects outlive the call,
    // as its result is used right here.
    const std::size_t failed = RunInParallel(jobs.size(), settings.jobs, name, [&](std::size_t i, IVexlor& vexlor) {
        const Job& job = jobs[i];
        using Clock = std::chrono::steady_clock;
        const Clock::time_point start = Clock::now();
        LoadedPicture loaded = job.input.empty() ? LoadedPicture{SamplePicture(), false}
                                                 : LoadPng(job.input, settings.maxPixels);
        const Clock::time_point read = Clock::now();
        // Filled only when --layers asks for it; otherwise Apply gets a null pointer, the vector
        // stays empty and the loop that writes layers does nothing.
        std::vector<options::Layer> made;
        // The 0 is the time at which the chain is evaluated. A still picture given --radius
        // '0:0.01 5:0.05' therefore gets 0.01.
        options::Notes notes = options::Apply(vexlor, chain, loaded.picture, 0, layers ? &made : nullptr);
        // Put in front of the effect's own notes, as it concerns the picture as a whole. It tells
        // the user that the output has fewer bits per channel than the input.
        if (loaded.sixteenBits)
            notes.insert(notes.begin(), "a picture of 16 bits a channel: the effect works on 8, and " + job.output +
                                            " has 8");
        ReportNotes(name(i), notes);
        const Clock::time_point applied = Clock::now();
        // The main picture goes first and each file is written on its own, so a failure at a layer
        // leaves the picture and the earlier layers in place.
        WriteFile(job.output, EncodePng(loaded.picture, loaded.hasAlpha, settings.compression));
        for (const options::Layer& layer : made)
            WriteFile(tool.Text("layers") + "-" + layer.name + ".png",
                      EncodePng(layer.picture, loaded.hasAlpha, settings.compression));
        // The times cover more than file access: "reading" includes decoding and "writing"
        // includes PNG encoding, which is why the compression level is printed beside it. With
        // several jobs the times overlap and do not add up to the length of the run.
        if (settings.verbose) {
            auto milliseconds = [](Clock::duration duration) {
                char text[32];
                std::snprintf(text, sizeof text, "%.1f", std::chrono::duration<double, std::milli>(duration).count());
                return std::string(text);
            };
            Report(name(i) + ": " + std::to_string(loaded.picture.width) + " x " +
                   std::to_string(loaded.picture.height) + ", reading " + milliseconds(read - start) +
                   " ms, the effect " + milliseconds(applied - read) + " ms, writing " +
                   milliseconds(Clock::now() - applied) + " ms (PNG compression " +
                   std::to_string(settings.compression) + ")");
        }
    }, settings.progress);
    // One failed picture is enough for exit code 1, even when the others were written.
    return failed == 0 ? 0 : 1;
}


// Runs a single command as a chain of one step, so commands and -vf share everything from RunChain
// on. The null `chain` passed to ParseWords makes it refuse -vf here.
int RunEffect(const Effect& effect, const std::vector<std::string>& words) {
    Values tool(ToolOptions());
    options::Step step(effect);
    std::vector<std::string> paths;
    if (!ParseWords(words, &step, tool, nullptr, paths)) {
        PrintCommand(effect);
        return 0;
    }
    try {
        // Run once all options are in the step, so its result does not depend on the order in
        // which they were typed. --help has returned by then and does not need a valid step.
        step.Check();
    } catch (const options::OptionError& error) {
        throw UsageError(error.what());
    }
    return RunChain({step}, tool, paths, effect.name);
}

// vexlor -vf CHAIN [options] INPUT OUTPUT: the words from the first option on.
int RunChainCommand(const std::vector<std::string>& words) {
    Values tool(ToolOptions());
    std::string text;
    std::vector<std::string> paths;
    if (!ParseWords(words, nullptr, tool, &text, paths)) {
        PrintOverview();
        return 0;
    }
    // Reached when the command line starts with an option but has no -vf, as in `vexlor -y in.png
    // out.png`. The options before the chain are allowed, which is why this can be known only
    // after all words are read.
    if (text.empty()) throw UsageError("give a command, or a chain of effects with -vf");
    options::Chain chain;
    try {
        // Parsed after the whole command line, so a mistake among the tool's options is reported
        // before one inside the chain.
        chain = options::ParseChain(text);
    } catch (const options::OptionError& error) {
        throw UsageError(std::string("-vf: ") + error.what());
    }
    return RunChain(chain, tool, paths, "-vf \"" + text + "\"");
}

// ParseWords gets neither a step nor a chain, so an effect's options and -vf are refused: the
// gallery uses the effects at their defaults.
int RunGalleryCommand(const std::vector<std::string>& words) {
    Values tool(ToolOptions());
    std::vector<std::string> paths;
    if (!ParseWords(words, nullptr, tool, nullptr, paths)) {
        PrintGalleryHelp();
        return 0;
    }
    if (tool.Has("output-dir")) throw UsageError("the gallery's folder is its last path, not -o");
    const bool sample = tool.Flag("sample");
    // With --sample the folder is the one path; otherwise the picture comes before it. In both
    // cases the folder is the last path, and an empty input tells RunGallery to use the sample
    // picture.
    if (paths.size() != (sample ? 1u : 2u))
        throw UsageError(sample ? "give the gallery's DIR" : "give INPUT.png and the gallery's DIR");
    return RunGallery(ReadSettings(tool), sample ? "" : paths[0], paths.back()) ? 0 : 1;
}

// vexlor join [-y|-n] PART... OUTPUT
int RunJoinCommand(const std::vector<std::string>& words) {
    // join does not use ParseWords, which would accept all the tool's options. It fills Values
    // just with the two flags it knows, so that ReadSettings can be reused and catches -y together
    // with -n.
    Values tool(ToolOptions());
    std::vector<std::string> paths;
    for (const std::string& word : words) {
        if (word == "-h" || word == "--help") {
            std::printf(
                "usage: vexlor join [-y|-n] PART... OUTPUT\n\n"
                "Puts together the parts of one video that 'vexlor COMMAND --part K/N' made, in order, without\n"
                "encoding them again: the frames and every stream as one run makes them.\n\n"
                "example:\n"
                "  for k in 1 2 3 4; do vexlor glow --part $k/4 --codec ffv1 clip.mp4 part$k.mkv; done\n"
                "  vexlor join part1.mkv part2.mkv part3.mkv part4.mkv glow.mkv\n");
            return 0;
        }
        // A flag takes an empty value here, as it does in ParseWords. A lone "-" passes as a path
        // and is refused below with a clearer message, while "--" counts as an unknown option.
        if (word == "-y" || word == "-n" || word == "--overwrite" || word == "--no-overwrite")
            tool.Set(word == "-y" || word == "--overwrite" ? "overwrite" : "no-overwrite", "");
        else if (word.size() > 1 && word[0] == '-')
            throw UsageError("unknown option " + word + " for join (it takes -y and -n)");
        else
            paths.push_back(word);
    }
    if (paths.size() < 2) throw UsageError("give the PARTs and the OUTPUT: vexlor join PART... OUTPUT");
    // The last path is the output and all before it are parts, kept in the order given. The
    // minimum of two paths guarantees at least one part, and the parts count as inputs, so
    // CheckOutputs can refuse an output that is one of them.
    const std::vector<std::string> parts(paths.begin(), paths.end() - 1);
    for (const std::string& path : paths)
        if (IsStandardStream(path)) throw UsageError("join reads and writes files, not standard input or output");
    CheckOutputs({paths.back()}, parts, ReadSettings(tool).replace);
    JoinParts(parts, paths.back());
    return 0;
}

int Run(int argc, char** argv) {
    // Without a command argc is 1, and argv + 2 would lie past the end of the range; the min makes
    // the range empty instead.
    const std::vector<std::string> words(argv + std::min(argc, 2), argv + argc);
    const std::string command = argc >= 2 ? argv[1] : "";
    if (command.empty() || command == "--help" || command == "-h") {
        PrintOverview();
        // The same text is printed in both cases, but leaving out the command is a usage error
        // (2), while asking for help is a success (0).
        return command.empty() ? 2 : 0;
    }
    if (command == "--version") {
        std::printf("vexlor %s\n", VEXLOR_VERSION);
        return 0;
    }
    // gallery and join are tested before the effects are searched, so an effect of either name
    // could not be reached.
    if (command == "gallery") return RunGalleryCommand(words);
    if (command == "join") return RunJoinCommand(words);
    // The first word is itself an option here, so the words are taken again from argv + 1. That
    // keeps -vf, or an option before it such as -y, in the list that RunChainCommand parses.
    if (command[0] == '-') return RunChainCommand(std::vector<std::string>(argv + 1, argv + argc));
    const Effect* effect = options::FindEffect(command);
    if (effect == nullptr) {
        // "gallery" is added by hand because it is not among the effects and would otherwise not
        // be suggested for a misspelt word.
        std::vector<std::string_view> names = {"gallery"};
        for (const Effect& known : options::Effects()) names.push_back(known.name);
        throw UsageError("unknown command '" + command + "'" + DidYouMean(command, names));
    }
    return RunEffect(*effect, words);
}

}  // namespace
}  // namespace vexlor::cli

int main(int argc, char** argv) {
    // Installed before anything else, so the handlers are in place by the time the first temporary
    // file is made.
    vexlor::cli::InstallSignalHandlers();
    try {
        // UsageError derives from std::runtime_error, so its handler must stand before the one for
        // std::exception; the other way round, usage mistakes would exit with 1 and lose the hint.
        // Messages go to stderr because standard output may be carrying the picture.
        return vexlor::cli::Run(argc, argv);
    } catch (const vexlor::cli::UsageError& error) {
        std::fprintf(stderr, "vexlor: %s (see 'vexlor --help')\n", error.what());
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vexlor: %s\n", error.what());
        return 1;
    }
}
