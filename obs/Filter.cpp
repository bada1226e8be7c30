// The OBS Studio module: a video filter for every effect of the options layer. The effect's options
// are the filter's properties, with their ranges, defaults and choices (a size is a fraction of the
// picture's shorter side, a position a fraction of the width or height, as the tool takes them);
// an option that the layer gains, such as a mix, appears here without a line of this file.
//
// Asynchronous sources (cameras, media) are filtered on their frames in system memory, with no
// pass on the GPU: BGRA frames as they are, others converted to the library's RGB frame and back
// by libswscale (obs/Frames.h). Other sources are rendered to a texture, staged to system memory,
// run through the effect and uploaded. Either way the effect (and a frame's conversions) runs on a
// worker thread of the filter's own while OBS renders the next frame, and its result is shown a
// frame later; unticked, it runs on the render thread with no delay. A frame the effect refuses
// is passed through, with one log line.
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "obs/Frames.h"
#include "obs/Staging.h"
#include "obs/Worker.h"
#include "options/Effect.h"
#include "options/UnitParameters.h"

extern "C" {
#include <obs-module.h>
}

OBS_DECLARE_MODULE()

namespace vexlor::obs {
namespace {

using options::Effect;
using options::Kind;
using options::Option;

// The filter's own properties, beside the effect's options.
constexpr const char* kThreaded = "obs-threaded";
constexpr const char* kThreadedText = "Run beside the render thread (the result shows one frame later)";
constexpr const char* kThreadedHelp =
    "The effect runs on a thread of its own while OBS renders the next frame, so that it does not hold up "
    "OBS's frame rate; each frame's result is shown a frame later. Unticked, the effect runs on the render "
    "thread and the result shows at once.";

struct VexlorDeleter {
    void operator()(IVexlor* vexlor) const { ReleaseVexlor(vexlor); }
};

// 0xRRGGBB as OBS keeps colours, 0xAABBGGRR, and back.
long long ObsColor(uint32_t rgb) { return 0xFF000000LL | (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF); }
std::string HexColor(long long abgr) {
    char text[8];
    std::snprintf(text, sizeof text, "%02x%02x%02x", unsigned(abgr & 0xFF), unsigned(abgr >> 8 & 0xFF),
                  unsigned(abgr >> 16 & 0xFF));
    return text;
}

double DefaultNumber(const Option& option) {
    if (option.defaultText == nullptr) return 0;
    return options::Parse(option, option.defaultText).number;
}

// The effect on one frame of pixels, from `in` into `out` (which may be the same pixels).
using Process = std::function<void(const uint32_t* in, uint32_t* out, int32_t width, int32_t height)>;

// An asynchronous source's frames. On the render thread a frame is filtered where it lies (in place
// when it is the library's RGB frame already, else converted to it and back). Beside it, the worker
// filters a copy of the frame into a frame of its own while the frame takes the result of the one
// before, if that was of the same format, size and colours (else it waits for its own result).
class FramesPath {
public:
    // What went wrong, or nullptr.
    const char* Filter(obs_source_frame& frame, bool threaded, const Process& process) {
        worker_.Wait();
        const char* failed = failed_;
        failed_ = nullptr;
        if (threaded && !failed && ready_ && result_.Fits(frame)) {
            input_.CopyFrom(frame);
            result_.CopyInto(frame);
            worker_.Start([this, process] { failed_ = Run(input_.Frame(), result_.Frame(), process); });
            return nullptr;
        }
        ready_ = false;
        if (const char* error = Run(frame, frame, process)) return error;
        if (threaded) {
            result_.CopyFrom(frame);
            ready_ = true;
        }
        return failed;
    }

    void Stop() { worker_.Wait(); }

private:
    const char* Run(const obs_source_frame& in, obs_source_frame& out, const Process& process) {
        const int32_t width = int32_t(in.width), height = int32_t(in.height);
        if (FrameConverter::IsRgbFrame(in) && FrameConverter::IsRgbFrame(out)) {
            process(reinterpret_cast<const uint32_t*>(in.data[0]), reinterpret_cast<uint32_t*>(out.data[0]), width,
                    height);
            return nullptr;
        }
        const std::size_t count = std::size_t(width) * std::size_t(height);
        pixels_.resize(count);
        results_.resize(count);
        if (!converter_.ToRgb(in, pixels_.data()))
            return "libswscale cannot convert this frame; it passes through unchanged";
        process(pixels_.data(), results_.data(), width, height);
        if (!converter_.FromRgb(results_.data(), out))
            return "libswscale cannot convert the result back into this frame";
        return nullptr;
    }

