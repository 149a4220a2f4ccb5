// Scene's real-time cloud methods: the switch, the settings of the cloud
// renderer and its animation clock. Settings reach the GPU with the next
// frame.
#include <optional>
#include <string>
#include <tuple>

#include "py/arguments.hpp"
#include "py/exceptions.hpp"
#include "py/scene/scene_class.hpp"
#include "py/scene/scene_family_errors.hpp"
#include "scene/raster/gpu/cloud_shadows.hpp"
#include "scene/raster/gpu/clouds.hpp"
#include "scene/settings/realtime_cloud_settings.hpp"

namespace qv::py {

namespace {

using scene::Scene;
namespace clouds_settings = scene_settings;

clouds::CloudRenderer& realtime_clouds(Scene& s) {
    clouds::CloudRenderer* renderer = scene::cloud_renderer(s);
    if (renderer == nullptr) raise_labelled_family_error(clouds_settings::clouds_not_enabled());
    return *renderer;
}

void enable_clouds_from_python(Scene& s, const pyb::object& quality) {
    const std::optional<std::string> name = optional_text_argument(quality, "quality");
    auto enabled = scene::enable_clouds(s, name ? std::optional<std::string_view>(*name) : std::nullopt);
    if (!enabled) {
        const Error& e = enabled.error();
        // The renderer's own texture checks speak for themselves.
        if (e.kind() == ErrorKind::Render) raise_as(PyExc_RuntimeError, e, ErrorText::Bare);
        raise_labelled_family_error(e);
    }
}

std::tuple<double, double, double, double> get_clouds_params(Scene& s) {
    std::array<float, 4> report{};
    if (clouds::CloudRenderer* renderer = scene::cloud_renderer(s)) {
        report = clouds_settings::realtime_cloud_report(renderer->params());
    } else if (scene::CloudShadowsFamily* shadows = scene::cloud_shadows_family(s)) {
        report = shadows->params().report();
    } else {
        raise_labelled_family_error(clouds_settings::no_cloud_family_enabled());
    }
    return {report[0], report[1], report[2], report[3]};
}

void set_cloud_render_mode_by_name(Scene& s, const pyb::object& mode) {
    const std::string name = text_argument(mode, "mode");
    clouds::CloudRenderer& renderer = realtime_clouds(s);
    auto value = clouds_settings::cloud_render_mode_from_name(name);
    if (!value) raise_labelled_family_error(value.error());
    renderer.params().render_mode = *value;
    renderer.update_uniforms();
}

void set_realtime_cloud_preset_by_name(Scene& s, const pyb::object& preset) {
    const std::string name = text_argument(preset, "preset");
    clouds::CloudRenderer& renderer = realtime_clouds(s);
    auto value = clouds_settings::cloud_animation_preset_from_name(name);
    if (!value) raise_labelled_family_error(value.error());
    clouds_settings::set_realtime_cloud_preset(renderer.params(), *value);
    renderer.update_uniforms();
}

// One float argument, then the renderer, then the setter and the refresh.
template <void (*Setter)(clouds::CloudParams&, float) noexcept>
void set_realtime_cloud_value(Scene& s, const pyb::object& value, const char* name) {
    const float v = float_argument(value, name);
    clouds::CloudRenderer& renderer = realtime_clouds(s);
    Setter(renderer.params(), v);
    renderer.update_uniforms();
}

void add_clouds_methods(SceneClass& cls) {
    cls.def("enable_clouds", &enable_clouds_from_python, pyb::arg("quality") = pyb::str("medium"),
            scene_method_doc("enable_clouds", "quality='medium'").c_str());
    cls.def(
        "disable_clouds", [](Scene& s) { scene::disable_clouds(s); }, scene_method_doc("disable_clouds", "").c_str());
    cls.def(
        "is_clouds_enabled", [](Scene& s) { return scene::cloud_renderer(s) != nullptr; },
        scene_method_doc("is_clouds_enabled", "").c_str());
    cls.def("get_clouds_params", &get_clouds_params, scene_method_doc("get_clouds_params", "").c_str());
    cls.def("set_cloud_render_mode", &set_cloud_render_mode_by_name, pyb::arg("mode"),
            scene_method_doc("set_cloud_render_mode", "mode").c_str());
    cls.def(
        "set_realtime_cloud_wind",
        [](Scene& s, const pyb::object& direction_x, const pyb::object& direction_y, const pyb::object& strength) {
            const float x = float_argument(direction_x, "direction_x");
            const float y = float_argument(direction_y, "direction_y");
            const float v = float_argument(strength, "strength");
            clouds::CloudRenderer& renderer = realtime_clouds(s);
            clouds_settings::set_realtime_cloud_wind(renderer.params(), x, y, v);
            renderer.update_uniforms();
        },
        pyb::arg("direction_x"), pyb::arg("direction_y"), pyb::arg("strength"),
        scene_method_doc("set_realtime_cloud_wind", "direction_x, direction_y, strength").c_str());
    cls.def(
        "set_realtime_cloud_scale",
        [](Scene& s, const pyb::object& scale) {
            set_realtime_cloud_value<&clouds_settings::set_realtime_cloud_scale>(s, scale, "scale");
        },
        pyb::arg("scale"), scene_method_doc("set_realtime_cloud_scale", "scale").c_str());
    cls.def(
        "set_realtime_cloud_density",
        [](Scene& s, const pyb::object& density) {
            set_realtime_cloud_value<&clouds_settings::set_realtime_cloud_density>(s, density, "density");
        },
        pyb::arg("density"), scene_method_doc("set_realtime_cloud_density", "density").c_str());
    cls.def(
        "set_realtime_cloud_coverage",
        [](Scene& s, const pyb::object& coverage) {
            set_realtime_cloud_value<&clouds_settings::set_realtime_cloud_coverage>(s, coverage, "coverage");
        },
        pyb::arg("coverage"), scene_method_doc("set_realtime_cloud_coverage", "coverage").c_str());
    cls.def(
        "update_realtime_cloud_animation",
        [](Scene& s, const pyb::object& delta_time) {
            const float dt = float_argument(delta_time, "delta_time");
            clouds::CloudRenderer& renderer = realtime_clouds(s);
            const float time =
                clouds_settings::advanced_cloud_time(renderer.animation_time(), renderer.params().animation_preset, dt);
            renderer.set_animation_time(time);
            renderer.uniforms().camera_pos[3] = time;
        },
        pyb::arg("delta_time"), scene_method_doc("update_realtime_cloud_animation", "delta_time").c_str());
    cls.def("set_realtime_cloud_animation_preset", &set_realtime_cloud_preset_by_name, pyb::arg("preset"),
            scene_method_doc("set_realtime_cloud_animation_preset", "preset").c_str());
}

}  // namespace

void contribute_scene_clouds(BindingCatalog& catalog) {
    (void)catalog;  // methods of an existing class, not catalog entries
    add_scene_methods(&add_clouds_methods);
}

}  // namespace qv::py
