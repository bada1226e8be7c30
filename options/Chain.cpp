/*
 * Turns the text of an effect chain into Steps and runs them on frames. ParseChain cuts the text
 * level by level with Split, at commas, then the first '=', then colons, and removes quotes only
 * at the last level with Unquote. Each option goes through Step::Set, which stores one value or a
 * list of keyframes, and Step::Check then validates the whole step. For a frame, RunsAt drops the
 * steps whose range excludes the time and resolves the rest with Step::At; ApplyChain hands that
 * list to ApplyEffects. User errors found on the way are thrown as OptionError.
 */
#include "options/Chain.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace vexlor::options {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The whole text as a finite double.
bool ToNumber(std::string_view text, double& value) {
    // from_chars takes a leading '-' but not a '+', so the plus is dropped here.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing text such as "5s", and isfinite refuses "inf" and "nan",
    // which from_chars accepts. `value` may have been written even when this returns false.
    return !text.empty() && error == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
    return text;
}

// The shortest text that reads back as the same double.
std::string NumberText(double value) {
    // The shortest form of a double needs at most 24 characters, as in -2.2250738585072014e-308,
    // so 32 are enough.
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return std::string(text, error == std::errc() ? end : text);
}

// The kinds that can be interpolated. For any other kind a ':' in the text is part of the value
// and does not start keyframes.
bool IsNumeric(Kind kind) {
    return kind == Kind::kInteger || kind == Kind::kNumber || kind == Kind::kSize || kind == Kind::kPosition;
}

// Splits quoted and escaped text at the separators outside quotes, keeping the quotes and
// escapes in the parts for the next level. Throws OptionError for a quote left open or a
// backslash at the end.
std::vector<std::string_view> Split(std::string_view text, std::string_view separators, std::size_t most = 0) {
    // The parts are views into `text`, which must outlive them. Empty text gives one empty part,
    // so the result is never empty. `most` limits the number of parts, 0 meaning no limit: with
    // "=" and 2, "radius=a=b" gives "radius" and "a=b".
    std::vector<std::string_view> parts;
    std::size_t begin = 0;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // A backslash inside quotes is plain text; only the closing quote matters here.
            quoted = c != '\'';
        } else if (c == '\'') {
            quoted = true;
        } else if (c == '\\') {
            // The increment steps over the escaped character, so an escaped separator or quote is
            // not acted on.
            if (++i == text.size()) throw OptionError("the chain ends in a backslash, which escapes nothing");
        } else if (separators.find(c) != std::string_view::npos && (most == 0 || parts.size() + 1 < most)) {
            parts.push_back(text.substr(begin, i - begin));
            begin = i + 1;
        }
    }
    if (quoted) throw OptionError("a quote (') in the chain is not closed: " + std::string(text));
    parts.push_back(text.substr(begin));
    return parts;
}

// The text of a part without its quotes and escapes, and without the spaces around it that no
// quote or escape keeps.
std::string Unquote(std::string_view part) {
    // Works on a part that Split has produced. Traced on " 'a ' b  ": the leading space goes, the
    // quoted "a " sets `kept` to 2, the b moves it to 4, and the two spaces at the end are cut by
    // the resize, leaving "a  b".
    std::string text;
    std::size_t kept = 0;  // the length up to the last character a quote or escape kept, or not a space
    bool quoted = false;
    while (!part.empty() && IsSpace(part.front())) part.remove_prefix(1);  // a space at the end may be escaped
    for (std::size_t i = 0; i < part.size(); ++i) {
        const char c = part[i];
        if (quoted) {
            if (c == '\'') {
                quoted = false;
            } else {
                text += c;
                kept = text.size();
            }
        } else if (c == '\'') {
            quoted = true;
        } else {
            text += c == '\\' ? part[++i] : c;  // Split left no backslash at the end
            if (c == '\\' || !IsSpace(c)) kept = text.size();
        }
    }
    text.resize(kept);
    return text;
}

std::vector<std::string_view> Names(const std::vector<Option>& options) {
    std::vector<std::string_view> names;
    for (const Option& option : options) names.push_back(option.name);
    return names;
}

}  // namespace

const std::vector<Option>& StepOptions() {
    // Set handles `enable` itself, before it looks at the effect's options; in this file the table
    // serves the suggestions for misspelt names and the wording of errors.
    static const std::vector<Option> options = {
        Text("enable", "RANGE",
             "apply the effect from A to B seconds only, written A-B or between(t,A,B); the other frames pass "
             "through unchanged"),
    };
    return options;
}