    FrameConverter converter_;
    std::vector<uint32_t> pixels_, results_;
    FrameCopy input_, result_;
    bool ready_ = false;  // result_ holds the result of the last frame
    const char* failed_ = nullptr;
    Worker worker_;
};

// A rendered source: drawn into a texture, staged to system memory, filtered and uploaded into a
// texture that is drawn. The effect reads the stage surface's memory and writes the texture's where
// they are mapped (through a buffer of the filter's own only where their rows are padded). Beside
// the render thread, a stage surface and a texture stay mapped while the worker uses them, so there
// are two of each, taken in turn: one filled for the next frame while the other is drawn.
class RenderedPath {
public:
    // The texture to draw for this frame, or nullptr when there is nothing to draw.
    gs_texture_t* Render(obs_source_t* target, uint32_t width, uint32_t height, bool threaded, const Process& process) {
        worker_.Wait();
        if (pending_) {
            End(slots_[next_ ^ 1]);
            latest_ = slots_[next_ ^ 1].texture;
            pending_ = false;
        }
        if (texrender_ == nullptr) texrender_ = gs_texrender_create(GS_BGRA, GS_ZS_NONE);
        if (!RenderToTexture(texrender_, target, width, height)) return nullptr;
        Slot& slot = slots_[next_];
        if (!Begin(slot, width, height)) return nullptr;
        gs_texture_t* shown = latest_;
        next_ ^= 1;
        if (threaded && shown != nullptr && gs_texture_get_width(shown) == width &&
            gs_texture_get_height(shown) == height) {
            worker_.Start([this, &slot, process, width, height] { Run(slot, width, height, process); });
            pending_ = true;
            latest_ = nullptr;
            return shown;
        }
        Run(slot, width, height, process);
        End(slot);
        return latest_ = slot.texture;
    }

    // In the graphics context.
    void Stop() {
        worker_.Wait();
        if (pending_) End(slots_[next_ ^ 1]);
        pending_ = false;
        gs_texrender_destroy(texrender_);
        for (Slot& slot : slots_) {
            gs_stagesurface_destroy(slot.stage);
            gs_texture_destroy(slot.texture);
        }
    }

private:
    struct Slot {
        gs_stagesurf_t* stage = nullptr;
        gs_texture_t* texture = nullptr;
        uint8_t *in = nullptr, *out = nullptr;  // mapped
        uint32_t inLinesize = 0, outLinesize = 0;
    };

    // Stages the rendered texture into the slot and maps its stage surface and texture.
    bool Begin(Slot& slot, uint32_t width, uint32_t height) {
        if (slot.stage == nullptr || gs_stagesurface_get_width(slot.stage) != width ||
            gs_stagesurface_get_height(slot.stage) != height) {
            gs_stagesurface_destroy(slot.stage);
            gs_texture_destroy(slot.texture);
            slot.stage = gs_stagesurface_create(width, height, GS_BGRA);
            slot.texture = gs_texture_create(width, height, GS_BGRA, 1, nullptr, GS_DYNAMIC);
            if (slot.stage == nullptr || slot.texture == nullptr) return false;
        }
        gs_stage_texture(slot.stage, gs_texrender_get_texture(texrender_));
        if (!gs_stagesurface_map(slot.stage, &slot.in, &slot.inLinesize)) return false;
        if (gs_texture_map(slot.texture, &slot.out, &slot.outLinesize)) return true;
        gs_stagesurface_unmap(slot.stage);
        return false;
    }

    // The effect from the slot's stage surface into its texture; rows padded go through buffers.
    void Run(Slot& slot, uint32_t width, uint32_t height, const Process& process) {
        const std::size_t row = std::size_t(width) * 4;
        const bool padded = slot.inLinesize != row || slot.outLinesize != row;
        if (!padded) {
            process(reinterpret_cast<const uint32_t*>(slot.in), reinterpret_cast<uint32_t*>(slot.out), int32_t(width),
                    int32_t(height));
            return;
        }
        in_.resize(std::size_t(width) * height);
        out_.resize(in_.size());
        for (uint32_t y = 0; y < height; ++y)
            std::memcpy(&in_[y * std::size_t(width)], slot.in + y * slot.inLinesize, row);
        process(in_.data(), out_.data(), int32_t(width), int32_t(height));
        for (uint32_t y = 0; y < height; ++y)
            std::memcpy(slot.out + y * slot.outLinesize, &out_[y * std::size_t(width)], row);
    }

    // Uploads the texture's pixels and lets go of the stage surface.
    static void End(Slot& slot) {
        gs_texture_unmap(slot.texture);
        gs_stagesurface_unmap(slot.stage);
    }

    gs_texrender_t* texrender_ = nullptr;
    Slot slots_[2];
    int next_ = 0;                    // the slot the next frame is staged into
    bool pending_ = false;            // the worker fills the other slot
    gs_texture_t* latest_ = nullptr;  // the other slot's texture, holding the last result
    std::vector<uint32_t> in_, out_;
    Worker worker_;
};

struct Filter {
    const Effect& effect;
    obs_source_t* source;
    std::unique_ptr<IVexlor, VexlorDeleter> vexlor;

