/*
 * Turns the text given for an effect's option into a checked value, and later turns that value
 * into pixels or fractions of one picture. Checking happens in two stages: Parse refuses what is
 * wrong for any picture with OptionError, while the size and position readers of Values, which
 * know the side, refuse what does not fit with PictureError. Defaults and host values go through
 * the same Parse, so a declared default has to satisfy its own option's rules. Values keeps a map
 * from option name to parsed value, in which a missing entry means a flag that is off or an option
 * that has no value yet.
 */
#include "options/Options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace vexlor::options {
namespace {

// Ten significant digits without trailing zeros, so a limit of 32767 prints as 32767 and 0.02 as
// 0.02. The longest such text, with sign and exponent, fits the buffer.
std::string Format(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

// The message starts with the option's name, a space and the text as given, the form in which
// RenameOptions finds the name and joins the value to it with an equals sign. Since it never
// returns, callers go on as if their check had passed.
[[noreturn]] void Fail(const Option& option, std::string_view text, const std::string& why) {
    throw OptionError("--" + std::string(option.name) + " " + std::string(text) + ": " + why);
}

// The whole text as a finite double, without the locale's say in the decimal point.
bool ToDouble(std::string_view text, double& value) {
    // from_chars takes a minus sign but no plus sign, so a leading plus is dropped first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end must be the end of the text, or "5abc" would pass as 5. from_chars also reads "inf"
    // and "nan", which isfinite turns away.
    return !text.empty() && error == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

void CheckRange(const Option& option, std::string_view text, double value, const char* unit) {
    if (!(value >= option.low && value <= option.high))
        Fail(option, text, "must lie in " + Format(option.low) + ".." + Format(option.high) + unit);
}

// The text must be longer than the unit itself: a bare "px" does not count as pixels and then
// fails as a number.
bool EndsWithPixels(std::string_view text) { return text.size() > 2 && text.substr(text.size() - 2) == "px"; }

// A fraction, or pixels written like 8px; `what` says what the value should look like.
Value ParseFractionOrPixels(const Option& option, std::string_view text, const char* what) {
    Value value;
    value.pixels = EndsWithPixels(text);
    // Only the two letters of the unit are cut off, so "8px" gives 8 while "8 px" fails on the
    // space left behind.
    if (!ToDouble(value.pixels ? text.substr(0, text.size() - 2) : text, value.number)) Fail(option, text, what);
    return value;
}

Value ParseSize(const Option& option, std::string_view text) {
    // For pixels only the option's range in pixels can be checked here. Whether they exceed
    // maxFraction depends on the picture, so Values::Pixels checks that later.
    const Value value = ParseFractionOrPixels(
        option, text, "is not a size: give a fraction of the shorter side like 0.02, or pixels like 8px");
    if (value.pixels) {
        CheckRange(option, text, value.number, " px");
    } else if (!(value.number >= 0 && value.number <= option.maxFraction)) {
        // A bare "8" lands here, being read as eight times the shorter side, which is why the
        // message explains how pixels are written.
        Fail(option, text, "as a fraction of the shorter side must lie in 0.." + Format(option.maxFraction) +
                               " (pixels are written like 8px)");
    } else if (value.number == 0 && option.low > 0) {
        // A fraction of 0 is refused only where the option's lowest size is above 0 pixels; with a
        // low of 0 it is a valid size.
        Fail(option, text, "must be above 0");
    }
    return value;
}

Value ParsePosition(const Option& option, std::string_view text) {
    const Value value =
        ParseFractionOrPixels(option, text, "is not a position: give a fraction like 0.25, or a pixel like 160px");
    // Pixels count from 0, so 32766 is the last one on a side of 32767. Parts of a pixel are
    // accepted, and Place rounds them down.
    if (value.pixels && !(value.number >= 0 && value.number < 32767)) Fail(option, text, "must lie in 0..32766 px");
    if (!value.pixels && !(value.number >= 0 && value.number <= 1))
        Fail(option, text, "as a fraction must lie in 0..1 (pixels are written like 160px)");
    return value;
}

Value ParseColor(const Option& option, std::string_view text) {
    const std::string_view digits = !text.empty() && text.front() == '#' ? text.substr(1) : text;
    Value value;
    // Parsing as an unsigned number in base 16 admits neither a sign nor a 0x prefix. With exactly
    // six digits required, "ff8000" gives 0xFF8000, red in the highest of the three bytes, and a
    // short form like "fff" is refused.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value.color, 16);
    if (digits.size() != 6 || error != std::errc() || end != digits.data() + digits.size())
        Fail(option, text, "is not a colour: give six hex digits RRGGBB, like ff8000");
    return value;
}

}  // namespace

// With no default text the constructor of Values stores nothing for a flag, so it starts as off.
Option Flag(const char* name, const char* help) { return {name, Kind::kFlag, nullptr, nullptr, 0, 0, 0, help}; }

// The limits are kept as doubles, which hold whole numbers exactly up to 2^53.
Option Integer(const char* name, const char* defaultText, int64_t low, int64_t high, const char* help) {
    return {name, Kind::kInteger, "N", defaultText, double(low), double(high), 0, help};
}

Option Number(const char* name, const char* valueName, const char* defaultText, double low, double high,
              const char* help) {
    return {name, Kind::kNumber, valueName, defaultText, low, high, 0, help};
}

// The limits are in pixels and maxFraction is a share of the shorter side. They are separate
// bounds, and a size has to meet both before an effect gets it.
Option Size(const char* name, const char* defaultText, double lowPixels, double highPixels, double maxFraction,
            const char* help) {
    return {name, Kind::kSize, "SIZE", defaultText, lowPixels, highPixels, maxFraction, help};
}

// The 0 and 1 stored here are not what ParsePosition checks against: it has its own limits for
// fractions and for pixels, so changing these two changes nothing there.
Option Position(const char* name, const char* defaultText, const char* help) {
    return {name, Kind::kPosition, "POS", defaultText, 0, 1, 0, help};
}

Option Choice(const char* name, const char* defaultText, std::vector<const char*> choices, const char* help) {
    return {name, Kind::kChoice, "WORD", defaultText, 0, 0, 0, help, std::move(choices)};
}

Option Color(const char* name, const char* defaultText, const char* help) {
    return {name, Kind::kColor, "RRGGBB", defaultText, 0, 0, 0, help};
}

// Has no default, so reading it before a host sets it throws OptionError from Get.
Option Text(const char* name, const char* valueName, const char* help) {
    return {name, Kind::kText, valueName, nullptr, 0, 0, 0, help};
}

// Starting best at 3 admits distances up to 2, and the second condition asks more of short names:
// one edit needs a name of at least 3 letters, two edits at least 5. "raduis" is one swap from
// "radius", and 2 x 1 < 6, so it is suggested. Among equally near names the first in the list
// wins.
std::string Nearest(std::string_view word, const std::vector<std::string_view>& names) {
    // Edit distance with swaps of neighbours, over three rows.
    auto distance = [](std::string_view a, std::string_view b) {
        // The rows belong to prefixes of a of length i - 2, i - 1 and i. The oldest is kept only
        // for the swap case, which looks back two letters in both words.
        std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
        // Turning an empty prefix of a into j letters of b takes j insertions.
        for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
        for (std::size_t i = 1; i <= a.size(); ++i) {
            current[0] = i;
            for (std::size_t j = 1; j <= b.size(); ++j) {
                const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
                // In order: remove a letter of a, insert a letter of b, or keep or change the
                // letter at no cost or 1.
                current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + change});
                // The last two letters of both prefixes are the same pair in reverse, so one swap
                // replaces what would otherwise cost two edits.
                if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                    current[j] = std::min(current[j], before[j - 2] + 1);
            }
            // The two swaps move each row back by one. The oldest row ends up as current, where
            // the next pass overwrites it.
            std::swap(before, previous);
            std::swap(previous, current);
        }
        // The last row filled was rotated into previous. With an empty a the loop never ran, and
        // this is the initial row's b.size().
        return previous[b.size()];
    };
    std::string nearest;
    std::size_t best = 3;
    if (word.size() > 64) return nearest;  // no name is that long
    for (const std::string_view name : names) {
        const std::size_t d = distance(word, name);
        if (d < best && 2 * d < name.size()) best = d, nearest = std::string(name);
    }
    return nearest;
}