TimeRange ParseTimeRange(std::string_view text) {
    // Kept for the messages, since `text` is trimmed below.
    const std::string given(text);
    // Always throws; the return type is only nominal, and callers ignore it.
    auto fail = [&]() -> TimeRange {
        throw OptionError("--enable " + given + ": give a range of seconds like 2-5 or between(t,2,5)");
    };
    std::string_view start, end;
    text = Trim(text);
    if (text.starts_with("between(") && text.ends_with(")")) {
        // "between(" is 8 characters and the ")" one more, so "between(t,2,5)", 14 long, leaves
        // the 5 characters "t,2,5".
        const std::string_view arguments = text.substr(8, text.size() - 9);
        // Without a first comma, `first + 1` wraps to 0 and the second search finds nothing
        // either; the check below refuses both cases before the positions are used.
        const std::size_t first = arguments.find(','), second = arguments.find(',', first + 1);
        if (first == std::string_view::npos || second == std::string_view::npos ||
            arguments.find(',', second + 1) != std::string_view::npos || Trim(arguments.substr(0, first)) != "t")
            fail();
        start = Trim(arguments.substr(first + 1, second - first - 1)), end = Trim(arguments.substr(second + 1));
    } else {
        // The search starts at 1 so that a leading '-' is read as a sign: "-1-5" splits into -1
        // and 5, and is then refused for its negative start, not for its form.
        const std::size_t dash = text.find('-', 1);
        if (dash == std::string_view::npos) fail();
        start = Trim(text.substr(0, dash)), end = Trim(text.substr(dash + 1));
    }
    TimeRange range;
    // ToNumber refuses empty text, so a range open at one end, like "2-", fails here.
    if (!ToNumber(start, range.start) || !ToNumber(end, range.end)) fail();
    if (!(range.start >= 0 && range.start <= range.end))
        throw OptionError("--enable " + given + ": the range must start at 0 seconds or later and end no earlier");
    return range;
}

// The step keeps a pointer to the effect, and its keyframes point to the effect's options, so the
// effect must outlive it. None of these point into the step itself, so steps can be copied and
// moved.
Step::Step(const Effect& effect) : effect_(&effect), values_(effect.options) {}

Step::Keyframes Step::ParseKeyframes(const Option& option, std::string_view text) const {
    const std::string given = "--" + std::string(option.name) + " " + std::string(text);
    Keyframes keyframes{&option, false, {}};
    std::size_t at = 0;
    while (true) {
        while (at < text.size() && IsSpace(text[at])) ++at;
        if (at == text.size()) break;
        std::size_t end = at;
        while (end < text.size() && !IsSpace(text[end])) ++end;
        const std::string_view pair = text.substr(at, end - at);
        at = end;
        const std::size_t colon = pair.find(':');
        double time = 0;
        if (colon == std::string_view::npos || !ToNumber(pair.substr(0, colon), time) || time < 0)
            throw OptionError(given + ": keyframes are TIME:VALUE pairs separated by spaces, like '0:0.01 5:0.05', "
                              "with times of 0 seconds or more");
        // Strictly increasing, because TextAt divides by the difference of neighbouring times.
        if (!keyframes.points.empty() && !(time > keyframes.points.back().first))
            throw OptionError(given + ": the keyframes' times must increase");
        const Value value = Parse(option, pair.substr(colon + 1));
        // Each value is compared with the one before, so a single flag for the whole list is
        // enough for TextAt to write the unit back.
        if (!keyframes.points.empty() && value.pixels != keyframes.pixels)
            throw OptionError(given + ": the keyframes mix pixels and fractions; give all of them one way");
        keyframes.pixels = value.pixels;
        keyframes.points.emplace_back(time, value.number);
    }
    return keyframes;  // the text holds a ':', so a pair at least
}

