// Writes the effect descriptions that video editors need before they list a frei0r filter: for
// Kdenlive an XML file per effect (kdenlive/effects/vexlor_<effect>.xml), for Shotcut a folder per
// effect with its metadata and a simple panel (shotcut/qml/filters/vexlor_<effect>/meta.qml and
// ui.qml). Everything in them comes from the options layer through the plug-ins' own parameters
// (options/UnitParameters.h): names, spans, defaults, choices and help are stated there once, and
// an option the layer gains (a mix) is described here with no line of this file.
//
//     vexlor_editor_descriptions OUTPUT_DIR
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "options/Effect.h"
#include "options/UnitParameters.h"

namespace {

using namespace vexlor::options;

// Turns the characters that XML reserves into entities, in one pass over the source text, so the
// ampersand of an entity just written is not escaped a second time. With `quotes` true the result
// can stand inside a double-quoted attribute; element text passes false, since a plain double
// quote is allowed there.
std::string Escape(std::string_view text, bool quotes) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += quotes ? "&quot;" : "\""; break;
            default: out += c;
        }
    }
    return out;
}

// A string in single quotes for QML.
std::string Quoted(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        // The backslash goes in before the character it protects, so it's becomes 'it\'s'. A line
        // break is copied as it is, and a single-quoted QML string cannot span lines, so the text
        // has to be a single line.
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

// The shortest text that reads back as the same double.
std::string Number(double value) {
    char text[40];
    // std::to_chars ignores the locale, so the decimal separator is a point whatever the machine's
    // settings. It writes no terminating zero, hence the string is built from the range up to
    // `end`; 40 characters are more than the shortest form of a double takes. On an error the
    // range is empty and so is the result.
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return std::string(text, error == std::errc() ? end : text);
}

// "center-x" as a label: "Center x".
std::string Label(std::string_view name) {
    std::string label(name);
    for (char& c : label)
        if (c == '-') c = ' ';
    // Only an ASCII lower-case first letter changes; a digit or capital stays. The empty check
    // comes first because label[0] is read right after it.
    if (!label.empty() && label[0] >= 'a' && label[0] <= 'z') label[0] = char(label[0] - 'a' + 'A');
    return label;
}

// The name is returned unescaped, because XML text and QML strings need different escaping; the
// writers apply their own.
std::string Title(const Effect& effect) { return "Vexlor " + std::string(effect.name); }

bool Whole(const Option& option) { return option.kind == Kind::kInteger; }

// Digits enough to show a step of a thousandth of the span.
int Decimals(const Option& option) {
    if (Whole(option)) return 0;
    const UnitSpan span = SpanOf(option);
    // A span of 50 has a step of 0.05, whose negated logarithm is about 1.3, so 2 decimals; a span
    // of 5000 has a step of 5, which gives a value below zero that rounds up to 0. The result is
    // held between 0 and 6. `high` must lie above `low`, as the logarithm of a zero step is
    // infinite and has no int value.
    const double step = (span.high - span.low) / 1000;
    return std::max(0, std::min(6, int(std::ceil(-std::log10(step)))));
}

// Six digits with leading zeros and no prefix, since Kdenlive and Shotcut want different ones. The
// mask drops the top byte: 0xFF0033CC gives 0033cc. Without it such a value would take eight
// digits and be cut off by the buffer, which has room for seven and the terminator.
std::string Hex(uint32_t color) {
    char text[8];
    std::snprintf(text, sizeof text, "%06x", color & 0xFFFFFF);
    return text;
}

// Kdenlive shows a number as the plug-in's value times `factor`, between `min` and `max` of the
// shown value; it has no offset. So a span that starts at 0 is shown in the option's own units, and
// another as a percentage of its span.
void WriteKdenlive(const Effect& effect, const std::filesystem::path& path) {
    // The same "frei0r." name has to appear as mlt_service in WriteShotcutMeta, since both editors
    // address one plug-in by it.
    const std::string service = "frei0r." + UnitPluginName(effect);
    const Values defaults(effect.options);
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\"?>\n<!DOCTYPE kpartgui>\n";
    xml << "<effect tag=\"" << service << "\" id=\"" << service << "\" type=\"video\">\n";
    xml << "    <name>" << Escape(Title(effect), false) << "</name>\n";
    xml << "    <description>" << Escape(effect.summary, false) << "</description>\n";
    xml << "    <author>Vexlor</author>\n";
    for (const UnitParameter& parameter : UnitParameters(effect)) {
        const Option& option = *parameter.option;
        // The default comes back in the plug-in's terms: the number, the colour or the text is
        // filled according to the parameter's type, and the switch below reads the matching field.
        const UnitValue value = GetUnit(parameter, defaults);
        // A copy, because the number case may append the span to it before it is written.
        std::string label = Label(option.name);
        // The tag stays open here. Each case adds its attributes, and the line after the switch
        // closes it.
        xml << "    <parameter name=\"" << option.name << "\" ";
        switch (parameter.type) {
            case UnitType::kBool: xml << "type=\"bool\" default=\"" << Number(value.number) << "\""; break;
            // The trailing ff is full opacity: the colour 3366cc is written as 0x3366ccff.
            case UnitType::kColor: xml << "type=\"color\" default=\"0x" << Hex(value.color) << "ff\""; break;
            case UnitType::kString: {
                // Two lists in the same order, so that the n-th display name belongs to the n-th
                // value: the choices soft-light and screen give "soft-light;screen" and "Soft
                // light,Screen". The separators differ, and a choice name containing one would
                // read as two entries.
                std::string list, display;
                for (const char* choice : option.choices) {
                    list += (list.empty() ? "" : ";") + std::string(choice);
                    display += (display.empty() ? "" : ",") + Label(choice);
                }
                xml << "type=\"list\" default=\"" << Escape(value.text, true) << "\" paramlist=\"" << list << "\">\n";
                // This case has already closed the parameter tag, so it leaves the last bracket
                // off its own closing tag; the shared line after the switch supplies it.
                xml << "        <paramlistdisplay>" << Escape(display, false) << "</paramlistdisplay";
                break;
            }
            case UnitType::kDouble: {
                const UnitSpan span = SpanOf(option);
                const bool own = span.low == 0;
                // With a span of 0 to 50 the factor is 50, and a plug-in value of 0.2 is shown as
                // 10. With a span of -1 to 1 the factor is 100, and 0.5 is shown as 50 %, which
                // stands for 0. The factor is also the maximum, because the plug-in's value ends
                // at 1. One decimal for a percentage is again a thousandth of the span.
                const double factor = own ? span.high : 100;
                xml << "type=\"animated\" default=\"" << Number(value.number) << "\" min=\"0\" max=\""
                    << Number(factor) << "\" factor=\"" << Number(factor) << "\" decimals=\""
                    << (own ? Decimals(option) : 1) << "\"";
                if (!own) {
                    xml << " suffix=\"%\"";
                    // A percentage alone does not tell the option's real value, so the label names
                    // the span it refers to.
                    label += " (% of " + Number(span.low) + " to " + Number(span.high) + ")";
                }
                break;
            }
        }
        xml << ">\n        <name>" << Escape(label, false) << "</name>\n";
        xml << "        <comment>" << Escape(option.help, false) << "</comment>\n";
        xml << "    </parameter>\n";
    }
    xml << "</effect>\n";
    std::ofstream(path) << xml.str();
}

void WriteShotcutMeta(const Effect& effect, const std::filesystem::path& path) {
    std::ostringstream qml;
    // The summary goes unescaped into a one-line QML comment, so it must not contain a line break:
    // the rest would be read as code.
    qml << "// " << Title(effect) << ": " << effect.summary << ". Written by the build from Vexlor's options.\n";
    qml << "import QtQuick 2.0\nimport org.shotcut.qml 1.0\n\nMetadata {\n";
    qml << "    type: Metadata.Filter\n";
    qml << "    name: " << Quoted(Title(effect)) << "\n";
    qml << "    keywords: " << Quoted(std::string("vexlor ") + effect.name + " " + effect.summary) << "\n";
    qml << "    mlt_service: " << Quoted("frei0r." + UnitPluginName(effect)) << "\n";
    qml << "    objectName: " << Quoted(UnitPluginName(effect)) << "\n";  // what Shotcut writes as shotcut:filter
    // A name relative to this effect's folder; it must match the file name that main passes to
    // WriteShotcutPanel.
    qml << "    qml: 'ui.qml'\n}\n";
    std::ofstream(path) << qml.str();
}

// The panel lists the parameters as data and shows each in the option's own units; what it sets
// on the filter is the plug-in's value, the fraction of the span (or the string, or the colour).
const char* const kShotcutPanel = R"(
    property int revision: 0

    function shown(p) {
        return p.low + filter.getDouble(p.name) * (p.high - p.low);
    }

    Component.onCompleted: {
        if (filter.isNew) {
            for (var i = 0; i < parameters.length; ++i)
                filter.set(parameters[i].name, parameters[i].value);
        }
        revision++;
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 8

        Repeater {
            model: root.parameters

            RowLayout {
                property var p: modelData

                Label {
                    text: p.label
                    Layout.preferredWidth: 120
                    ToolTip.text: p.help
                    ToolTip.visible: hover.hovered
                    HoverHandler { id: hover }
                }
                Slider {
                    id: slider
                    objectName: 'slider ' + p.name
                    visible: p.kind === 'number'
                    Layout.fillWidth: true
                    from: p.kind === 'number' ? p.low : 0
                    to: p.kind === 'number' ? p.high : 1
                    stepSize: p.whole ? 1 : 0
                    value: p.kind === 'number' && root.revision >= 0 ? shown(p) : 0
                    onMoved: filter.set(p.name, (value - p.low) / (p.high - p.low))
                }
                Label {
                    visible: p.kind === 'number'
                    text: slider.value.toFixed(p.kind === 'number' ? p.decimals : 0)
                    Layout.preferredWidth: 70
                }
                CheckBox {
                    visible: p.kind === 'bool'
                    checked: p.kind === 'bool' && root.revision >= 0 && filter.getDouble(p.name) >= 0.5
                    onToggled: filter.set(p.name, checked ? 1 : 0)
                }
                ComboBox {
                    visible: p.kind === 'choice'
                    model: p.kind === 'choice' ? p.choices : []
                    currentIndex: p.kind === 'choice' && root.revision >= 0 ? p.choices.indexOf(filter.get(p.name)) : -1
                    onActivated: filter.set(p.name, p.choices[index])
                }
                TextField {
                    visible: p.kind === 'color'
                    text: p.kind === 'color' && root.revision >= 0 ? filter.get(p.name) : ''
                    placeholderText: '#rrggbb'
                    onEditingFinished: filter.set(p.name, text)
                }
            }
        }
        Item {
            Layout.fillHeight: true
        }
    }
}
)";

