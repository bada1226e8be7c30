// A position on the command line: a fraction of the frame's side ("0.25") or a pixel ("160px").
#pragma once

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "cli/Command.h"

namespace vexlor::cli {

inline int Position(const Arguments& arguments, const std::string& name, int side) {
    const std::string text = arguments.Text(name);
    const bool pixels = text.size() > 2 && text.compare(text.size() - 2, 2, "px") == 0;
    const std::string number = pixels ? text.substr(0, text.size() - 2) : text;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(number.c_str(), &end);
    const double position = std::floor(pixels ? value : value * side);
    if (number.empty() || *end != '\0' || errno != 0 || !(std::fabs(position) < 1e9))
        throw UsageError("--" + name + ": '" + text + "' is not a fraction or a pixel like 160px");
    return static_cast<int>(position);
}

}  // namespace vexlor::cli