void Step::Set(std::string_view name, std::string_view text) {
    if (name == "enable") {
        enable_ = ParseTimeRange(text);
        return;
    }
    std::vector<std::string_view> names = Names(effect_->options);
    for (const Option& option : StepOptions()) names.push_back(option.name);
    const auto found = std::find_if(effect_->options.begin(), effect_->options.end(),
                                    [&](const Option& option) { return name == option.name; });
    if (found == effect_->options.end()) {
        const std::string nearest = Nearest(name, names);
        throw OptionError("unknown option --" + std::string(name) +
                          (nearest.empty() ? "" : "; did you mean --" + nearest + "?"));
    }
    // The last value given holds: keyframes, or one value.
    auto forget = [&] {
        // Comparing addresses works because both point into the same effect's option list.
        std::erase_if(keyframes_, [&](const Keyframes& keyframes) { return keyframes.option == &*found; });
    };
    if (IsNumeric(found->kind) && text.find(':') != std::string_view::npos) {
        Keyframes keyframes = ParseKeyframes(*found, text);
        // The plain values hold the keyframes' value at time 0, so values() has an entry for this
        // option too. Old keyframes are forgotten only after this call, so a text it refuses
        // leaves them in place.
        values_.Set(name, TextAt(keyframes, 0));
        forget();
        keyframes_.push_back(std::move(keyframes));
        return;
    }
    if (found->kind == Kind::kFlag && (text == "1" || text == "0")) text = text == "1" ? "true" : "false";
    values_.Set(name, text);
    forget();
}

std::string Step::TextAt(const Keyframes& keyframes, double time) {
    const auto& points = keyframes.points;
    // The first point later than `time`. A time equal to a point's therefore has that point just
    // before `after`, and gives its value.
    const auto after = std::upper_bound(points.begin(), points.end(), time,
                                        [](double t, const std::pair<double, double>& point) { return t < point.first; });
    double value;
    if (after == points.begin()) {
        value = points.front().second;
    } else if (after == points.end()) {
        value = points.back().second;
    } else {
        const auto& [t0, v0] = *(after - 1);
        const auto& [t1, v1] = *after;
        // For "0:0.01 5:0.05" at 2.5 s this is 0.01 + 0.04 * 0.5 = 0.03. The clamp keeps
        // floating-point rounding from carrying the value past either keyframe.
        value = std::clamp(v0 + (v1 - v0) * ((time - t0) / (t1 - t0)), std::min(v0, v1), std::max(v0, v1));
    }
    // Halves round away from zero, so 2.5 becomes 3.
    if (keyframes.option->kind == Kind::kInteger) value = std::round(value);
    return NumberText(value) + (keyframes.pixels ? "px" : "");
}

Values Step::At(double time) const {
    Values values = values_;
    // Set keeps at most one list of keyframes per option, so the order of this loop does not
    // matter.
    for (const Keyframes& keyframes : keyframes_) values.Set(keyframes.option->name, TextAt(keyframes, time));
    return values;
}

void Step::Check() const {
    if (effect_->validate == nullptr) return;
    effect_->validate(values_);
    for (const Keyframes& keyframes : keyframes_)
        for (const auto& point : keyframes.points) {
            try {
                // At fills in all keyframed options at this time, so one option's keyframe is also
                // tested against the interpolated values of the others.
                effect_->validate(At(point.first));
            } catch (const OptionError& error) {
                throw OptionError(std::string(error.what()) + " at " + NumberText(point.first) + " s");
            }
        }
}

