/*
 * Translates between an effect's options and a host that knows only booleans, numbers in 0..1,
 * colours and strings. UnitParameters types each option by its kind and then has Explain describe
 * it, reading the defaults through GetUnit. SetUnit maps a host value onto the option's span and
 * stores it as text in the caller's Values; GetUnit goes the other way through ToUnit. Both
 * directions and the explanation take their limits from SpanOf, so a change there moves all three
 * together.
 */
#include "options/UnitParameters.h"

#include <algorithm>
#include <cmath>
#include <charconv>
#include <system_error>
#include <string_view>

namespace vexlor::options {
namespace {

// A number as an option's text, whatever the host's locale. Twelve digits turn the small error of
// the linear mapping back into the value a person means (0.575 of -10..10 is 1.5, not
// 1.4999999999999996).
std::string Text(double value, int digits = 12) {
    char text[40];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::general, digits);
    return std::string(text, error == std::errc() ? end : text);
}

// from_chars leaves the value alone when it fails, so text that is no number reads as 0. Like
// to_chars, it ignores the locale.
double Number(const std::string& text) {
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

std::string Short(double value) { return Text(value, 4); }

// to_chars writes no leading zeros, so they are put back to make six digits: 0x0000FF gives "ff"
// and then "0000ff". The mask drops any bits above the 24 of the colour.
std::string Hex(uint32_t color) {
    char digits[8];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, color & 0xFFFFFF, 16);
    const std::string text(digits, error == std::errc() ? end : digits);
    return std::string(6 - std::min<std::size_t>(6, text.size()), '0') + text;
}

double Low(const Option& option) { return SpanOf(option).low; }
double High(const Option& option) { return SpanOf(option).high; }

// Inverts the linear mapping of SetUnit: 1.5 in -10..10 is 11.5 / 20 = 0.575. An empty span gives
// 0 instead of a division by zero.
double ToUnit(const Option& option, double value) {
    const double span = High(option) - Low(option);
    return span > 0 ? std::clamp((value - Low(option)) / span, 0.0, 1.0) : 0.0;
}

// A number of -10..10 with default 1.5 ends in "0..1 maps onto -10..10; default 0.575 (1.5)",
// which shows the default both as the host sets it and as the tool takes it.
std::string Explain(const UnitParameter& parameter, const Values& defaults) {
    const Option& option = *parameter.option;
    std::string text = option.help;
    const UnitValue value = GetUnit(parameter, defaults);
    switch (parameter.type) {
        case UnitType::kBool: return text + "; default " + (defaults.Flag(option.name) ? "on" : "off");
        case UnitType::kColor: return text + "; default #" + option.defaultText;
        case UnitType::kString: return text + ": " + DescribeRange(option);
        case UnitType::kDouble: break;
    }
    if (option.kind == Kind::kPosition)
        return text + ", a fraction of the " + (std::string_view(option.name).ends_with("-y") ? "height" : "width") +
               "; default " + option.defaultText;
    text += "; 0..1 maps onto " + Short(Low(option)) + ".." + Short(High(option));
    if (option.kind == Kind::kSize) text += " of the frame's shorter side";
    // This must come before the last line, which appends the default's text and so needs one. The
    // wording matches SetUnit, where 0 resets such an option.
    if (option.defaultText == nullptr) return text + "; 0, the default, leaves it derived";
    return text + "; default " + Short(value.number) + " (" + option.defaultText + ")";
}

}  // namespace

std::string UnitPluginName(const Effect& effect) { return std::string("vexlor_") + effect.name; }

UnitSpan SpanOf(const Option& option) {
    return option.kind == Kind::kSize ? UnitSpan{0, option.maxFraction} : UnitSpan{option.low, option.high};
}

// The parameters point into effect.options, so the effect must outlive them and its options must
// stay in place.
std::vector<UnitParameter> UnitParameters(const Effect& effect) {
    std::vector<UnitParameter> parameters;
    for (const Option& option : effect.options) {
        // Numbers, integers, sizes and positions keep this type; the switch changes only the
        // others.
        UnitParameter parameter{&option, UnitType::kDouble, ""};
        switch (option.kind) {
            case Kind::kFlag: parameter.type = UnitType::kBool; break;
            case Kind::kColor: parameter.type = UnitType::kColor; break;
            case Kind::kChoice: parameter.type = UnitType::kString; break;
            case Kind::kText: continue;  // a host's own options
            default: break;
        }
        parameters.push_back(std::move(parameter));
    }
    // Nothing has been set in these Values, so what Explain reads from them are the defaults.
    const Values defaults(effect.options);
    for (UnitParameter& parameter : parameters) parameter.explanation = Explain(parameter, defaults);
    return parameters;
}

void SetUnit(const UnitParameter& parameter, Values& values, const UnitValue& value) {
    const Option& option = *parameter.option;
    auto unit = [](double x, double& result) {
        // clamp would let a NaN through, so it is turned away first and the option keeps its
        // value. Infinities are clamped to 0 or 1.
        if (std::isnan(x)) return false;
        result = std::clamp(x, 0.0, 1.0);
        return true;
    };
    double x = 0;
    switch (parameter.type) {
        case UnitType::kBool:
            if (unit(value.number, x)) values.Set(option.name, x >= 0.5 ? "true" : "false");
            return;
        case UnitType::kColor: values.Set(option.name, Hex(value.color)); return;
        case UnitType::kString: values.Set(option.name, value.text); return;
        case UnitType::kDouble: break;
    }
    if (!unit(value.number, x)) return;
    // Only an exact 0 resets the option, and this must come before the mapping, which would turn 0
    // into the low end as a set value.
    if (x == 0 && option.defaultText == nullptr) return values.Reset(option.name);
    double number = Low(option) + x * (High(option) - Low(option));
    // Halves round away from zero: 0.5 of 1..64 is 32.5 and becomes 33.
    if (option.kind == Kind::kInteger) number = std::round(number);
    // A size of at least a pixel takes its smallest fraction, which comes to that pixel.
    if (option.kind == Kind::kSize && number == 0 && option.low > 0) number = 1e-9;
    // The trip through twelve-digit text and back comes before the clamp, so the limits are
    // compared with the cleaned value.
    values.Set(option.name, Text(std::clamp(Number(Text(number)), Low(option), High(option))));
}

// Reading back may not return the number that was set: a flag gives 0 or 1, and an integer gives
// the place of its rounded value, so 0.5 of 1..64 is stored as 33 and reads as 32 / 63, about
// 0.508.
UnitValue GetUnit(const UnitParameter& parameter, const Values& values) {
    const Option& option = *parameter.option;
    UnitValue value;
    switch (parameter.type) {
        case UnitType::kBool: value.number = values.Flag(option.name) ? 1 : 0; break;
        case UnitType::kColor: value.color = values.Color(option.name); break;
        case UnitType::kString: value.text = values.Text(option.name); break;
        case UnitType::kDouble:
            // An option without a value reads as 0, the number that makes SetUnit reset it.
            value.number = values.Has(option.name) ? ToUnit(option, values.Number(option.name)) : 0;
            break;
    }
    return value;
}

}  // namespace vexlor::options
