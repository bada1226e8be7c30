// vexlor: applies one of the library's effects to a PNG file, or to a built-in sample frame.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "cli/Command.h"
#include "cli/Image.h"
#include "vexlor/Vexlor.h"

namespace vexlor::cli {
namespace {

struct VexlorDeleter {
    void operator()(IVexlor* vexlor) const { ReleaseVexlor(vexlor); }
};

void PrintOverview() {
    std::printf("usage: vexlor COMMAND [options] [INPUT.png] OUTPUT.png\n\n"
                "Applies a video effect to INPUT.png (without it, to a built-in sample frame)\n"
                "and writes OUTPUT.png. 'vexlor COMMAND --help' lists a command's options.\n\n"
                "commands:\n");
    for (const CommandSpec& command : Commands()) std::printf("  %-16s %s\n", command.name, command.summary);
}

void PrintCommand(const CommandSpec& command) {
    std::printf("usage: vexlor %s [options] [INPUT.png] OUTPUT.png\n\n%s\n\noptions:\n", command.name,
                command.summary);
    auto print = [](const std::string& left, const std::string& help) {
        std::printf("  %-24s %s\n", left.c_str(), help.c_str());
    };
    for (const OptionSpec& option : command.options) {
        std::string left = std::string("--") + option.name;
        if (option.value) left += std::string(" ") + option.value;
        std::string help = option.help;
        if (option.defaultValue) help += std::string(" (default ") + option.defaultValue + ")";
        print(left, help);
    }
    if (command.takesYuv) print("--yuv", "run the method on the frame converted to YUV");
    print("--help", "show this help");
}

const CommandSpec* Find(const std::string& name) {
    for (const CommandSpec& command : Commands())
        if (name == command.name) return &command;
    return nullptr;
}

const OptionSpec* FindOption(const CommandSpec& command, const std::string& name) {
    for (const OptionSpec& option : command.options)
        if (name == option.name) return &option;
    return nullptr;
}

int Run(int argc, char** argv) {
    if (argc < 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") {
        PrintOverview();
        return argc < 2 ? 2 : 0;
    }
    const CommandSpec* command = Find(argv[1]);
    if (command == nullptr) throw UsageError(std::string("unknown command '") + argv[1] + "'");

    std::map<std::string, std::string> values;
    std::vector<std::string> files;
    for (int i = 2; i < argc; ++i) {
        std::string word = argv[i];
        if (word == "--help" || word == "-h") {
            PrintCommand(*command);
            return 0;
        }
        if (word.rfind("--", 0) != 0 || word.size() == 2) {
            files.push_back(word);
            continue;
        }
        std::string name = word.substr(2), value;
        const std::size_t equals = name.find('=');
        const bool inlineValue = equals != std::string::npos;
        if (inlineValue) value = name.substr(equals + 1), name.resize(equals);
        if (name == "yuv" && command->takesYuv && !inlineValue) {
            values[name] = "";
            continue;
        }
        const OptionSpec* option = FindOption(*command, name);
        if (option == nullptr) throw UsageError("unknown option --" + name + " for " + command->name);
        if (option->value == nullptr) {
            if (inlineValue) throw UsageError("--" + name + " takes no value");
        } else if (!inlineValue) {
            if (++i == argc) throw UsageError("--" + name + " needs a value");
            value = argv[i];
        }
        values[name] = value;
    }
    if (files.empty() || files.size() > 2) throw UsageError("give [INPUT.png] OUTPUT.png");

    Image frame = files.size() == 2 ? LoadPng(files[0]) : SampleFrame();
    const Arguments arguments(command->options, std::move(values));
    const bool yuv = command->takesYuv && arguments.Flag("yuv");
    std::unique_ptr<IVexlor, VexlorDeleter> vexlor(GetVexlor(0));
    if (!vexlor) throw std::runtime_error("cannot create the effect object");
    if (yuv) ToYuv(frame);
    command->apply(*vexlor, frame, arguments);
    if (yuv) ToRgb(frame);
    SavePng(files.back(), frame);
    return 0;
}

}  // namespace
}  // namespace vexlor::cli

int main(int argc, char** argv) {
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