std::string RenameOptions(std::string message, const std::vector<Option>& options,
                          const std::function<std::string(const Option&)>& name) {
    for (const Option& option : options) {
        const std::string flag = std::string("--") + option.name, renamed = name(option);
        for (std::size_t at = message.find(flag); at != std::string::npos; at = message.find(flag, at)) {
            const std::size_t end = at + flag.size();
            // A letter, digit or dash after the match means a longer name: "--size" must not be
            // replaced inside "--size-x".
            if (end < message.size() && (std::isalnum(static_cast<unsigned char>(message[end])) || message[end] == '-')) {
                at = end;  // another option whose name starts alike
                continue;
            }
            // The space after the name is replaced along with it, so "--radius 5: ..." becomes
            // "radius=5: ...". A name followed by a question mark, as in a suggestion, gets no
            // equals sign.
            const bool valueFollows = end < message.size() && message[end] == ' ';
            message.replace(at, flag.size() + (valueFollows ? 1 : 0), renamed + (valueFollows ? "=" : ""));
            // The search goes on behind the inserted name, so a new name that itself contains the
            // flag is not replaced again without end.
            at += renamed.size();
        }
    }
    return message;
}

std::string DescribeRange(const Option& option) {
    std::string range;
    switch (option.kind) {
        case Kind::kFlag: return "";
        case Kind::kInteger:
        case Kind::kNumber: range = Format(option.low) + ".." + Format(option.high); break;
        case Kind::kSize:
            range = "a fraction of the shorter side up to " + Format(option.maxFraction) + ", or " +
                    Format(option.low) + ".." + Format(option.high) + " px";
            break;
        case Kind::kPosition: range = "a fraction 0..1, or a pixel like 160px"; break;
        case Kind::kChoice:
            // Commas between the words and "or" before the last: three choices read "a, b or c".
            for (std::size_t i = 0; i < option.choices.size(); ++i)
                range += (i == 0 ? "" : i + 1 == option.choices.size() ? " or " : ", ") + std::string(option.choices[i]);
            break;
        case Kind::kColor: range = "hex RRGGBB"; break;
        case Kind::kText: break;
    }
    if (option.defaultText == nullptr) return range;
    range += std::string("; default ") + option.defaultText;
    // Shows what a default fraction means in practice: 0.02 gives 21.6, printed as 22 px. A
    // default already in pixels needs no such example.
    if (option.kind == Kind::kSize && !EndsWithPixels(option.defaultText))
        range += ", " + Format(std::round(Parse(option, option.defaultText).number * 1080)) +
                 " px on a 1080 px shorter side";
    return range;
}

