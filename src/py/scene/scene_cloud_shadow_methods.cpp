// Scene's cloud-shadow methods: the generator's switch and parameters, and
// the cloud methods that act on the generator and the real-time cloud
// renderer alike (uploading the renderer's record at once).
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
#include "scene/settings/cloud_families.hpp"
#include "scene/settings/realtime_cloud_settings.hpp"

namespace qv::py::scene {

namespace {

using qv::scene::Scene;
namespace cloud_shadow_settings = qv::scene::settings;
using Targets = cloud_shadow_settings::CloudTargets;

// Tests that the family exists, not that it is switched on. After disable_cloud_shadows the
// generator is still there, so its setters and get_cloud_params go on working on the kept
// settings.
cloud_shadow_settings::CloudShadowParams& cloud_shadow_generator_params(Scene& s) {
    qv::scene::CloudShadowsFamily* family = qv::scene::cloud_shadows_family(s);
    if (family == nullptr) raise_labelled_family_error(cloud_shadow_settings::cloud_shadows_not_enabled());
    return family->params();
}

void enable_cloud_shadows_from_python(Scene& s, const pyb::object& quality) {
    // Owns the text for the whole call, because the view passed on the next line points into it.
    // None gives an empty optional, which travels on as nullopt and means the medium quality.
    const std::optional<std::string> name = optional_text_argument(quality, "quality");
    labelled_family_check(qv::scene::enable_cloud_shadows(s, name ? std::optional<std::string_view>(*name) : std::nullopt));
}

// A method acting on both families: the change, then the real-time
// renderer's record refreshed (unless only its clock moved) and uploaded.
template <class Change>
void on_both_cloud_families(Scene& s, Change&& change, bool refresh = true) {
    // The change has to succeed before anything is uploaded: a refusal, such as an unknown preset
    // name, raises here and the upload below is not reached.
    labelled_family_check(change(qv::scene::cloud_targets(s)));
    labelled_family_check(qv::scene::upload_realtime_clouds(s, refresh));
}

// Moves both clocks by the same step. It does not use on_both_cloud_families because the
// renderer's time is computed and stored by hand, without refreshing the rest of its record.
void update_both_cloud_animations(Scene& s, const SettingValues& values) {
    const float dt = values.number(0);
    const cloud_shadow_settings::CloudTargets targets = qv::scene::cloud_targets(s);
    // Raises when neither family is there. Past this line either one may still be missing, hence
    // the separate null checks below.
    labelled_family_check(cloud_shadow_settings::require_cloud_family(targets));
    if (targets.generator) targets.generator->advance_animation(dt);
    if (render::clouds::CloudRenderer* renderer = qv::scene::cloud_renderer(s)) {
        // The new time comes from the renderer's current time, its animation preset and the step,
        // so the preset has a say in how far the clouds move for a given dt.
        const float time =
            cloud_shadow_settings::advanced_cloud_time(renderer->animation_time(), renderer->params().animation_preset, dt);
        renderer->set_animation_time(time);
        // The record keeps the time in the fourth component of camera_pos. It is written here
        // because the upload below is told not to refresh the record; without this line the old
        // time would be sent although the renderer's clock had moved.
        renderer->uniforms().camera_pos[3] = time;
    }
    // Also reached when only the shadow generator exists, just as in on_both_cloud_families.
    labelled_family_check(qv::scene::upload_realtime_clouds(s, false));
}

std::tuple<double, double, double, double> get_cloud_params(Scene& s) {
    // Position gives the meaning: the first four values of the report are density, coverage,
    // shadow intensity and shadow softness. A reordered report would silently mislabel them for
    // Python callers.
    const auto report = cloud_shadow_generator_params(s).report();
    return {report[0], report[1], report[2], report[3]};
}

// The docstrings of the cloud-shadow methods, after their text signatures.

constexpr MethodDoc kEnableCloudShadowsDoc{
    "Cast moving cloud shadows on the terrain, with a new shadow generator at a quality level.",
    "quality: \"low\", \"medium\" (None), \"high\" or \"ultra\".",
    "None.",
    "ValueError: another quality.\n"
    "RuntimeError: no GPU device, or the generator could not be made."};

constexpr MethodDoc kIsCloudShadowsEnabledDoc{
    "Whether cloud shadows are cast.",
    nullptr,
    "A bool."};

constexpr MethodDoc kGetCloudParamsDoc{
    "The cloud shadows' settings.",
    nullptr,
    "A tuple (density, coverage, shadow_intensity, shadow_softness) of floats.",
    "RuntimeError: cloud shadows are not enabled."};

// The Raises lines several setters below share.
constexpr const char* kCloudShadowRaises =
    "TypeError: an argument of the wrong type.\n"
    "RuntimeError: cloud shadows are not enabled.";

// For the rows that act on both families, where one of the two is enough; rows that need the
// generator itself use kCloudShadowRaises.
constexpr const char* kEitherCloudRaises =
    "TypeError: an argument of the wrong type.\n"
    "RuntimeError: neither cloud shadows nor clouds are enabled.";

// The rows fall into two groups. Those calling cloud_shadow_generator_params change the generator
// alone and upload nothing to the cloud renderer; those calling on_both_cloud_families change
// whichever families are present and then upload the renderer's record. Disabling belongs to
// neither: it does nothing when there is no generator, and otherwise only clears the enabled
// switch.
constexpr SceneSetter kCloudShadowSetters[] = {
    {"disable_cloud_shadows", {},
     "Stop casting cloud shadows; the generator and its settings are kept.",
     nullptr,
     nullptr,
     [](Scene& s, const SettingValues&) { if (auto* family = qv::scene::cloud_shadows_family(s)) family->set_enabled(false); }},
    {"update_cloud_animation", {{{"delta_time"}}},
     "Advance the cloud animation. Acts on the cloud shadows and on the real-time clouds, whichever are on.",
     "delta_time: seconds.",
     kEitherCloudRaises,
     &update_both_cloud_animations},
    {"set_cloud_speed", {{{"speed_x"}, {"speed_y"}}},
     "Set the speed the shadow pattern drifts at.",
     "speed_x, speed_y: floats.",
     kCloudShadowRaises,
     [](Scene& s, const SettingValues& values) {
         const float x = values.number(0);
         const float y = values.number(1);
         cloud_shadow_generator_params(s).set_speed(x, y);
     }},
    {"set_cloud_scale", {{{"scale"}}},
     "Set the clouds' scale. Acts on the cloud shadows and on the real-time clouds, whichever are on.",
     "scale: a float (0.1 or more for the shadows, 10 or more for the clouds).",
     kEitherCloudRaises,
     [](Scene& s, const SettingValues& values) {
         const float v = values.number(0);
         on_both_cloud_families(s, [v](const Targets& t) {
             return cloud_shadow_settings::set_cloud_scale(t, v);
         });
     }},
    {"set_cloud_density", {{{"density"}}},
     "Set the clouds' density. Acts on the cloud shadows and on the real-time clouds, whichever are on.",
     "density: clamped to [0, 1] for the shadows, [0, 2] for the clouds.",
     kEitherCloudRaises,
     [](Scene& s, const SettingValues& values) {
         // Both families receive the caller's number and each applies its own range: a density of
         // 1.5 ends as 1 for the shadows and stays 1.5 for the clouds.
         const float v = values.number(0);
         on_both_cloud_families(s, [v](const Targets& t) {
             return cloud_shadow_settings::set_cloud_density(t, v);
         });
     }},
    {"set_cloud_coverage", {{{"coverage"}}},
     "Set how much of the sky the clouds cover. Acts on the cloud shadows and on the real-time clouds, whichever are on.",
     "coverage: clamped to [0, 1].",
     kEitherCloudRaises,
     [](Scene& s, const SettingValues& values) {
         const float v = values.number(0);
         on_both_cloud_families(s, [v](const Targets& t) {
             return cloud_shadow_settings::set_cloud_coverage(t, v);
         });
     }},
    {"set_cloud_shadow_intensity", {{{"intensity"}}},
     "Set how dark the cloud shadows are.",
     "intensity: clamped to [0, 1].",
     kCloudShadowRaises,
     [](Scene& s, const SettingValues& values) {
         const float v = values.number(0);
         cloud_shadow_generator_params(s).set_shadow_intensity(v);
     }},
    {"set_cloud_shadow_softness", {{{"softness"}}},
     "Set how soft the cloud shadows' edges are.",
     "softness: clamped to [0, 1].",
     kCloudShadowRaises,
     [](Scene& s, const SettingValues& values) {
         const float v = values.number(0);
         cloud_shadow_generator_params(s).set_shadow_softness(v);
     }},
    {"set_cloud_wind", {{{"direction"}, {"strength"}}},
     "Set the wind by angle. Acts on the cloud shadows and on the real-time clouds, whichever are on.",
     "direction: the wind's direction in radians.\n"
     "strength: 0 or more (clamped to [0, 2] for the clouds).",
     kEitherCloudRaises,
     [](Scene& s, const SettingValues& values) {
         const float d = values.number(0);
         const float v = values.number(1);
         // Capturing by reference is sound because on_both_cloud_families calls the change before
         // it returns and does not store it.
         on_both_cloud_families(s, [&](const Targets& t) {
             return cloud_shadow_settings::set_cloud_wind(t, d, v);
         });
     }},
    {"set_cloud_wind_vector", {{{"x"}, {"y"}, {"strength"}}},
     "Set the wind by vector. Acts on the cloud shadows and on the real-time clouds, whichever are on.",
     "x, y: the wind's direction.\n"
     "strength: 0 or more (clamped to [0, 2] for the clouds).",
     kEitherCloudRaises,
     [](Scene& s, const SettingValues& values) {
         // The indexes follow the row's parameter list, so the strength is value 2 here but value
         // 1 in set_cloud_wind.
         const float vx = values.number(0);
         const float vy = values.number(1);
         const float v = values.number(2);
         on_both_cloud_families(s, [&](const Targets& t) {
             return cloud_shadow_settings::set_cloud_wind_vector(t, vx, vy, v);
         });
     }},
    {"set_cloud_noise_params", {{{"frequency"}, {"amplitude"}}},
     "Set the noise the shadow pattern is made of.",
     "frequency, amplitude: 0.1 or more.",
     kCloudShadowRaises,
     [](Scene& s, const SettingValues& values) {
         const float f = values.number(0);
         const float a = values.number(1);
         cloud_shadow_generator_params(s).set_noise_params(f, a);
     }},
    {"set_cloud_animation_preset", {{{"preset_name", SettingKind::Text}}},
     "Set the cloud animation by preset. Acts on the cloud shadows and on the real-time clouds, whichever are on.",
     "preset_name: \"static\", \"gentle\", \"moderate\" or \"stormy\".",
     "RuntimeError: neither cloud shadows nor clouds are enabled.\n"
     "ValueError: another preset.",
     [](Scene& s, const SettingValues& values) {
         // A reference into values, which outlives the change made from it below, so the name
         // needs no copy.
         const std::string& name = values.text(0);
         on_both_cloud_families(s, [&](const Targets& t) {
             return cloud_shadow_settings::set_cloud_animation_preset(t, name);
         });
     }},
    {"set_cloud_debug_mode", {{{"mode", SettingKind::U32}}},
     "Set the cloud-shadow debug view: 0 none, 1 the cloud density, 2 the shadow multiplier.",
     "mode: an unsigned integer.",
     kCloudShadowRaises,
     [](Scene& s, const SettingValues& values) {
         // whole() matches the row's SettingKind::U32, so the mode arrives as an unsigned integer
         // and not by way of a float.
         const std::uint32_t m = values.whole(0);
         cloud_shadow_generator_params(s).set_debug_mode(m);
     }},
    {"set_cloud_show_clouds_only", {{{"show", SettingKind::Bool}}},
     "Show the cloud pattern alone instead of the shaded terrain.",
     "show: a bool.",
     kCloudShadowRaises,
     [](Scene& s, const SettingValues& values) {
         const bool v = values.flag(0);
         cloud_shadow_generator_params(s).set_show_clouds_only(v);
     }},
};

void add_cloud_shadow_methods(SceneClass& cls) {
    // The default is the Python string the signature shows, though None is accepted as well and
    // leads to the same quality.
    cls.def("enable_cloud_shadows", &enable_cloud_shadows_from_python, pyb::arg("quality") = pyb::str("medium"),
            scene_method_doc("enable_cloud_shadows", "quality='medium'", kEnableCloudShadowsDoc).c_str());
    cls.def(
        "is_cloud_shadows_enabled",
        [](Scene& s) {
            auto* family = qv::scene::cloud_shadows_family(s);
            // Needs both tests: no family before the first enabling, and a family with its switch
            // off after disable_cloud_shadows. In the second case this answers False while
            // get_cloud_params still returns the settings.
            return family != nullptr && family->enabled();
        },
        scene_method_doc("is_cloud_shadows_enabled", "", kIsCloudShadowsEnabledDoc).c_str());
    // Defines one Python method for each row of the table, so a new plain setter needs a row there
    // and no def here.
    add_setters<kCloudShadowSetters>(cls);
    cls.def("get_cloud_params", &get_cloud_params, scene_method_doc("get_cloud_params", "",
                                                                    kGetCloudParamsDoc).c_str());
}

}  // namespace

void contribute_scene_cloud_shadows(BindingCatalog& catalog) {
    (void)catalog;  // methods of an existing class, not catalog entries
    // Adders run in the order they were registered, which follows the order of the contribute
    // functions.
    add_scene_methods(&add_cloud_shadow_methods);
}

}  // namespace qv::py::scene
