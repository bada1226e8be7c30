// The vexlor Python module's native part: the effects of options/ on NumPy arrays. The Python
// package (vexlor/__init__.py) turns the table from effects() into one function per effect with
// keyword parameters.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "effects/MethodTraits.h"
#include "options/Chain.h"
#include "options/Effect.h"

namespace py = pybind11;
using vexlor::options::Effect;
using vexlor::options::Kind;
using vexlor::options::Option;

namespace {

// One effect object for every call of the module: the library keeps its worker threads and its
// buffers between the calls of an object (the last release stops the workers), and it runs the
// calls of all objects one at a time in any case. Taken and dropped under the interpreter's lock;
// dropped at the interpreter's exit, when a call still under way keeps it until it returns. The
// holder itself is never destroyed: no static destructor runs after the library's own.
std::shared_ptr<IVexlor>& SharedVexlor() {
    static auto* held = new std::shared_ptr<IVexlor>();
    return *held;
}

std::shared_ptr<IVexlor> TakeVexlor() {
    std::shared_ptr<IVexlor>& held = SharedVexlor();
    if (!held) {
        IVexlor* vexlor = GetVexlor(0);
        if (vexlor == nullptr) throw std::runtime_error("the library could not make an effect object");
        held.reset(vexlor, [](IVexlor* object) { ReleaseVexlor(object); });
    }
    return held;
}

// An option's keyword: '_' for '-', and a trailing '_' where the name is one of Python's words.
std::string PythonName(const char* name) {
    // Built on the first call and shared by later ones. The entries are compared after '-' has
    // become '_', so they are written as Python spells them.
    static const std::set<std::string> kReserved = {
        "False", "None",   "True",  "and",    "as",       "assert", "async",  "await", "break",
        "class", "continue", "def", "del",    "elif",     "else",   "except", "finally", "for",
        "from",  "global", "if",    "import", "in",       "is",     "lambda", "nonlocal", "not",
        "or",    "pass",   "raise", "return", "try",      "while",  "with",   "yield"};
    std::string python = name;
    for (char& c : python) c = c == '-' ? '_' : c;
    return kReserved.count(python) != 0 ? python + "_" : python;
}

// Undoes PythonName. The trailing '_' has to go first: "from_" would otherwise turn into "from-"
// and match no option. Just one is removed.
std::string OptionName(std::string keyword) {
    if (!keyword.empty() && keyword.back() == '_') keyword.pop_back();
    for (char& c : keyword) c = c == '_' ? '-' : c;
    return keyword;
}

// The switch has no default, so a compiler that warns of unhandled enumerators points here when a
// kind is added. The strings are part of the table that the Python package reads.
const char* KindName(Kind kind) {
    switch (kind) {
        case Kind::kFlag: return "flag";
        case Kind::kInteger: return "integer";
        case Kind::kNumber: return "number";
        case Kind::kSize: return "size";
        case Kind::kPosition: return "position";
        case Kind::kChoice: return "choice";
        case Kind::kColor: return "color";
        case Kind::kText: return "text";
    }
    return "";
}

// The layer's messages name options as the tool's command line does ("--radius 5: ..."); here
// they are keywords ("radius=5: ...").
std::string InPythonTerms(const std::string& message, const Effect& effect) {
    return vexlor::options::RenameOptions(message, effect.options,
                                          [](const Option& option) { return PythonName(option.name); });
}

// Effects and options keep the order of the library's lists. Names are already keywords here, and
// Apply turns them back with OptionName.
py::list EffectTable() {
    py::list effects;
    for (const Effect& effect : vexlor::options::Effects()) {
        py::list options;
        for (const Option& option : effect.options) {
            py::dict entry;
            entry["name"] = PythonName(option.name);
            entry["kind"] = KindName(option.kind);
            // None marks an option without a default, which an empty string could not do clearly.
            // Both branches are wrapped as py::object to give the conditional one type.
            entry["default"] = option.defaultText ? py::object(py::str(option.defaultText)) : py::object(py::none());
            entry["help"] = option.help;
            entry["range"] = vexlor::options::DescribeRange(option);
            options.append(entry);
        }
        py::dict entry;
        entry["name"] = effect.name;
        entry["summary"] = effect.summary;
        entry["options"] = options;
        effects.append(entry);
    }
    return effects;
}

// The picture in an H x W x 3 or 4 uint8 array, checked.
py::array_t<uint8_t, py::array::c_style> CheckedImage(const py::array& image, const std::string& order) {
    if (order != "rgb" && order != "bgr") throw py::value_error("order must be 'rgb' or 'bgr', not '" + order + "'");
    if (!py::isinstance<py::array_t<uint8_t>>(image) || image.dtype().kind() != 'u' || image.itemsize() != 1)
        throw py::type_error("the picture must be an array of uint8, not " + std::string(py::str(image.dtype())));
    if (image.ndim() != 3 || (image.shape(2) != 3 && image.shape(2) != 4))
        throw py::value_error("the picture must be an H x W x 3 or H x W x 4 array");
    const auto pixels = py::array_t<uint8_t, py::array::c_style>::ensure(image);
    try {
        vexlor::options::CheckPictureSize(pixels.shape(1), pixels.shape(0));
    } catch (const vexlor::options::PictureError& error) {
        throw py::value_error(error.what());
    }
    return pixels;
}

// Runs the effects on the picture, without the interpreter's lock, and returns the result as a new
// array of the picture's shape; the notes become UserWarnings.
py::array RunOnImage(const py::array_t<uint8_t, py::array::c_style>& pixels, const std::string& order,
                     const std::function<std::string(const std::string&)>& terms,
                     const std::vector<vexlor::options::EffectRun>& runs) {
    const py::ssize_t height = pixels.shape(0), width = pixels.shape(1), channels = pixels.shape(2);
    py::array_t<uint8_t> result({height, width, channels});
    const vexlor::options::BytePixels layout{static_cast<int32_t>(width), static_cast<int32_t>(height),
                                             static_cast<int>(channels), order == "bgr"};
    const std::shared_ptr<IVexlor> vexlor = TakeVexlor();
    vexlor::options::Notes notes;
    std::string failure;
    {
        // Without the interpreter's lock: other Python threads go on meanwhile, and convert their
        // own arrays while this call's effect runs (the library runs one effect at a time).
        py::gil_scoped_release released;
        try {
            notes = vexlor::options::ApplyToBytes(*vexlor, runs, layout, pixels.data(), result.mutable_data());
        } catch (const std::exception& error) {
            failure = terms(error.what());
        }
    }
    if (!failure.empty()) throw std::runtime_error(failure);
    const py::object warn = py::module_::import("warnings").attr("warn");
    for (const std::string& note : notes) warn(terms(note), py::module_::import("builtins").attr("UserWarning"), 2);
    return std::move(result);
}

py::array Apply(const std::string& name, const py::array& image, const py::dict& keywords, const std::string& order) {
    const Effect* effect = vexlor::options::FindEffect(name);
    if (effect == nullptr) throw py::value_error("no effect named '" + name + "'");
    const auto pixels = CheckedImage(image, order);
    vexlor::options::Values values(effect->options);
    try {
        for (const auto& [key, value] : keywords) {
            const std::string option = OptionName(py::str(key));
            if (value.is_none()) continue;
            if (py::isinstance<py::bool_>(value)) {
                values.Set(option, value.cast<bool>() ? "true" : "false");
            } else if (py::isinstance<py::int_>(value) || py::isinstance<py::float_>(value)) {
                values.SetNumber(option, value.cast<double>());
            } else if (py::isinstance<py::str>(value)) {
                values.Set(option, value.cast<std::string>());
            } else {
                throw vexlor::options::OptionError("--" + option + " takes a number, a string or a bool");
            }
        }
        if (effect->validate != nullptr) effect->validate(values);
    } catch (const vexlor::options::OptionError& error) {
        throw py::value_error(InPythonTerms(error.what(), *effect));
    }
    return RunOnImage(pixels, order, [&](const std::string& message) { return InPythonTerms(message, *effect); },
                      {vexlor::options::EffectRun{effect, values}});
}

py::array Chain(const py::array& image, const std::string& text, double time, const std::string& order) {
    const auto pixels = CheckedImage(image, order);
    if (!std::isfinite(time)) throw py::value_error("time must be a finite number of seconds");
    vexlor::options::Chain chain;
    try {
        chain = vexlor::options::ParseChain(text);
    } catch (const vexlor::options::OptionError& error) {
        throw py::value_error(error.what());
    }
    return RunOnImage(pixels, order, [](const std::string& message) { return message; },
                      vexlor::options::RunsAt(chain, time));
}

}  // namespace

