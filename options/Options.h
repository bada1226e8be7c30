// The options of the effects in the terms a person uses: fractions of the picture, pixels, degrees,
// colours as hex. Each option is declared once with its type, range, default and help; the values
// given for it are parsed and checked here, so that the tool, the Python module and any other host
// enforce the same rules and print the same help. Nothing here knows of files or of argv.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vexlor::options {

// A value that is wrong whatever the picture: not a number, outside its range, an unknown option.
// The message names the option.
struct OptionError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// A picture the effect cannot take, or a value that does not fit this picture; the message says
// which limit or which option.
struct PictureError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class Kind {
    kFlag,      // present or not
    kInteger,   // a whole number in [low, high]
    kNumber,    // a finite number in [low, high]
    kSize,      // a fraction of the picture's shorter side ("0.02"), or pixels ("8px") in [low, high]
    kPosition,  // a fraction of the width or height in 0..1 ("0.25"), or a pixel column or row ("160px")
    kChoice,    // one of `choices`
    kColor,     // RRGGBB or #RRGGBB
    kText,      // any text but an empty one (a host's own options: names of files)
};

struct Option {
    const char* name;  // without the leading dashes; also the Python keyword, with '-' as '_'
    Kind kind;
    const char* valueName;    // what the value is, as the help shows it: "N", "SIZE", "DEGREES"
    const char* defaultText;  // parsed like a given value; null for a flag or a derived default
    double low = 0, high = 0;  // the range; of a size, in pixels
    double maxFraction = 0;    // a size given as a fraction: at most this much of the shorter side
    const char* help = "";
    std::vector<const char*> choices = {};
};

// Declarations of the usual kinds.
Option Flag(const char* name, const char* help);
Option Integer(const char* name, const char* defaultText, int64_t low, int64_t high, const char* help);
Option Number(const char* name, const char* valueName, const char* defaultText, double low, double high,
              const char* help);
Option Size(const char* name, const char* defaultText, double lowPixels, double highPixels, double maxFraction,
            const char* help);
Option Position(const char* name, const char* defaultText, const char* help);
Option Choice(const char* name, const char* defaultText, std::vector<const char*> choices, const char* help);
Option Color(const char* name, const char* defaultText, const char* help);
Option Text(const char* name, const char* valueName, const char* help);

// The name nearest to a misspelt `word`, or "" when none is near: at most two letters added,
// removed, changed or swapped, and fewer than half the name's letters.
std::string Nearest(std::string_view word, const std::vector<std::string_view>& names);

// A message of this layer, which names options as a command line does ("--radius 5: ..."), with
// each option of `options` named as `name` gives it and a value after '=' ("radius=5: ...").
std::string RenameOptions(std::string message, const std::vector<Option>& options,
                          const std::function<std::string(const Option&)>& name);

// The range and default of an option as the help prints them: "1..255, default 32".
std::string DescribeRange(const Option& option);

// One parsed value.
struct Value {
    bool flag = false;
    int64_t integer = 0;
    double number = 0;    // a number, or a size or position in pixels or as a fraction
    bool pixels = false;  // a size or position given in pixels
    uint32_t color = 0;   // 0xRRGGBB
    std::string text;     // as given
    bool given = false;   // set by the host, not a default
};

// Parses `text` as a value of `option`; throws OptionError naming the option.
Value Parse(const Option& option, std::string_view text);

// What a value for a picture came to when it had to be brought within the library's limits.
using Notes = std::vector<std::string>;

// The values of one effect's options: those given, and the defaults of the others.
class Values {
public:
    explicit Values(const std::vector<Option>& options);

    // Sets an option from its text (a command-line word, a Python string); a flag takes "" or
    // "true"/"false". Throws OptionError.
    void Set(std::string_view name, std::string_view text);
    // Sets a number, an integer, a size or position as a fraction, or a flag from a host's numeric
    // value. Throws OptionError.
    void SetNumber(std::string_view name, double value);
    // Gives an option its default again (none, for an option whose default is derived).
    void Reset(std::string_view name);

    bool Has(std::string_view name) const;    // given, or with a default
    bool Given(std::string_view name) const;  // set by the host
    bool Flag(std::string_view name) const;
    int64_t Integer(std::string_view name) const;
    double Number(std::string_view name) const;
    uint32_t Color(std::string_view name) const;
    const std::string& Text(std::string_view name) const;

    // A size in pixels of a picture whose shorter side is `shorterSide`: a fraction is rounded to
    // whole pixels (unless not `whole`) and brought within the option's pixel range, with a note
    // when it had to be cut. Pixels past the option's largest fraction of this picture are a
    // PictureError.
    double Pixels(std::string_view name, int32_t shorterSide, Notes& notes, bool whole = true) const;
    // A position in pixels along a side of `side` pixels; a pixel outside the side is a PictureError.
    int32_t Place(std::string_view name, int32_t side) const;
    // A position as a fraction of the side.
    double Fraction(std::string_view name, int32_t side) const;

    const std::vector<Option>& options() const { return options_; }

private:
    const Option& Find(std::string_view name) const;
    const Value& Get(std::string_view name) const;

    const std::vector<Option>& options_;
    std::map<std::string, Value, std::less<>> values_;
};

}  // namespace vexlor::options
