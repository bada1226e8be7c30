// vexlor gallery: every effect at its defaults on one picture, and a contact sheet of them.
#pragma once

#include <string>

#include "cli/Tool.h"

namespace vexlor::cli {

// Writes DIR/original.png, DIR/<command>.png for every effect and DIR/index.html; `input` empty
// is the sample picture. Throws for what stops the whole gallery; returns false when some effect
// failed (each is reported).
bool RunGallery(const Settings& settings, const std::string& input, const std::string& folder);

}  // namespace vexlor::cli