// Writes the head of the panel and the parameter array, then appends the fixed text of
// kShotcutPanel. The two halves depend on each other: the fixed text reads the ids and the field
// names and `kind` strings written here, so a rename has to be made in both.
void WriteShotcutPanel(const Effect& effect, const std::filesystem::path& path) {
    const Values defaults(effect.options);
    std::ostringstream qml;
    qml << "// The parameters of " << Title(effect) << ", written by the build from Vexlor's options.\n";
    qml << "import QtQuick 2.12\nimport QtQuick.Controls 2.12\nimport QtQuick.Layouts 1.12\n\n";
    // The item's closing brace is the last one in kShotcutPanel, and `column` is declared there
    // too. The 16 is that column's margin of 8 above and below.
    qml << "Item {\n    id: root\n    width: 350\n    height: column.implicitHeight + 16\n\n";
    qml << "    property var parameters: [\n";
    const std::vector<UnitParameter> parameters = UnitParameters(effect);
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const UnitParameter& parameter = parameters[i];
        const Option& option = *parameter.option;
        const UnitValue value = GetUnit(parameter, defaults);
        qml << "        {name: " << Quoted(option.name) << ", label: " << Quoted(Label(option.name))
            << ", help: " << Quoted(option.help) << ", ";
        switch (parameter.type) {
            case UnitType::kBool: qml << "kind: 'bool', value: " << Number(value.number); break;
            // No opacity digits here, unlike the Kdenlive file: the panel's text field shows and
            // sets the #rrggbb form.
            case UnitType::kColor: qml << "kind: 'color', value: " << Quoted("#" + Hex(value.color)); break;
            case UnitType::kString: {
                qml << "kind: 'choice', value: " << Quoted(value.text) << ", choices: [";
                // The choices keep their raw names instead of labels, because the panel hands the
                // picked entry straight to the filter and finds the current one by comparing it
                // with the filter's string.
                for (std::size_t c = 0; c < option.choices.size(); ++c)
                    qml << (c ? ", " : "") << Quoted(option.choices[c]);
                qml << "]";
                break;
            }
            case UnitType::kDouble: {
                const UnitSpan span = SpanOf(option);
                // `value` is the fraction of the span, while `low` and `high` are in the option's
                // own units. For a span of 10 to 30, a value of 0.25 puts the slider at 10 + 0.25
                // * 20 = 15, and moving it there sets (15 - 10) / 20 = 0.25 again.
                qml << "kind: 'number', value: " << Number(value.number) << ", low: " << Number(span.low)
                    << ", high: " << Number(span.high) << ", whole: " << (Whole(option) ? "true" : "false")
                    << ", decimals: " << Decimals(option);
                break;
            }
        }
        qml << "}" << (i + 1 < parameters.size() ? "," : "") << "\n";
    }
    qml << "    ]\n" << kShotcutPanel;
    std::ofstream(path) << qml.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const std::filesystem::path output = argv[1];
    const std::filesystem::path kdenlive = output / "kdenlive" / "effects";
    const std::filesystem::path shotcut = output / "shotcut" / "qml" / "filters";
    // Existing folders are accepted, so a second run overwrites the files in place. A folder that
    // cannot be created throws, and nothing here catches it, so the program ends abnormally.
    std::filesystem::create_directories(kdenlive);
    for (const Effect& effect : Effects()) {
        // One name serves as the Kdenlive file name and the Shotcut folder, and the writers derive
        // the service name from the same function.
        const std::string name = UnitPluginName(effect);
        WriteKdenlive(effect, kdenlive / (name + ".xml"));
        // The folder has to exist before the next two calls, since opening an output file does not
        // create its directories.
        std::filesystem::create_directories(shotcut / name);
        WriteShotcutMeta(effect, shotcut / name / "meta.qml");
        WriteShotcutPanel(effect, shotcut / name / "ui.qml");
    }
    return 0;
}
