// The vexlor Python module's native part: the effects of options/ on NumPy arrays. The Python
// package (vexlor/__init__.py) turns the table from effects() into one function per effect with
// keyword parameters.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cctype>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "effects/MethodTraits.h"
#include "options/Effect.h"

namespace py = pybind11;
using vexlor::options::Effect;
using vexlor::options::Kind;
using vexlor::options::Option;

namespace {

struct VexlorDeleter {
    void operator()(IVexlor* vexlor) const { ReleaseVexlor(vexlor); }
};

// An option's keyword: '_' for '-', and a trailing '_' where the name is one of Python's words.
std::string PythonName(const char* name) {
    static const std::set<std::string> kReserved = {
        "False", "None",   "True",  "and",    "as",       "assert", "async",  "await", "break",
        "class", "continue", "def", "del",    "elif",     "else",   "except", "finally", "for",
        "from",  "global", "if",    "import", "in",       "is",     "lambda", "nonlocal", "not",
        "or",    "pass",   "raise", "return", "try",      "while",  "with",   "yield"};
    std::string python = name;
    for (char& c : python) c = c == '-' ? '_' : c;
    return kReserved.count(python) != 0 ? python + "_" : python;
}

std::string OptionName(std::string keyword) {
    if (!keyword.empty() && keyword.back() == '_') keyword.pop_back();
    for (char& c : keyword) c = c == '_' ? '-' : c;
    return keyword;
}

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
std::string InPythonTerms(std::string message, const Effect& effect) {
    for (const Option& option : effect.options) {
        const std::string flag = std::string("--") + option.name, keyword = PythonName(option.name);
        for (std::size_t at = message.find(flag); at != std::string::npos; at = message.find(flag, at)) {
            const std::size_t end = at + flag.size();
            if (end < message.size() && (std::isalnum(static_cast<unsigned char>(message[end])) || message[end] == '-')) {
                at = end;  // another option whose name starts alike
                continue;
            }
            const bool valueFollows = end < message.size() && message[end] == ' ';
            message.replace(at, flag.size() + (valueFollows ? 1 : 0), keyword + (valueFollows ? "=" : ""));
            at += keyword.size();
        }
    }
    return message;
}

py::list EffectTable() {
    py::list effects;
    for (const Effect& effect : vexlor::options::Effects()) {
        py::list options;
        for (const Option& option : effect.options) {
            py::dict entry;
            entry["name"] = PythonName(option.name);
            entry["kind"] = KindName(option.kind);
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

py::array Apply(const std::string& name, const py::array& image, const py::dict& keywords, const std::string& order) {
    const Effect* effect = vexlor::options::FindEffect(name);
    if (effect == nullptr) throw py::value_error("no effect named '" + name + "'");
    if (order != "rgb" && order != "bgr") throw py::value_error("order must be 'rgb' or 'bgr', not '" + order + "'");
    if (!py::isinstance<py::array_t<uint8_t>>(image) || image.dtype().kind() != 'u' || image.itemsize() != 1)
        throw py::type_error("the picture must be an array of uint8, not " + std::string(py::str(image.dtype())));
    if (image.ndim() != 3 || (image.shape(2) != 3 && image.shape(2) != 4))
        throw py::value_error("the picture must be an H x W x 3 or H x W x 4 array");
    const auto pixels = py::array_t<uint8_t, py::array::c_style>::ensure(image);
    const py::ssize_t height = pixels.shape(0), width = pixels.shape(1), channels = pixels.shape(2);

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
        vexlor::options::CheckPictureSize(width, height);
    } catch (const vexlor::options::OptionError& error) {
        throw py::value_error(InPythonTerms(error.what(), *effect));
    } catch (const vexlor::options::PictureError& error) {
        throw py::value_error(error.what());
    }

    py::array_t<uint8_t> result({height, width, channels});
    const uint8_t* in = pixels.data();
    uint8_t* out = result.mutable_data();
    const int red = order == "rgb" ? 0 : 2, blue = 2 - red;
    vexlor::options::Notes notes;
    std::string failure;
    {
        // The effect runs without the interpreter's lock: other Python threads go on meanwhile.
        py::gil_scoped_release released;
        vexlor::options::Picture picture{static_cast<int32_t>(width), static_cast<int32_t>(height),
                                         std::vector<uint32_t>(std::size_t(width) * height)};
        for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
            const uint8_t* p = in + i * channels;
            picture.pixels[i] = uint32_t{p[blue]} | uint32_t{p[1]} << 8 | uint32_t{p[red]} << 16 |
                                uint32_t{channels == 4 ? p[3] : uint8_t{255}} << 24;
        }
        try {
            const std::unique_ptr<IVexlor, VexlorDeleter> vexlor(GetVexlor(0));
            if (!vexlor) throw vexlor::options::PictureError("the library could not make an effect object");
            notes = vexlor::options::Apply(*vexlor, *effect, values, picture);
        } catch (const std::exception& error) {
            failure = InPythonTerms(error.what(), *effect);
        }
        for (std::size_t i = 0; failure.empty() && i < picture.pixels.size(); ++i) {
            const uint32_t pixel = picture.pixels[i];
            uint8_t* p = out + i * channels;
            p[blue] = static_cast<uint8_t>(pixel), p[1] = static_cast<uint8_t>(pixel >> 8);
            p[red] = static_cast<uint8_t>(pixel >> 16);
            if (channels == 4) p[3] = static_cast<uint8_t>(pixel >> 24);
        }
    }
    if (!failure.empty()) throw std::runtime_error(failure);
    const py::object warn = py::module_::import("warnings").attr("warn");
    for (const std::string& note : notes) warn(InPythonTerms(note, *effect), py::module_::import("builtins").attr("UserWarning"), 2);
    return std::move(result);
}

}  // namespace

PYBIND11_MODULE(_vexlor, module) {
    module.doc() = "The native part of vexlor: the effect table and the call of an effect on an array.";
    module.def("effects", &EffectTable, "Every effect with its options: name, kind, default, help, range.");
    module.def("apply", &Apply, py::arg("name"), py::arg("image"), py::arg("options"), py::arg("order") = "rgb",
               "Applies the effect `name` to an H x W x 3 or 4 uint8 array and returns a new array.");
    module.attr("max_pixels") = vexlor::options::LibraryMaxPixels();
    py::list methods;
    for (const vexlor::MethodTraits& method : vexlor::kMethodTraits)
        methods.append(py::make_tuple(method.name, method.command));
    module.attr("methods") = methods;  // every method of the library's table, with the command that runs it
}