PYBIND11_MODULE(_vexlor, module) {
    module.doc() = "The native part of vexlor: the effect table and the call of an effect on an array.";
    module.def("effects", &EffectTable, "Every effect with its options: name, kind, default, help, range.");
    module.def("apply", &Apply, py::arg("name"), py::arg("image"), py::arg("options"), py::arg("order") = "rgb",
               "Applies the effect `name` to an H x W x 3 or 4 uint8 array and returns a new array.");
    module.def("chain", &Chain, py::arg("image"), py::arg("chain"), py::arg("time") = 0.0, py::arg("order") = "rgb",
               "Applies a chain of effects (glow=radius=0.02,kaleidoscope) to an array at a time in seconds.");
    module.def(
        "nearest",
        [](const std::string& word, const std::vector<std::string>& names) {
            return vexlor::options::Nearest(word, std::vector<std::string_view>(names.begin(), names.end()));
        },
        py::arg("word"), py::arg("names"), "The name nearest to a misspelt word, or '' when none is near.");
    module.attr("max_pixels") = vexlor::options::LibraryMaxPixels();
    py::list methods;
    for (const vexlor::MethodTraits& method : vexlor::kMethodTraits)
        methods.append(py::make_tuple(method.name, method.command));
    module.attr("methods") = methods;  // every method of the library's table, with the command that runs it
    module.def("_release", [] { SharedVexlor().reset(); }, "Drops the module's effect object (at the interpreter's exit).");
    py::module_::import("atexit").attr("register")(module.attr("_release"));
}