    std::mutex mutex;  // the settings, which OBS changes on another thread than it renders on
    std::shared_ptr<const options::Values> values;
    bool threaded = true;
    std::set<std::string> reported;

    FramesPath frames;
    RenderedPath rendered;

    Filter(const Effect& effect, obs_source_t* source)
        : effect(effect),
          source(source),
          vexlor(GetVexlor(0)),
          values(std::make_shared<options::Values>(effect.options)) {}

    // Each message once per filter.
    void Report(const std::string& message) {
        std::lock_guard lock(mutex);
        if (reported.insert(message).second)
            blog(LOG_WARNING, "[vexlor] %s on '%s': %s", effect.name, obs_source_get_name(source), message.c_str());
    }

    void Update(obs_data_t* settings) {
        auto values = std::make_shared<options::Values>(effect.options);
        options::Values& next = *values;
        try {
            for (const Option& option : effect.options) {
                const char* name = option.name;
                switch (option.kind) {
                    case Kind::kFlag: next.Set(name, obs_data_get_bool(settings, name) ? "true" : "false"); break;
                    case Kind::kInteger: next.SetNumber(name, double(obs_data_get_int(settings, name))); break;
                    case Kind::kNumber:
                    case Kind::kSize:
                    case Kind::kPosition: {
                        const double number = obs_data_get_double(settings, name);
                        if (option.defaultText == nullptr && number == 0)
                            next.Reset(name);  // derived from the others
                        else
                            next.SetNumber(name, number);
                        break;
                    }
                    case Kind::kChoice: next.Set(name, obs_data_get_string(settings, name)); break;
                    case Kind::kColor: next.Set(name, HexColor(obs_data_get_int(settings, name))); break;
                    case Kind::kText: break;
                }
            }
        } catch (const std::exception& error) {
            return Report(std::string(error.what()) + "; the settings keep their last values");
        }
        std::lock_guard lock(mutex);
        this->values = std::move(values);
        threaded = obs_data_get_bool(settings, kThreaded);
    }

    bool Threaded() {
        std::lock_guard lock(mutex);
        return threaded;
    }

    // The effect on one frame; a frame it refuses comes out as it went in.
    Process Processor() {
        std::lock_guard lock(mutex);
        return [this, values = values](const uint32_t* in, uint32_t* out, int32_t width, int32_t height) {
            try {
                for (const std::string& note : options::ApplyToFrame(*vexlor, effect, *values, width, height, in, out))
                    Report("note: " + note);
            } catch (const std::exception& error) {
                if (out != in) std::memcpy(out, in, std::size_t(width) * std::size_t(height) * sizeof(uint32_t));
                Report(std::string(error.what()) + "; the frame passes through unchanged");
            }
        };
    }

    obs_source_frame* FilterFrame(obs_source_frame* frame) {
        if (!FrameConverter::Takes(frame->format)) {
            Report("frames in OBS's video format " + std::to_string(int(frame->format)) + " pass through unchanged");
            return frame;
        }
        if (const char* failed = frames.Filter(*frame, Threaded(), Processor())) Report(failed);
        return frame;
    }

    void Render() {
        obs_source_t* target = obs_filter_get_target(source);
        obs_source_t* parent = obs_filter_get_parent(source);
        const uint32_t width = target ? obs_source_get_base_width(target) : 0;
        const uint32_t height = target ? obs_source_get_base_height(target) : 0;
        // An asynchronous source's frames went through FilterFrame.
        if (!parent || width == 0 || height == 0 || obs_source_get_output_flags(parent) & OBS_SOURCE_ASYNC)
            return obs_source_skip_video_filter(source);
        gs_texture_t* texture = rendered.Render(target, width, height, Threaded(), Processor());
        if (texture == nullptr) return obs_source_skip_video_filter(source);
        gs_effect_t* draw = obs_get_base_effect(OBS_EFFECT_DEFAULT);
        gs_effect_set_texture(gs_effect_get_param_by_name(draw, "image"), texture);
        while (gs_effect_loop(draw, "Draw")) gs_draw_sprite(texture, 0, width, height);
    }