Value Parse(const Option& option, std::string_view text) {
    Value value;
    switch (option.kind) {
        case Kind::kFlag:
            // An empty text means the flag was named without a value, which turns it on.
            if (text != "" && text != "true" && text != "false") Fail(option, text, "is a flag: it takes no value");
            value.flag = text != "false";
            break;
        case Kind::kInteger: {
            const std::string_view digits = !text.empty() && text.front() == '+' ? text.substr(1) : text;
            const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value.integer);
            // This comes before the range check so that "12.5", where parsing stops at the point,
            // is called not a whole number. Digits too many for 64 bits are consumed to the end
            // and so reach the range message below.
            if (digits.empty() || end != digits.data() + digits.size() || error == std::errc::invalid_argument)
                Fail(option, text, "is not a whole number");
            if (error == std::errc::result_out_of_range || value.integer < option.low || value.integer > option.high)
                Fail(option, text, "must lie in " + Format(option.low) + ".." + Format(option.high));
            // Lets Values::Number read an integer option too.
            value.number = double(value.integer);
            break;
        }
        case Kind::kNumber:
            if (!ToDouble(text, value.number)) Fail(option, text, "is not a number");
            CheckRange(option, text, value.number, "");
            break;
        case Kind::kSize: value = ParseSize(option, text); break;
        case Kind::kPosition: value = ParsePosition(option, text); break;
        case Kind::kChoice: {
            bool known = false;
            for (const char* choice : option.choices) known = known || text == choice;
            // A temporary option without a default makes DescribeRange return just the list of
            // words.
            if (!known) Fail(option, text, "must be " + DescribeRange(Choice("", nullptr, option.choices, "")));
            break;
        }
        case Kind::kColor: value = ParseColor(option, text); break;
        case Kind::kText:
            if (text.empty()) Fail(option, "''", "must not be empty");
            break;
    }
    // Set last because the helpers above replace the whole value. The text keeps its unit and
    // sign, and Pixels and Place quote it in their messages.
    value.text = std::string(text);
    return value;
}

// Only a reference to the list is kept, so the list must outlive this object. Defaults are stored
// with given left false, and an option without one gets no entry.
Values::Values(const std::vector<Option>& options) : options_(options) {
    for (const Option& option : options_)
        if (option.defaultText != nullptr) values_[option.name] = Parse(option, option.defaultText);
}

// An unknown name always throws, so callers can use the result unchecked. The message suggests a
// similar name if Nearest finds one.
const Option& Values::Find(std::string_view name) const {
    for (const Option& option : options_)
        if (name == option.name) return option;
    std::vector<std::string_view> names;
    for (const Option& option : options_) names.push_back(option.name);
    const std::string nearest = Nearest(name, names);
    throw OptionError("unknown option --" + std::string(name) + (nearest.empty() ? "" : "; did you mean --" + nearest + "?"));
}

void Values::Set(std::string_view name, std::string_view text) {
    const Option& option = Find(name);
    // Parsed before the map is touched, so a refused text leaves the earlier value in place.
    Value value = Parse(option, text);
    value.given = true;
    // A flag set to false is stored as no entry at all, because Flag only asks whether an entry
    // exists.
    if (option.kind == Kind::kFlag && !value.flag) {
        values_.erase(option.name);
        return;
    }
    values_[option.name] = std::move(value);
}

