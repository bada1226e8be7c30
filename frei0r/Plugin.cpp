// A frei0r filter (API 1.2) for one of the library's effects. Frames come in frei0r's BGRA8888
// model, which is the library's RGB frame byte for byte, of any size; alpha is carried through.
// The parameters are the effect's options as options/UnitParameters.h maps them onto frei0r's
// types. Each instance has an effect object and values of its own, so instances driven by several
// threads share nothing but the library, which runs their calls one at a time. No exception
// leaves a frei0r function: a frame the effect cannot take is passed through unchanged, with one
// message on standard error.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "frei0r/Plugin.h"
#include "options/Effect.h"
#include "options/UnitParameters.h"

extern "C" {
#include <frei0r.h>
}

namespace vexlor::frei0r {
namespace {

using options::UnitParameter;
using options::UnitType;
using options::UnitValue;

// The effect built into this binary and what is derived from it once: the effect's table entry,
// its public name and its parameter list. `effect` is null when the built-in name matches no
// effect; the name is then the raw built-in one and the list is empty, so code that dereferences
// `effect` must first rule that out, as f0r_init and f0r_construct do.
struct Plugin {
    const options::Effect* effect;
    std::string name;  // vexlor_<effect>, the file's name
    std::vector<UnitParameter> parameters;
};

// Built on the first call and not changed afterwards. The C strings that f0r_get_plugin_info and
// f0r_get_param_info give the host point into this object, so they stay valid while the library is
// loaded.
const Plugin& ThePlugin() {
    static const Plugin plugin = [] {
        const options::Effect* effect = options::FindEffect(kEffectName);
        return Plugin{effect, effect != nullptr ? options::UnitPluginName(*effect) : kEffectName,
                      effect != nullptr ? options::UnitParameters(*effect) : std::vector<UnitParameter>{}};
    }();
    return plugin;
}

struct VexlorDeleter {
    void operator()(IVexlor* vexlor) const { ReleaseVexlor(vexlor); }
};

// What a host's opaque handle points to. f0r_construct fills it by position as an aggregate, so a
// change in the order or number of fields must be matched there.
struct Instance {
    int32_t width;
    int32_t height;
    std::unique_ptr<IVexlor, VexlorDeleter> vexlor;
    options::Values values;
    std::vector<std::string> texts;   // the strings a host has read back, one per parameter
    std::vector<uint32_t> input;      // the input, when the host gives one buffer for both frames
    std::set<std::string> reported;   // each message is written once per instance

    // The layer's messages name options as the tool does (--radius); here they are parameters.
    void Report(std::string message) {
        // The search resumes where it erased, since the following text has moved there: "--radius"
        // becomes "radius".
        for (std::size_t at = message.find("--"); at != std::string::npos; at = message.find("--", at))
            message.erase(at, 2);
        // insert() yields true only for a text not yet in the set, so a problem that recurs on
        // every frame prints one line.
        if (reported.insert(message).second)
            std::fprintf(stderr, "%s: %s\n", ThePlugin().name.c_str(), message.c_str());
    }
};

// Null for an index outside the list, which the callers turn into doing nothing. The sign is
// tested before the cast, which would make a negative index a huge one.
const UnitParameter* FindParameter(int index) {
    const std::vector<UnitParameter>& parameters = ThePlugin().parameters;
    return index >= 0 && static_cast<std::size_t>(index) < parameters.size() ? &parameters[index] : nullptr;
}

int Frei0rType(UnitType type) {
    switch (type) {
        case UnitType::kBool: return F0R_PARAM_BOOL;
        case UnitType::kDouble: return F0R_PARAM_DOUBLE;
        case UnitType::kColor: return F0R_PARAM_COLOR;
        case UnitType::kString: return F0R_PARAM_STRING;
    }
    return F0R_PARAM_DOUBLE;
}

// Clamps to 0..1 and rounds to the nearest byte: 0.5 gives 127.5 and so 128, and 1.7 gives 255. A
// byte that f0r_get_param_value divided by 255 comes back as the same byte.
uint32_t ColorByte(float fraction) {
    return static_cast<uint32_t>(std::lround(std::fmin(std::fmax(fraction, 0.0f), 1.0f) * 255.0f));
}

}  // namespace
}  // namespace vexlor::frei0r

using vexlor::frei0r::Instance;
using vexlor::frei0r::ThePlugin;
using vexlor::options::UnitType;
using vexlor::options::UnitValue;

extern "C" {

// Zero tells the host that initialisation failed, here because the built-in name matches no
// effect.
int f0r_init() { return ThePlugin().effect != nullptr ? 1 : 0; }

void f0r_deinit() {}

void f0r_get_plugin_info(f0r_plugin_info_t* info) {
    const auto& plugin = ThePlugin();
    info->name = plugin.name.c_str();
    info->author = "Vexlor";
    info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
    info->color_model = F0R_COLOR_MODEL_BGRA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = 0;
    info->minor_version = 1;
    info->num_params = static_cast<int>(plugin.parameters.size());
    info->explanation = plugin.effect != nullptr ? plugin.effect->summary : "";
}

// For an index out of range `info` is left as the host passed it.
void f0r_get_param_info(f0r_param_info_t* info, int index) {
    const auto* parameter = vexlor::frei0r::FindParameter(index);
    if (parameter == nullptr) return;
    info->name = parameter->option->name;
    info->type = vexlor::frei0r::Frei0rType(parameter->type);
    info->explanation = parameter->explanation.c_str();
}

f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
    const auto& plugin = ThePlugin();
    try {
        if (plugin.effect == nullptr || width == 0 || height == 0) return nullptr;
        // Runs before the effect object is requested, so a size it rejects by throwing costs no
        // object and ends in the handler below.
        vexlor::options::CheckPictureSize(width, height);
        // Owned from here on, so the object is released if building the instance throws.
        std::unique_ptr<IVexlor, vexlor::frei0r::VexlorDeleter> vexlor(GetVexlor(0));
        if (!vexlor) return nullptr;
        return new Instance{static_cast<int32_t>(width), static_cast<int32_t>(height), std::move(vexlor),
                            vexlor::options::Values(plugin.effect->options),
                            std::vector<std::string>(plugin.parameters.size()), {}, {}};
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: no instance for %u x %u frames: %s\n", plugin.name.c_str(), width, height,
                     error.what());
        return nullptr;
    }
}