Chain ParseChain(std::string_view text) {
    if (Trim(text).empty()) throw OptionError("the chain is empty: give effects like glow=radius=0.02,kaleidoscope");
    Chain chain;
    const std::vector<std::string_view> parts = Split(text, ",;[]");
    // A ';' or '[' outside quotes splits too, but has no place in a chain.
    std::size_t at = 0;
    for (const std::string_view part : parts) {
        // `at` is the part's offset in the text before this line and that of the separator after
        // it. In "glow;x" the first part moves it to 4, where the ';' is refused. After the last
        // part it equals the text's size, and there is no separator to test.
        at += part.size();
        if (at < text.size() && text[at] != ',')
            throw OptionError(std::string("'") + text[at] +
                              "' in the chain: a chain is effects separated by commas, without the ';' and "
                              "[labels] of filter graphs (quote the text that holds one)");
        ++at;
    }
    for (std::size_t index = 0; index < parts.size(); ++index) {
        const std::string where = "effect " + std::to_string(index + 1) + " of the chain";
        // Only the first '=' separates here, so "glow=radius=0.02:strength=1" keeps
        // "radius=0.02:strength=1" whole for the split at colons.
        const std::vector<std::string_view> nameAndOptions = Split(parts[index], "=", 2);
        const std::string name = Unquote(nameAndOptions[0]);
        if (name.empty())
            throw OptionError(where + " has no name" +
                              (Trim(parts[index]).empty() ? " (two commas, or one at an end)" : ""));
        const Effect* effect = FindEffect(name);
        if (effect == nullptr) {
            std::vector<std::string_view> names;
            for (const Effect& known : Effects()) names.push_back(known.name);
            const std::string nearest = Nearest(name, names);
            throw OptionError("unknown effect '" + name + "' in the chain" +
                              (nearest.empty() ? "" : "; did you mean " + nearest + "?"));
        }
        Step step(*effect);
        // Step words its errors with "--" before option names; this rewords them for a chain,
        // where names have no dashes, and adds the effect and its place.
        auto inChainTerms = [&](const OptionError& error) {
            std::vector<Option> named = effect->options;
            named.insert(named.end(), StepOptions().begin(), StepOptions().end());
            std::string message =
                RenameOptions(error.what(), named, [](const Option& option) { return std::string(option.name); });
            // The unknown name is not among the options passed to RenameOptions, so its dashes are
            // removed here: "unknown option " is 15 characters, and the 2 after it are the "--".
            if (const std::size_t at = message.find("unknown option --"); at != std::string::npos)
                message.erase(at + 15, 2);
            return OptionError(effect->name + std::string(" (") + where + "): " + message);
        };
        try {
            // A bare "glow" keeps its defaults, while "glow=" gives one empty item and is refused
            // below as an empty option.
            if (nameAndOptions.size() == 2) {
                std::size_t position = 0;
                bool named = false;
                for (const std::string_view item : Split(nameAndOptions[1], ":")) {
                    const std::vector<std::string_view> keyAndValue = Split(item, "=", 2);
                    if (keyAndValue.size() == 2) {
                        const std::string key = Unquote(keyAndValue[0]);
                        if (key.empty()) throw OptionError("'" + std::string(Trim(item)) + "' has no option name");
                        step.Set(key, Unquote(keyAndValue[1]));
                        named = true;
                        continue;
                    }
                    const std::string value = Unquote(item);
                    // Only an item with nothing written in it is refused; a quoted '' also
                    // unquotes to empty text but goes on to Set.
                    if (value.empty() && Trim(item).empty())
                        throw OptionError("an empty option (two colons, or one at an end)");
                    if (named) throw OptionError("'" + value + "' has no name: after key=value, every option needs one");
                    if (position == effect->options.size())
                        throw OptionError("'" + value + "' is one value more than the " +
                                          std::to_string(effect->options.size()) + " options it takes");
                    // Positions run through the effect's own list, where Effects() appends `yuv`,
                    // if there is one, and `mix` last. `enable` is not in that list and can only
                    // be given by name.
                    step.Set(effect->options[position++].name, value);
                }
            }
            // Checked once all options are set, so that values which depend on each other may come
            // in any order; inside the try, so that its errors name the effect too.
            step.Check();
        } catch (const OptionError& error) {
            throw inChainTerms(error);
        }
        chain.push_back(std::move(step));
    }
    return chain;
}

std::vector<EffectRun> RunsAt(const Chain& chain, double time) {
    std::vector<EffectRun> runs;
    // The list may come out empty; ApplyEffects then copies the source to the result if they
    // differ.
    for (const Step& step : chain)
        if (step.Enabled(time)) runs.push_back({&step.effect(), step.At(time)});
    return runs;
}

Notes ApplyChain(IVexlor& vexlor, const Chain& chain, double time, int32_t width, int32_t height,
                 const uint32_t* source, uint32_t* result, FrameFormat format, std::vector<Layer>* layers) {
    return ApplyEffects(vexlor, RunsAt(chain, time), width, height, source, result, format, layers);
}

Notes Apply(IVexlor& vexlor, const Chain& chain, Picture& picture, double time, std::vector<Layer>* layers) {
    // Must come first: ApplyChain receives bare pointers and cannot tell whether the pixels match
    // the width and height.
    CheckPicture(picture);
    return ApplyChain(vexlor, chain, time, picture.width, picture.height, picture.pixels.data(), picture.pixels.data(),
                      FrameFormat::kRgb, layers);
}

bool AllYuv(const Chain& chain) {
    // all_of is true of an empty chain, hence the first test. HasYuvPath comes before the flag is
    // read, since other effects have no `yuv` option. Flags take no keyframes, so the answer holds
    // at every time; steps count even outside their `enable` range.
    return !chain.empty() && std::all_of(chain.begin(), chain.end(), [](const Step& step) {
        return HasYuvPath(step.effect()) && step.values().Flag("yuv");
    });
}

}  // namespace vexlor::options
