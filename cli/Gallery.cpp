/*
 * Applies each effect at its default options to one picture and puts the results, the original and
 * an HTML index into a folder. RunGallery has all its output names checked first, then makes the
 * folder, loads the picture and saves it, so a refusal or an unreadable picture stops the run
 * before any effect starts. The effects then run in parallel from the one loaded picture. The
 * index is built last from the effect list, with Figure and EscapeHtml making its entries.
 */
#include "cli/Gallery.h"

#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "cli/Errors.h"
#include "cli/Files.h"
#include "cli/Png.h"

namespace vexlor::cli {
namespace {

namespace fs = std::filesystem;

// Each character is looked at once, so the ampersand an entity brings in is not escaped again. A
// single quote passes unchanged, so attributes holding the result must be in double quotes, as in
// Figure.
std::string EscapeHtml(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

std::string Figure(const std::string& picture, const std::string& caption, const std::string& summary) {
    return "<figure><img src=\"" + EscapeHtml(picture) + "\" alt=\"" + EscapeHtml(summary) + "\"><figcaption><code>" +
           EscapeHtml(caption) + "</code><br>" + EscapeHtml(summary) + "</figcaption></figure>\n";
}

}  // namespace

bool RunGallery(const Settings& settings, const std::string& input, const std::string& folder) {
    const std::vector<options::Effect>& effects = options::Effects();
    auto inFolder = [&](const std::string& name) { return (fs::path(folder) / name).string(); };
    std::vector<std::string> outputs = {inFolder("original.png"), inFolder("index.html")};
    for (const options::Effect& effect : effects) outputs.push_back(inFolder(std::string(effect.name) + ".png"));
    const std::vector<std::string> inputs = input.empty() ? std::vector<std::string>{} : std::vector{input};
    if (IsStandardStream(input) && isatty(STDIN_FILENO))
        throw UsageError("standard input is a terminal: pipe a PNG picture into it");
    // Checked before the folder is made, so a refused run leaves no empty folder behind.
    CheckOutputs(outputs, inputs, settings.replace);
    std::error_code error;
    fs::create_directories(folder, error);
    // The error code is tested, not the return value, because create_directories also returns
    // false when the folder is already there.
    if (error) throw std::runtime_error("cannot make the folder " + folder + ": " + error.message());

    const std::string inputName = input.empty() ? "the sample picture" : IsStandardStream(input) ? "standard input" : input;
    LoadedPicture original;
    try {
        original = input.empty() ? LoadedPicture{SamplePicture(), false} : LoadPng(input, settings.maxPixels);
    } catch (const std::exception& failure) {
        throw std::runtime_error(inputName + ": " + failure.what());
    }
    WriteFile(inFolder("original.png"), EncodePng(original.picture, original.hasAlpha, settings.compression));

    const std::string source = input.empty() ? "--sample" : input;
    const std::size_t failed = RunInParallel(
        effects.size(), settings.jobs, [&](std::size_t i) { return inputName + ": " + effects[i].name; },
        [&](std::size_t i, IVexlor& vexlor) {
            // Apply changes the picture it is given and the jobs share the original, so each works
            // on a copy.
            options::Picture picture = original.picture;
            const options::Values defaults(effects[i].options);
            ReportNotes(inputName, options::Apply(vexlor, effects[i], defaults, picture));
            WriteFile(inFolder(std::string(effects[i].name) + ".png"),
                      EncodePng(picture, original.hasAlpha, settings.compression));
        },
        settings.progress);

    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>vexlor gallery</title>\n"
        "<style>body{font-family:sans-serif;margin:1em}figure{display:inline-block;vertical-align:top;"
        "width:22em;margin:0 1em 1em 0}img{max-width:100%}figcaption{font-size:0.85em}</style></head><body>\n"
        "<h1>vexlor gallery</h1>\n" +
        Figure("original.png", source, "the picture as it came");
    for (const options::Effect& effect : effects) {
        const std::string name = effect.name;
        // For glow on photo.png the caption reads vexlor glow photo.png glow.png, and on the
        // sample vexlor glow --sample glow.png.
        html += Figure(name + ".png", "vexlor " + name + " " + source + " " + name + ".png", effect.summary);
    }
    html += "</body></html>\n";
    WriteFile(inFolder("index.html"), html);
    return failed == 0;
}

}  // namespace vexlor::cli
