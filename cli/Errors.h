// What the tool reports: a usage error (exit code 2) is a command line that cannot be run, found
// before anything is read or written; any other error (exit code 1) is a picture that could not be
// read, made or written, with the reason.
#pragma once

#include <stdexcept>
#include <string>

namespace vexlor::cli {

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The system's text for errno, as in "cannot open x.png: Permission denied".
std::string SystemError(const std::string& what, int error);

}  // namespace vexlor::cli
