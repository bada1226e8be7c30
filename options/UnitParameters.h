// The options of an effect as a host sees them whose parameters are booleans, numbers in 0..1,
// colours of three fractions and strings: the frei0r plug-ins' view. Each number maps linearly
// onto its option's range (a size onto fractions of the shorter side, so that it scales with the
// frame; a position is its fraction of the width or height), a choice is a string. A position
// stays two numbers, NAME-x and NAME-y, rather than one frei0r position: MLT's frei0r module sets
// no position parameter. The values land in the same Values the tool fills, so every rule and
// every table is the tool's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "options/Effect.h"

namespace vexlor::options {

enum class UnitType { kBool, kDouble, kColor, kString };

struct UnitParameter {
    const Option* option;
    UnitType type;
    std::string explanation;  // the option's help, what 0..1 stands for, and the default
};

// The name a host lists the effect by: vexlor_<effect>, the plug-in file's name.
std::string UnitPluginName(const Effect& effect);

// The span of a number parameter's option that 0..1 maps onto linearly: low..high, of a size
// 0..maxFraction of the shorter side, of a position 0..1 of the side.
struct UnitSpan {
    double low, high;
};
UnitSpan SpanOf(const Option& option);

// The parameters of an effect, in the order of its options.
std::vector<UnitParameter> UnitParameters(const Effect& effect);

// A parameter's value as the host sets and reads it: a number in 0..1, or a colour as 0xRRGGBB,
// or a string.
struct UnitValue {
    double number = 0;
    uint32_t color = 0;
    std::string text;
};

// Sets the options behind a parameter. Numbers are brought into 0..1 and a NaN is ignored, as
// frei0r leaves values outside its range to the plug-in. An option without a default takes it
// back at 0. Throws OptionError for a string that is not one of the choices.
void SetUnit(const UnitParameter& parameter, Values& values, const UnitValue& value);

// The parameter's value in `values`.
UnitValue GetUnit(const UnitParameter& parameter, const Values& values);

}  // namespace vexlor::options
