// Scene's real-time cloud methods: the switch, the settings of the cloud
// renderer and its animation clock. Settings reach the GPU with the next
// frame.
#include <optional>
#include <string>
#include <tuple>

#include "py/arguments.hpp"
#include "py/exceptions.hpp"
#include "py/scene/scene_class.hpp"
#include "py/scene/scene_setters.hpp"
#include "py/scene/scene_family_errors.hpp"
#include "scene/raster/gpu/cloud_shadows.hpp"
#include "scene/raster/gpu/clouds.hpp"
#include "scene/settings/realtime_cloud_settings.hpp"

namespace qv::py::scene {

namespace {

using qv::scene::Scene;
namespace clouds_settings = qv::scene::settings;

// Gate for the setters that need a live renderer: it turns a missing one into the
// clouds-not-enabled error, so callers can use the reference without a null check. Fetch it again
// on each call rather than storing it, because disable_clouds releases the renderer.
render::clouds::CloudRenderer& realtime_clouds(Scene& s) {
    render::clouds::CloudRenderer* renderer = qv::scene::cloud_renderer(s);
    if (renderer == nullptr) raise_labelled_family_error(clouds_settings::clouds_not_enabled());
    return *renderer;
}

// None and an omitted argument take different routes. Omitting it passes the bound default
// "medium", while an explicit None leaves name empty and lets enable_clouds choose the level.
void enable_clouds_from_python(Scene& s, const pyb::object& quality) {
    const std::optional<std::string> name = optional_text_argument(quality, "quality");
    // The string_view points into name, so name has to stay alive until enable_clouds returns; as
    // a local declared above the call, it does.
    auto enabled = qv::scene::enable_clouds(s, name ? std::optional<std::string_view>(*name) : std::nullopt);
    if (!enabled) {
        const Error& e = enabled.error();
        // The renderer's own texture checks speak for themselves.
        if (e.kind() == ErrorKind::Render) raise_as(PyExc_RuntimeError, e, ErrorText::Bare);
        raise_labelled_family_error(e);
    }
}

// The meaning of the last two slots depends on which branch filled them. With a cloud renderer,
// slot 2 is the scale; with cloud shadows alone it is their intensity. The renderer is tested
// first, so it wins when both exist, and a caller cannot tell from the tuple which one answered.
std::tuple<double, double, double, double> get_clouds_params(Scene& s) {
    std::array<float, 4> report{};
    if (render::clouds::CloudRenderer* renderer = qv::scene::cloud_renderer(s)) {
        report = clouds_settings::realtime_cloud_report(renderer->params());
    } else if (qv::scene::CloudShadowsFamily* shadows = qv::scene::cloud_shadows_family(s)) {
        report = shadows->params().report();
    } else {
        // Raising here keeps the zeros that report starts with from ever reaching Python as if
        // they were settings.
        raise_labelled_family_error(clouds_settings::no_cloud_family_enabled());
    }
    // Each float is widened to double exactly, so a stored 0.1f appears in Python as
    // 0.10000000149011612. Comparisons against Python literals need a tolerance.
    return {report[0], report[1], report[2], report[3]};
}

// The renderer is looked up before the name is parsed, so with clouds off a misspelt mode reports
// that clouds are not enabled, not that the mode is unknown.
void set_cloud_render_mode_by_name(Scene& s, const SettingValues& values) {
    const std::string& name = values.text(0);
    render::clouds::CloudRenderer& renderer = realtime_clouds(s);
    auto value = clouds_settings::cloud_render_mode_from_name(name);
    // This check comes before the assignment, so an unknown name leaves the current mode in place
    // and the uniforms untouched.
    if (!value) raise_labelled_family_error(value.error());
    renderer.params().render_mode = *value;
    // Runs after the write to params, so that the refresh works from the new mode; called earlier
    // it would see the old one.
    renderer.update_uniforms();
}

// Same order of checks as set_cloud_render_mode_by_name. The difference is that the whole params
// block goes to the settings function, since a preset covers more than one field. It shares the
// wind strength with set_realtime_cloud_wind, so whichever of the two is called last decides that
// value.
void set_realtime_cloud_preset_by_name(Scene& s, const SettingValues& values) {
    const std::string& name = values.text(0);
    render::clouds::CloudRenderer& renderer = realtime_clouds(s);
    auto value = clouds_settings::cloud_animation_preset_from_name(name);
    if (!value) raise_labelled_family_error(value.error());
    clouds_settings::set_realtime_cloud_preset(renderer.params(), *value);
    renderer.update_uniforms();
}

// One float argument, then the renderer, then the setter and the refresh.
template <void (*Setter)(render::clouds::CloudParams&, float) noexcept>
void set_realtime_cloud_value(Scene& s, const pyb::object& value, const char* name) {
    // Converted before the renderer is fetched, so a value of the wrong type is reported as such
    // even while clouds are off. The name is passed along for the error message.
    const float v = float_argument(value, name);
    render::clouds::CloudRenderer& renderer = realtime_clouds(s);
    // Setter is a template argument, so each instance is tied to one settings function at compile
    // time. As noexcept is part of its type, a function without it will not fit.
    Setter(renderer.params(), v);
    renderer.update_uniforms();
}

// The docstrings of the real-time cloud methods, after their text signatures.

constexpr MethodDoc kEnableCloudsDoc{
    "Draw a real-time volumetric cloud layer over every frame, with a new renderer at a quality level.",
    "quality: \"low\", \"medium\" (None), \"high\" or \"ultra\".",
    "None.",
    "ValueError: another quality.\n"
    "RuntimeError: no GPU device, or the renderer could not be made."};

// The nullptr fills the arguments slot of a method that takes none. The last slot, for exceptions,
// is left out because the bound lambda only compares a pointer.
constexpr MethodDoc kIsCloudsEnabledDoc{
    "Whether clouds are drawn.",
    nullptr,
    "A bool."};

// The order of names here has to match the order in which get_clouds_params returns its four
// slots, for both branches.
constexpr MethodDoc kGetCloudsParamsDoc{
    "The cloud layer's settings.",
    nullptr,
    "A tuple of four floats: (density, coverage, scale, wind strength); without clouds but with cloud shadows, the shadows' (density, coverage, intensity, softness).",
    "RuntimeError: neither clouds nor cloud shadows are enabled."};

constexpr MethodDoc kSetRealtimeCloudScaleDoc{
    "Set the clouds' scale.",
    "scale: 10 or more.",
    "None.",
    "TypeError: an argument of the wrong type.\n"
    "RuntimeError: clouds are not enabled."};

constexpr MethodDoc kSetRealtimeCloudDensityDoc{
    "Set the clouds' density.",
    "density: clamped to [0, 2].",
    "None.",
    "TypeError: an argument of the wrong type.\n"
    "RuntimeError: clouds are not enabled."};

constexpr MethodDoc kSetRealtimeCloudCoverageDoc{
    "Set how much of the sky the clouds cover.",
    "coverage: clamped to [0, 1].",
    "None.",
    "TypeError: an argument of the wrong type.\n"
    "RuntimeError: clouds are not enabled."};

// The Raises lines several setters below share.
constexpr const char* kCloudRaises =
    "TypeError: an argument of the wrong type.\n"
    "RuntimeError: clouds are not enabled.";

// Each row holds the Python name, the argument list, the docstring parts and the handler. Handlers
// are plain functions or lambdas without captures, so everything they need must come from the
// scene and the values. A handler reads its values by position, which ties it to the order of the
// names in its row.
constexpr SceneSetter kCloudSetters[] = {
    {"disable_clouds", {}, "Stop drawing clouds and release the renderer.", nullptr, nullptr,
     [](Scene& s, const SettingValues&) { qv::scene::disable_clouds(s); }},
    {"set_cloud_render_mode", {{{"mode", SettingKind::Text}}},
     "Choose how clouds are drawn.",
     "mode: \"billboard\", \"volumetric\" or \"hybrid\".",
     "RuntimeError: clouds are not enabled.\n"
     "ValueError: another mode.",
     &set_cloud_render_mode_by_name},
    {"set_realtime_cloud_animation_preset", {{{"preset", SettingKind::Text}}},
     "Set the clouds' animation speed and wind strength by preset.",
     "preset: \"static\", \"gentle\", \"moderate\" or \"stormy\".",
     "RuntimeError: clouds are not enabled.\n"
     "ValueError: another preset.",
     &set_realtime_cloud_preset_by_name},
    {"set_realtime_cloud_wind", {{{"direction_x"}, {"direction_y"}, {"strength"}}},
     "Set the wind that moves the clouds.",
     "direction_x, direction_y: the wind direction (normalised).\n"
     "strength: clamped to [0, 2].",
     kCloudRaises,
     [](Scene& s, const SettingValues& values) {
         // Positions 0, 1 and 2 are direction_x, direction_y and strength as listed above.
         // Reordering the row without changing these reads would swap the values silently.
         const float x = values.number(0);
         const float y = values.number(1);
         const float v = values.number(2);
         render::clouds::CloudRenderer& renderer = realtime_clouds(s);
         // The values are handed over raw; the normalising and clamping in the docstring are not
         // done in this handler.
         clouds_settings::set_realtime_cloud_wind(renderer.params(), x, y, v);
         renderer.update_uniforms();
     }},
    {"update_realtime_cloud_animation", {{{"delta_time"}}},
     "Advance the clouds' animation.",
     "delta_time: seconds, scaled by the animation preset's speed.",
     kCloudRaises,
     [](Scene& s, const SettingValues& values) {
         // The step is relative: the new time starts from the renderer's current one, so repeated
         // calls accumulate, and two calls move the clock twice.
         const float dt = values.number(0);
         render::clouds::CloudRenderer& renderer = realtime_clouds(s);
         // The result is the new absolute time, not an increment, which is why it is stored below
         // rather than added.
         const float time =
             clouds_settings::advanced_cloud_time(renderer.animation_time(), renderer.params().animation_preset, dt);
         // The time is kept in two places that must agree. The renderer's own clock is the
         // starting point for the next step, and the fourth component of camera_pos carries the
         // same value in the uniforms. Writing that one slot directly avoids a full
         // update_uniforms call.
         renderer.set_animation_time(time);
         renderer.uniforms().camera_pos[3] = time;
     }},
};

void add_clouds_methods(SceneClass& cls) {
    // The docstrings are temporaries that die at the end of each def statement. That is enough,
    // because pybind11 copies the text while it registers the function.
    cls.def("enable_clouds", &enable_clouds_from_python, pyb::arg("quality") = pyb::str("medium"),
            scene_method_doc("enable_clouds", "quality='medium'", kEnableCloudsDoc).c_str());
    // The renderer's existence is the enabled state; no separate flag has to be kept in step with
    // it.
    cls.def(
        "is_clouds_enabled", [](Scene& s) { return qv::scene::cloud_renderer(s) != nullptr; },
        scene_method_doc("is_clouds_enabled", "", kIsCloudsEnabledDoc).c_str());
    cls.def("get_clouds_params", &get_clouds_params, scene_method_doc("get_clouds_params", "",
                                                                      kGetCloudsParamsDoc).c_str());
    add_setters<kCloudSetters>(cls);
    // This and the two setters below take a plain Python object instead of a float, so that
    // float_argument does the conversion and can name the argument in its error, rather than
    // pybind11 rejecting the call first.
    cls.def(
        "set_realtime_cloud_scale",
        [](Scene& s, const pyb::object& scale) {
            set_realtime_cloud_value<&clouds_settings::set_realtime_cloud_scale>(s, scale, "scale");
        },
        pyb::arg("scale"), scene_method_doc("set_realtime_cloud_scale", "scale", kSetRealtimeCloudScaleDoc).c_str());
    cls.def(
        "set_realtime_cloud_density",
        [](Scene& s, const pyb::object& density) {
            set_realtime_cloud_value<&clouds_settings::set_realtime_cloud_density>(s, density, "density");
        },
        pyb::arg("density"), scene_method_doc("set_realtime_cloud_density", "density",
                                              kSetRealtimeCloudDensityDoc).c_str());
    cls.def(
        "set_realtime_cloud_coverage",
        [](Scene& s, const pyb::object& coverage) {
            set_realtime_cloud_value<&clouds_settings::set_realtime_cloud_coverage>(s, coverage, "coverage");
        },
        pyb::arg("coverage"), scene_method_doc("set_realtime_cloud_coverage", "coverage",
                                               kSetRealtimeCloudCoverageDoc).c_str());
}

}  // namespace

// There is no SceneClass at hand here, so the binding function is handed over as a pointer and
// receives the class as its parameter.
void contribute_scene_clouds(BindingCatalog& catalog) {
    (void)catalog;  // methods of an existing class, not catalog entries
    add_scene_methods(&add_clouds_methods);
}

}  // namespace qv::py::scene
