// The subcommands of the vexlor tool. Each effect's command registers itself with
// VEXLOR_COMMAND; the tool loads the input (or makes its sample frame), converts it to YUV when
// asked, lets the command apply its effect and writes the result.
#pragma once

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/Image.h"
#include "vexlor/Vexlor.h"

namespace vexlor::cli {

// A mistake in what the user typed; reported as one line with the usage hint.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct OptionSpec {
    const char* name;          // without the leading dashes
    const char* value;         // what the value is, as shown in the help ("N", "X"); null for a flag
    const char* defaultValue;  // null for a flag
    const char* help;
};

// The options of one run, checked against the command's specs.
class Arguments {
public:
    Arguments(const std::vector<OptionSpec>& specs, std::map<std::string, std::string> values)
        : specs_(specs), values_(std::move(values)) {}

    double Number(const std::string& name) const;
    int Integer(const std::string& name) const;
    bool Flag(const std::string& name) const { return values_.count(name) != 0; }
    std::string Text(const std::string& name) const;

private:
    std::string Raw(const std::string& name) const;
    const std::vector<OptionSpec>& specs_;
    std::map<std::string, std::string> values_;
};

struct CommandSpec {
    const char* name;
    const char* summary;
    std::vector<OptionSpec> options;
    // The command has a --yuv flag: the frame is converted to a YUV frame before the effect and
    // back after it, so that the YUV path of the method runs on the same picture.
    bool takesYuv;
    // Applies the effect to `frame` in place; throws std::runtime_error when the method fails.
    std::function<void(IVexlor& vexlor, Image& frame, const Arguments& arguments)> apply;
};

bool RegisterCommand(CommandSpec spec);
const std::vector<CommandSpec>& Commands();

// Throws when a method reports failure.
void Check(HRESULT result, const char* method);

}  // namespace vexlor::cli

#define VEXLOR_COMMAND_CONCAT2(a, b) a##b
#define VEXLOR_COMMAND_CONCAT(a, b) VEXLOR_COMMAND_CONCAT2(a, b)
#define VEXLOR_COMMAND(...) \
    static const bool VEXLOR_COMMAND_CONCAT(registered_, __LINE__) = ::vexlor::cli::RegisterCommand(__VA_ARGS__)
