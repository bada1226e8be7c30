// The frei0r filter of one of the library's effects. Every plug-in is the same code (Plugin.cpp)
// with the name of its effect in options/.
#pragma once

namespace vexlor::frei0r {

extern const char* const kEffectName;

}  // namespace vexlor::frei0r