    ~Filter() {
        frames.Stop();
        obs_enter_graphics();
        rendered.Stop();
        obs_leave_graphics();
    }
};

const Effect& EffectOf(void* typeData) { return *static_cast<const Effect*>(typeData); }

obs_properties_t* Properties(void*, void* typeData) {
    obs_properties_t* properties = obs_properties_create();
    for (const Option& option : EffectOf(typeData).options) {
        const char* name = option.name;
        obs_property_t* property = nullptr;
        const options::UnitSpan span = options::SpanOf(option);
        switch (option.kind) {
            case Kind::kFlag: property = obs_properties_add_bool(properties, name, name); break;
            case Kind::kInteger:
                property =
                    obs_properties_add_int_slider(properties, name, name, int(std::max<double>(span.low, INT_MIN)),
                                                  int(std::min<double>(span.high, INT_MAX)), 1);
                break;
            case Kind::kNumber:
            case Kind::kSize:
            case Kind::kPosition:
                property = obs_properties_add_float_slider(properties, name, name, span.low, span.high,
                                                           (span.high - span.low) / 1000);
                if (option.kind == Kind::kSize) obs_property_float_set_suffix(property, " of the shorter side");
                break;
            case Kind::kChoice:
                property =
                    obs_properties_add_list(properties, name, name, OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_STRING);
                for (const char* choice : option.choices) obs_property_list_add_string(property, choice, choice);
                break;
            case Kind::kColor: property = obs_properties_add_color(properties, name, name); break;
            case Kind::kText: continue;
        }
        const std::string help = std::string(option.help) + " (" + options::DescribeRange(option) + ")";
        obs_property_set_long_description(property, help.c_str());
    }
    obs_property_t* threaded = obs_properties_add_bool(properties, kThreaded, kThreadedText);
    obs_property_set_long_description(threaded, kThreadedHelp);
    return properties;
}

void Defaults(void* typeData, obs_data_t* settings) {
    for (const Option& option : EffectOf(typeData).options) {
        const char* name = option.name;
        switch (option.kind) {
            case Kind::kFlag: obs_data_set_default_bool(settings, name, false); break;
            case Kind::kInteger:
                obs_data_set_default_int(settings, name, options::Parse(option, option.defaultText).integer);
                break;
            case Kind::kNumber:
            case Kind::kSize:
            case Kind::kPosition: obs_data_set_default_double(settings, name, DefaultNumber(option)); break;
            case Kind::kChoice: obs_data_set_default_string(settings, name, option.defaultText); break;
            case Kind::kColor:
                obs_data_set_default_int(settings, name, ObsColor(options::Parse(option, option.defaultText).color));
                break;
            case Kind::kText: break;
        }
    }
    obs_data_set_default_bool(settings, kThreaded, true);
}

std::vector<std::string>& Names() {
    static std::vector<std::string> names;
    return names;
}

}  // namespace
}  // namespace vexlor::obs

using vexlor::obs::Filter;

// The module's source types, one per effect: vexlor_<effect>_filter, named "Vexlor <effect>".
bool obs_module_load() {
    const auto& effects = vexlor::options::Effects();
    auto& names = vexlor::obs::Names();
    names.clear();
    names.reserve(2 * effects.size());  // the types keep pointers to the names
    for (const vexlor::options::Effect& effect : effects) {
        names.push_back(std::string("vexlor_") + effect.name + "_filter");
        const char* id = names.back().c_str();
        names.push_back(std::string("Vexlor ") + effect.name);
        obs_source_info info{};
        info.id = id;
        info.type = OBS_SOURCE_TYPE_FILTER;
        info.output_flags = OBS_SOURCE_VIDEO;
        info.type_data = const_cast<vexlor::options::Effect*>(&effect);
        info.get_name = [](void* typeData) {
            const auto& all = vexlor::obs::Names();
            const auto& effects = vexlor::options::Effects();
            const auto at = static_cast<const vexlor::options::Effect*>(typeData) - effects.data();
            return all[2 * std::size_t(at) + 1].c_str();
        };
        info.create = [](obs_data_t* settings, obs_source_t* source) -> void* {
            const auto& effect = vexlor::obs::EffectOf(obs_source_get_type_data(source));
            auto* filter = new Filter(effect, source);
            if (!filter->vexlor) {
                delete filter;
                return nullptr;
            }
            filter->Update(settings);
            return filter;
        };
        info.destroy = [](void* data) { delete static_cast<Filter*>(data); };
        info.update = [](void* data, obs_data_t* settings) { static_cast<Filter*>(data)->Update(settings); };
        info.get_defaults2 = vexlor::obs::Defaults;
        info.get_properties2 = vexlor::obs::Properties;
        info.video_render = [](void* data, gs_effect_t*) { static_cast<Filter*>(data)->Render(); };
        info.filter_video = [](void* data, obs_source_frame* frame) {
            return static_cast<Filter*>(data)->FilterFrame(frame);
        };
        obs_register_source(&info);
    }
    blog(LOG_INFO, "[vexlor] %zu filters registered", effects.size());
    return true;
}

void obs_module_unload() { blog(LOG_INFO, "[vexlor] unloaded"); }

MODULE_EXPORT const char* obs_module_name() { return "Vexlor"; }
MODULE_EXPORT const char* obs_module_description() { return "Vexlor's video effects as filters"; }
