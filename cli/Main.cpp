// vexlor: applies one of the library's effects to PNG pictures, or to a built-in sample picture.
#include <unistd.h>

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
#include "cli/Tool.h"
#include "options/Effect.h"

namespace vexlor::cli {
namespace {

namespace fs = std::filesystem;
using options::Effect;
using options::Option;
using options::Values;

// The options of every command.
const std::vector<Option>& ToolOptions() {
    static const std::vector<Option> tool = {
        options::Flag("overwrite", "replace outputs that exist"),
        options::Flag("no-overwrite", "never replace an output that exists: stop with an error"),
        options::Text("output-dir", "DIR", "write each INPUT as DIR/<its name>; several INPUTs are processed in parallel"),
        options::Integer("jobs", nullptr, 1, 256, "pictures processed at once (default: one per core)"),
        options::Integer("max-pixels", "100000000", 1, options::LibraryMaxPixels(),
                         "refuse a picture of more pixels, before decoding it"),
        options::Flag("sample", "work on a built-in 640 x 360 picture instead of an INPUT"),
        options::Text("layers", "PREFIX", "also write the effect's layers as PREFIX-<layer>.png"),
    };
    return tool;
}

// The short forms of the options of every command.
constexpr std::pair<const char*, const char*> kShortOptions[] = {
    {"-y", "overwrite"}, {"-n", "no-overwrite"}, {"-o", "output-dir"}, {"-j", "jobs"}};

const Option* FindOption(const std::vector<Option>& options, const std::string& name) {
    for (const Option& option : options)
        if (name == option.name) return &option;
    return nullptr;
}

// Prints `help` from column `indent`, wrapped to 100 columns.
void PrintWrapped(const std::string& left, const std::string& help, std::size_t indent = 28) {
    std::string line = left.empty() ? std::string(indent, ' ') : "  " + left;
    line.resize(std::max(line.size() + 1, indent), ' ');
    if (left.empty()) line.resize(indent);
    std::size_t start = 0;
    while (start < help.size()) {
        std::size_t length = help.size() - start;
        if (line.size() + length > 100) {
            const std::size_t space = help.rfind(' ', start + (100 - line.size()));
            length = space == std::string::npos || space <= start ? length : space - start;
        }
        line += help.substr(start, length);
        std::printf("%s\n", line.c_str());
        start += length;
        while (start < help.size() && help[start] == ' ') ++start;
        line.assign(indent, ' ');
    }
}

void PrintOption(const Option& option) {
    std::string left;
    for (const auto& [alias, longName] : kShortOptions)
        if (std::string_view(longName) == option.name) left = std::string(alias) + ", ";
    left += std::string("--") + option.name;
    if (option.valueName != nullptr) left += std::string(" ") + option.valueName;
    const std::string range = options::DescribeRange(option);
    PrintWrapped(left, std::string(option.help) + (range.empty() ? "" : "; " + range));
}

void PrintToolOptions() {
    std::printf("options of every command:\n");
    for (const Option& option : ToolOptions())
        if (std::string_view(option.name) != "layers") PrintOption(option);
    PrintWrapped("--version", "print the version");
    PrintWrapped("-h, --help", "show this help");
    std::printf("\n");
    PrintWrapped("", "Without -y or -n, vexlor asks before replacing a file when it runs on a terminal and refuses "
                     "elsewhere, as ffmpeg does: a script never loses a file it did not name for replacement, and a "
                     "person is asked.", 2);
}

void PrintOverview() {
    std::printf("usage: vexlor COMMAND [options] INPUT.png OUTPUT.png\n"
                "       vexlor COMMAND [options] INPUT.png... -o DIR\n"
                "       vexlor COMMAND [options] --sample OUTPUT.png\n"
                "       vexlor gallery [options] INPUT.png|--sample DIR\n\n"
                "Applies one of the library's video effects to a PNG picture and writes a PNG picture. '-' as\n"
                "INPUT reads standard input, as OUTPUT writes standard output. A single path alone is the\n"
                "OUTPUT of the built-in sample picture, and must not exist. Transparency is kept as it was at\n"
                "each pixel. 'vexlor COMMAND --help' lists a command's options.\n\ncommands:\n");
    for (const Effect& effect : options::Effects()) PrintWrapped(effect.name, effect.summary, 20);
    PrintWrapped("gallery", "every effect at its defaults, and an index.html contact sheet", 20);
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
                "  vexlor gallery photo.png gallery\n");
}

void PrintCommand(const Effect& effect) {
    std::printf("usage: vexlor %s [options] INPUT.png OUTPUT.png   (or INPUT.png... -o DIR, or --sample "
                "OUTPUT.png)\n\n%s\n\noptions:\n",
                effect.name, effect.summary);
    for (const Option& option : effect.options) PrintOption(option);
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

// The command line after the command's name: options into the values, the rest into `paths`.
// Returns false when it asked for help, which is then printed.
bool ParseWords(const std::vector<std::string>& words, const Effect* effect, Values& tool, Values* values,
                std::vector<std::string>& paths) {
    bool optionsEnd = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (optionsEnd || word == "-" || word.empty() || word[0] != '-') {
            paths.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnd = true;
            continue;
        }
        if (word == "-h" || word == "--help") return false;
        std::string name, value;
        bool inlineValue = false;
        for (const auto& [alias, longName] : kShortOptions)
            if (word == alias) name = longName;
        if (name.empty()) {
            if (word.rfind("--", 0) != 0) throw UsageError("unknown option " + word);
            name = word.substr(2);
            if (const std::size_t equals = name.find('='); equals != std::string::npos) {
                value = name.substr(equals + 1), name.resize(equals), inlineValue = true;
            }
        }
        const bool toolOption = FindOption(ToolOptions(), name) != nullptr &&
                                (name != "layers" || (effect != nullptr && !effect->layers.empty()));
        const Option* option = toolOption ? FindOption(ToolOptions(), name)
                                          : (effect != nullptr ? FindOption(effect->options, name) : nullptr);
        if (option == nullptr)
            throw UsageError("unknown option --" + name + " for " + (effect != nullptr ? effect->name : "gallery"));
        // A value may start with '-': --relief -1.
        if (option->kind != options::Kind::kFlag && !inlineValue) {
            if (++i == words.size()) throw UsageError("--" + name + " needs a value: " + option->help);
            value = words[i];
        }
        try {
            (toolOption ? tool : *values).Set(name, value);
        } catch (const options::OptionError& error) {
            throw UsageError(error.what());
        }
    }
    return true;
}

Settings ReadSettings(const Values& tool) {
    if (tool.Flag("overwrite") && tool.Flag("no-overwrite")) throw UsageError("-y and -n contradict each other");
    Settings settings;
    settings.replace = tool.Flag("overwrite") ? Replace::kYes : tool.Flag("no-overwrite") ? Replace::kNo : Replace::kAsk;
    settings.maxPixels = tool.Integer("max-pixels");
    settings.jobs = tool.Has("jobs") ? static_cast<int>(tool.Integer("jobs"))
                                     : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return settings;
}

void CheckInputs(const std::vector<std::string>& inputs) {
    int standard = 0;
    for (const std::string& input : inputs) {
        if (!IsStandardStream(input)) continue;
        if (++standard > 1) throw UsageError("standard input (-) is named twice as an input");
        if (isatty(STDIN_FILENO)) throw UsageError("standard input is a terminal: pipe a PNG picture into it");
    }
}

struct Job {
    std::string input;  // empty: the sample picture
    std::string output;
};

// The inputs and outputs the paths name, checked before any work.
std::vector<Job> PlanJobs(const Values& tool, const std::vector<std::string>& paths, const std::string& command) {
    const bool sample = tool.Flag("sample");
    std::vector<Job> jobs;
    if (tool.Has("output-dir")) {
        if (sample) throw UsageError("--sample writes one OUTPUT, not -o DIR");
        if (paths.empty()) throw UsageError("give the INPUT pictures to write into " + tool.Text("output-dir"));
        for (const std::string& input : paths) {
            if (IsStandardStream(input))
                throw UsageError("standard input (-) has no name to write under -o " + tool.Text("output-dir"));
            jobs.push_back({input, (fs::path(tool.Text("output-dir")) / fs::path(input).filename()).string()});
        }
    } else if (sample) {
        if (paths.size() != 1) throw UsageError("--sample takes one path, the OUTPUT");
        jobs.push_back({"", paths[0]});
    } else if (paths.size() == 2) {
        jobs.push_back({paths[0], paths[1]});
    } else if (paths.size() == 1) {
        const std::string& path = paths[0];
        if (IsStandardStream(path))
            throw UsageError("give INPUT and OUTPUT: '-' alone could be either ('vexlor " + command +
                             " - -' reads standard input and writes standard output)");
        std::error_code ignored;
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

int RunEffect(const Effect& effect, const std::vector<std::string>& words) {
    Values tool(ToolOptions()), values(effect.options);
    std::vector<std::string> paths;
    if (!ParseWords(words, &effect, tool, &values, paths)) {
        PrintCommand(effect);
        return 0;
    }
    try {
        if (effect.validate != nullptr) effect.validate(values);
    } catch (const options::OptionError& error) {
        throw UsageError(error.what());
    }
    const Settings settings = ReadSettings(tool);
    const std::vector<Job> jobs = PlanJobs(tool, paths, effect.name);
    const bool layers = tool.Has("layers");
    if (layers && jobs.size() != 1) throw UsageError("--layers takes one INPUT");

    std::vector<std::string> inputs, outputs;
    for (const Job& job : jobs) {
        if (!job.input.empty()) inputs.push_back(job.input);
        outputs.push_back(job.output);
    }
    if (layers)
        for (const char* layer : effect.layers) outputs.push_back(tool.Text("layers") + "-" + layer + ".png");
    for (const std::string& output : outputs) CheckPngName(output);
    CheckInputs(inputs);
    CheckOutputs(outputs, inputs, settings.replace);
    if (tool.Has("output-dir")) {
        std::error_code error;
        fs::create_directories(tool.Text("output-dir"), error);
        if (error) throw std::runtime_error("cannot make the folder " + tool.Text("output-dir") + ": " + error.message());
    }

    auto name = [&](std::size_t i) {
        const std::string& input = jobs[i].input;
        return input.empty() ? std::string("the sample picture") : IsStandardStream(input) ? "standard input" : input;
    };
    const std::size_t failed = RunInParallel(jobs.size(), settings.jobs, name, [&](std::size_t i, IVexlor& vexlor) {
        const Job& job = jobs[i];
        LoadedPicture loaded = job.input.empty() ? LoadedPicture{SamplePicture(), false}
                                                 : LoadPng(job.input, settings.maxPixels);
        std::vector<options::Layer> made;
        ReportNotes(name(i), options::Apply(vexlor, effect, values, loaded.picture, layers ? &made : nullptr));
        WriteFile(job.output, EncodePng(loaded.picture, loaded.hasAlpha));
        for (const options::Layer& layer : made)
            WriteFile(tool.Text("layers") + "-" + layer.name + ".png", EncodePng(layer.picture, loaded.hasAlpha));
    });
    return failed == 0 ? 0 : 1;
}

int RunGalleryCommand(const std::vector<std::string>& words) {
    Values tool(ToolOptions());
    std::vector<std::string> paths;
    if (!ParseWords(words, nullptr, tool, nullptr, paths)) {
        PrintGalleryHelp();
        return 0;
    }
    if (tool.Has("output-dir")) throw UsageError("the gallery's folder is its last path, not -o");
    const bool sample = tool.Flag("sample");
    if (paths.size() != (sample ? 1u : 2u))
        throw UsageError(sample ? "give the gallery's DIR" : "give INPUT.png and the gallery's DIR");
    return RunGallery(ReadSettings(tool), sample ? "" : paths[0], paths.back()) ? 0 : 1;
}

int Run(int argc, char** argv) {
    const std::vector<std::string> words(argv + std::min(argc, 2), argv + argc);
    const std::string command = argc >= 2 ? argv[1] : "";
    if (command.empty() || command == "--help" || command == "-h") {
        PrintOverview();
        return command.empty() ? 2 : 0;
    }
    if (command == "--version") {
        std::printf("vexlor %s\n", VEXLOR_VERSION);
        return 0;
    }
    if (command == "gallery") return RunGalleryCommand(words);
    const Effect* effect = options::FindEffect(command);
    if (effect == nullptr) throw UsageError("unknown command '" + command + "'");
    return RunEffect(*effect, words);
}

}  // namespace
}  // namespace vexlor::cli

int main(int argc, char** argv) {
    vexlor::cli::InstallSignalHandlers();
    try {
        return vexlor::cli::Run(argc, argv);
    } catch (const vexlor::cli::UsageError& error) {
        std::fprintf(stderr, "vexlor: %s (see 'vexlor --help')\n", error.what());
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vexlor: %s\n", error.what());
        return 1;
    }
}