// Deleting the instance also releases its effect object through VexlorDeleter; a null handle is
// harmless.
void f0r_destruct(f0r_instance_t handle) { delete static_cast<Instance*>(handle); }

void f0r_set_param_value(f0r_instance_t handle, f0r_param_t param, int index) {
    auto* instance = static_cast<Instance*>(handle);
    const auto* parameter = vexlor::frei0r::FindParameter(index);
    if (instance == nullptr || parameter == nullptr || param == nullptr) return;
    UnitValue value;
    switch (parameter->type) {
        case UnitType::kBool:
        // frei0r passes a boolean as a double too, so both types are read alike.
        case UnitType::kDouble: value.number = *static_cast<const double*>(param); break;
        case UnitType::kColor: {
            const auto& color = *static_cast<const f0r_param_color_t*>(param);
            // Rejected here because fmax in ColorByte would turn a NaN into 0 and silently store a
            // wrong colour.
            if (std::isnan(color.r) || std::isnan(color.g) || std::isnan(color.b)) return;
            // Packed as 0xRRGGBB: red 1, green 0.5 and blue 0 give 0xFF8000. f0r_get_param_value
            // unpacks the same layout.
            value.color = vexlor::frei0r::ColorByte(color.r) << 16 | vexlor::frei0r::ColorByte(color.g) << 8 |
                          vexlor::frei0r::ColorByte(color.b);
            break;
        }
        case UnitType::kString: {
            // A string parameter arrives as the address of a char pointer, hence the extra
            // dereference.
            const char* text = *static_cast<const f0r_param_string*>(param);
            if (text == nullptr) return;
            value.text = text;
            break;
        }
    }
    try {
        vexlor::options::SetUnit(*parameter, instance->values, value);
    } catch (const std::exception& error) {
        instance->Report(std::string(error.what()) + "; the parameter keeps its value");
    }
}

void f0r_get_param_value(f0r_instance_t handle, f0r_param_t param, int index) {
    auto* instance = static_cast<Instance*>(handle);
    const auto* parameter = vexlor::frei0r::FindParameter(index);
    if (instance == nullptr || parameter == nullptr || param == nullptr) return;
    try {
        const UnitValue value = vexlor::options::GetUnit(*parameter, instance->values);
        switch (parameter->type) {
            case UnitType::kBool:
            case UnitType::kDouble: *static_cast<double*>(param) = value.number; break;
            case UnitType::kColor:
                *static_cast<f0r_param_color_t*>(param) = {float(value.color >> 16 & 0xFF) / 255.0f,
                                                           float(value.color >> 8 & 0xFF) / 255.0f,
                                                           float(value.color & 0xFF) / 255.0f};
                break;
            case UnitType::kString:
                // The host receives a pointer, so the text is kept in the instance, since `value`
                // ends with this call. The pointer holds until the same parameter is read again or
                // the instance is destroyed.
                instance->texts[index] = value.text;
                *static_cast<f0r_param_string*>(param) = instance->texts[index].data();
                break;
        }
    } catch (const std::exception& error) {
        instance->Report(error.what());
    }
}

// The time argument is unnamed because the result does not depend on it.
void f0r_update(f0r_instance_t handle, double, const uint32_t* inframe, uint32_t* outframe) {
    auto* instance = static_cast<Instance*>(handle);
    if (instance == nullptr || inframe == nullptr || outframe == nullptr) return;
    // Widened before multiplying, so the product is not formed in 32-bit signed arithmetic, where
    // a large frame could overflow.
    const std::size_t count = std::size_t(instance->width) * std::size_t(instance->height);
    const uint32_t* source = inframe;
    try {
        // With one buffer for both frames, the effect reads from a copy, which also preserves the
        // original pixels for the handler below. The vector keeps its capacity, so later frames of
        // this instance need no new allocation.
        if (inframe == outframe) {
            instance->input.assign(inframe, inframe + count);
            source = instance->input.data();
        }
        for (const std::string& note :
             vexlor::options::ApplyToFrame(*instance->vexlor, *ThePlugin().effect, instance->values,
                                           instance->width, instance->height, source, outframe))
            instance->Report("note: " + note);
    } catch (const std::exception& error) {
        // Overwrites whatever the effect may have written before it threw. If making the copy
        // itself threw, `source` still equals `outframe`, which already holds the input, and
        // nothing is copied.
        if (source != outframe) std::memcpy(outframe, source, count * sizeof(uint32_t));
        instance->Report(std::string(error.what()) + "; the frames pass through unchanged");
    }
}

}  // extern "C"