void Values::SetNumber(std::string_view name, double number) {
    const Option& option = Find(name);
    if (option.kind == Kind::kFlag) return Set(name, number != 0 ? "true" : "false");
    if (option.kind == Kind::kChoice || option.kind == Kind::kColor || option.kind == Kind::kText)
        throw OptionError("--" + std::string(name) + " takes a word, not a number");
    // Refused before conversion, as infinities and NaN have no place in any numeric kind.
    if (!std::isfinite(number)) Fail(option, Format(number), "is not a number");
    if (option.kind == Kind::kInteger && number != std::floor(number)) Fail(option, Format(number), "is not a whole number");
    // The shortest text that reads back as the same double.
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, number);
    // Going through Set applies the option's own checks and marks the value as given. The text
    // never ends in px, so a number for a size or position is taken as a fraction.
    Set(name, std::string_view(text, error == std::errc() ? std::size_t(end - text) : 0));
}

void Values::Reset(std::string_view name) {
    const Option& option = Find(name);
    // Erasing first matters for an option without a default, which is then left with no value.
    values_.erase(option.name);
    if (option.defaultText != nullptr) values_[option.name] = Parse(option, option.defaultText);
}

bool Values::Has(std::string_view name) const {
    // Called only for its exception: a misspelt name is an error, not a quiet false.
    Find(name);
    return values_.find(name) != values_.end();
}

bool Values::Given(std::string_view name) const { return Has(name) && values_.find(name)->second.given; }

// The reference points into the map and ends with the entry, so it must not be kept across a Reset
// or a flag being turned off.
const Value& Values::Get(std::string_view name) const {
    const Option& option = Find(name);
    const auto found = values_.find(name);
    if (found == values_.end()) throw OptionError("--" + std::string(option.name) + " has no value");
    return found->second;
}

bool Values::Flag(std::string_view name) const { return Has(name); }
int64_t Values::Integer(std::string_view name) const { return Get(name).integer; }
double Values::Number(std::string_view name) const { return Get(name).number; }
uint32_t Values::Color(std::string_view name) const { return Get(name).color; }
const std::string& Values::Text(std::string_view name) const { return Get(name).text; }

double Values::Pixels(std::string_view name, int32_t shorterSide, Notes& notes, bool whole) const {
    const Option& option = Find(name);
    const Value& value = Get(name);
    if (value.pixels) {
        // The pixel range was checked in Parse, leaving only the share of this picture: with
        // maxFraction 0.5 and a shorter side of 100, 50px passes and 51px throws. A size given in
        // pixels is returned as written, even when whole is set.
        if (value.number > option.maxFraction * shorterSide)
            throw PictureError("--" + std::string(option.name) + " " + value.text + " is more than " +
                               Format(option.maxFraction) + " of this picture's shorter side of " +
                               std::to_string(shorterSide) + " px");
        return value.number;
    }
    double pixels = value.number * shorterSide;
    // Rounding comes before the limits, so 0.002 of 100 px becomes 0 and is then raised to the
    // option's low. Raising is silent; only cutting down to high adds a note.
    if (whole) pixels = std::round(pixels);
    if (pixels > option.high || pixels < option.low) {
        const double cut = pixels > option.high ? option.high : option.low;
        if (pixels > option.high)
            notes.push_back("--" + std::string(option.name) + " " + value.text + " of " + std::to_string(shorterSide) +
                            " px is " + Format(pixels) + " px, more than the " + Format(option.high) +
                            " px the effect takes: " + Format(cut) + " px used");
        pixels = cut;
    }
    return pixels;
}

int32_t Values::Place(std::string_view name, int32_t side) const {
    const Value& value = Get(name);
    // Rounds down: 0.25 of a side of 1919 is 479.75 and gives 479.
    if (!value.pixels) return static_cast<int32_t>(std::floor(value.number * side));
    // Columns and rows count from 0, so on a side of 160 the last valid pixel is 159 and 160px is
    // refused.
    if (!(value.number < side))
        throw PictureError("--" + std::string(name) + " " + value.text + " lies outside the picture, which is " +
                           std::to_string(side) + " px along that side");
    return static_cast<int32_t>(std::floor(value.number));
}

double Values::Fraction(std::string_view name, int32_t side) const {
    const Value& value = Get(name);
    if (!value.pixels) return value.number;
    Place(name, side);  // checks that the pixel lies on the picture
    // A pixel becomes its share of the side: 160px on a side of 640 gives 0.25.
    return side > 0 ? value.number / side : 0.0;
}

}  // namespace vexlor::options
