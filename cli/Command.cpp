/*
 * Keeps the sorted list of subcommands and turns option text into checked values. Commands add
 * themselves during static initialisation, before main runs. Later a command's apply function asks
 * for its options by name, and bad text becomes a UsageError.
 */
#include "cli/Command.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace vexlor::cli {

// A local static is built on first use, so registration works whichever source file is initialised
// first.
std::vector<CommandSpec>& Registry() {
    static std::vector<CommandSpec> commands;
    return commands;
}

bool RegisterCommand(CommandSpec spec) {
    auto& commands = Registry();
    auto at = commands.begin();
    while (at != commands.end() && std::string(at->name) < spec.name) ++at;
    // Inserted in name order, so the list is sorted whatever the order of registration.
    commands.insert(at, std::move(spec));
    return true;
}

const std::vector<CommandSpec>& Commands() { return Registry(); }

std::string Arguments::Raw(const std::string& name) const {
    if (auto found = values_.find(name); found != values_.end()) return found->second;
    for (const OptionSpec& spec : specs_)
        if (name == spec.name && spec.defaultValue != nullptr) return spec.defaultValue;
    throw UsageError("--" + name + " is required");
}

double Arguments::Number(const std::string& name) const {
    const std::string text = Raw(name);
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    // Rejects trailing text ("12px"), overflow ("1e999") and "nan", which strtod itself accepts.
    if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(value))
        throw UsageError("--" + name + ": '" + text + "' is not a number");
    return value;
}

int Arguments::Integer(const std::string& name) const {
    const std::string text = Raw(name);
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || value < INT32_MIN || value > INT32_MAX)
        throw UsageError("--" + name + ": '" + text + "' is not a whole number");
    return static_cast<int>(value);
}

std::string Arguments::Text(const std::string& name) const { return Raw(name); }

void Check(HRESULT result, const char* method) {
    if (result != S_OK) throw std::runtime_error(std::string(method) + " failed");
}

}  // namespace vexlor::cli
