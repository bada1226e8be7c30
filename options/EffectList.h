// The effects of options/Effect.h, one maker per command of the method table
// (effects/MethodTable.h): commands::glow() is defined in options/commands/glow.cpp. A command
// of the table without its file leaves its maker undefined, and the options layer does not link.
#pragma once

#include "effects/MethodTable.h"
#include "options/Effect.h"

namespace vexlor::options::commands {

#define VEXLOR_COMMAND_MAKER(name, Params, command, ...) Effect command();
VEXLOR_METHODS(VEXLOR_COMMAND_MAKER)
#undef VEXLOR_COMMAND_MAKER

}  // namespace vexlor::options::commands
