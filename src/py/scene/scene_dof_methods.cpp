// Scene's depth-of-field methods: the switch with its quality, the lens and
// the blur's own parameters.
#include <string>
#include <tuple>

#include "render/depth_of_field/dof_settings.hpp"
#include "py/arguments.hpp"
#include "py/exceptions.hpp"
#include "py/scene/scene_class.hpp"
#include "scene/raster/gpu/depth_of_field.hpp"

namespace qv::py {

namespace {

using depth_of_field::DofMethod;
using depth_of_field::DofQuality;
using depth_of_field::DofRenderer;
using scene::DepthOfFieldFamily;
using scene::Scene;

DofRenderer& required_renderer(Scene& s) {
    DofRenderer* renderer = DepthOfFieldFamily::of(s).renderer();
    if (renderer == nullptr) raise_exception(PyExc_RuntimeError, "DOF not enabled. Call enable_dof() first.");
    return *renderer;
}

// The lens checks are RuntimeErrors with the bare sentence.
void lens_result(Result<void>&& result) {
    if (!result) raise_as(PyExc_RuntimeError, result.error(), ErrorText::Bare);
}

void enable_dof(Scene& s, const pyb::object& quality) {
    const std::string name = quality.is_none() ? std::string("medium") : text_argument(quality, "quality");
    const auto code = depth_of_field::dof_quality_from_name(name);
    if (!code) {
        raise_exception(PyExc_ValueError,
                        "Invalid quality '" + name + "'. Use 'low', 'medium', 'high', or 'ultra'");
    }
    unwrap(DepthOfFieldFamily::of(s).enable(s, *code));
}

std::tuple<double, double, double> get_dof_params(const Scene& s) {
    const scene::DofLens& lens = DepthOfFieldFamily::of(s).lens();
    return {lens.aperture, lens.focus_distance, lens.focal_length};
}

void set_dof_camera_params(Scene& s, const pyb::object& aperture, const pyb::object& focus_distance,
                           const pyb::object& focal_length) {
    const double a = double_argument(aperture, "aperture");
    const double f = double_argument(focus_distance, "focus_distance");
    const double l = double_argument(focal_length, "focal_length");
    lens_result(DepthOfFieldFamily::of(s).set_lens(a, f, l));
}

void set_dof_method(Scene& s, const pyb::object& method) {
    const std::string name = text_argument(method, "method");
    DofMethod chosen;
    if (name == "gather") {
        chosen = DofMethod::Gather;
    } else if (name == "separable") {
        chosen = DofMethod::Separable;
    } else {
        raise_exception(PyExc_ValueError, "Invalid method '" + name + "'. Use 'gather' or 'separable'");
    }
    required_renderer(s).set_method(chosen);
}

void add_dof_methods(SceneClass& cls) {
    cls.def("enable_dof", &enable_dof, pyb::arg("quality") = pyb::none(),
            scene_method_doc("enable_dof", "quality='medium'").c_str());
    cls.def("disable_dof", [](Scene& s) { DepthOfFieldFamily::of(s).disable(); },
            scene_method_doc("disable_dof", "").c_str());
    cls.def("dof_enabled", [](const Scene& s) { return DepthOfFieldFamily::of(s).enabled(); },
            scene_method_doc("dof_enabled", "").c_str());
    cls.def("get_dof_params", &get_dof_params, scene_method_doc("get_dof_params", "").c_str());
    cls.def("set_dof_camera_params", &set_dof_camera_params, pyb::arg("aperture"), pyb::arg("focus_distance"),
            pyb::arg("focal_length"),
            scene_method_doc("set_dof_camera_params", "aperture, focus_distance, focal_length").c_str());
    cls.def(
        "set_dof_f_stop",
        [](Scene& s, const pyb::object& f_stop) {
            lens_result(DepthOfFieldFamily::of(s).set_f_stop(double_argument(f_stop, "f_stop")));
        },
        pyb::arg("f_stop"), scene_method_doc("set_dof_f_stop", "f_stop").c_str());
    cls.def(
        "set_dof_focus_distance",
        [](Scene& s, const pyb::object& distance) {
            lens_result(DepthOfFieldFamily::of(s).set_focus_distance(double_argument(distance, "distance")));
        },
        pyb::arg("distance"), scene_method_doc("set_dof_focus_distance", "distance").c_str());
    cls.def(
        "set_dof_focal_length",
        [](Scene& s, const pyb::object& focal_length) {
            lens_result(
                DepthOfFieldFamily::of(s).set_focal_length(double_argument(focal_length, "focal_length")));
        },
        pyb::arg("focal_length"), scene_method_doc("set_dof_focal_length", "focal_length").c_str());
    cls.def(
        "set_dof_bokeh_rotation",
        [](Scene& s, const pyb::object& rotation) {
            const float r = float_argument(rotation, "rotation");
            required_renderer(s).uniforms().bokeh_rotation = r;
        },
        pyb::arg("rotation"), scene_method_doc("set_dof_bokeh_rotation", "rotation").c_str());
    cls.def(
        "set_dof_transition_ranges",
        [](Scene& s, const pyb::object& near_range, const pyb::object& far_range) {
            const float n = float_argument(near_range, "near_range");
            const float f = float_argument(far_range, "far_range");
            auto& block = required_renderer(s).uniforms();
            block.near_transition_range = std::max(n, 0.1f);
            block.far_transition_range = std::max(f, 0.1f);
        },
        pyb::arg("near_range"), pyb::arg("far_range"),
        scene_method_doc("set_dof_transition_ranges", "near_range, far_range").c_str());
    cls.def(
        "set_dof_coc_bias",
        [](Scene& s, const pyb::object& bias) {
            const float b = float_argument(bias, "bias");
            required_renderer(s).uniforms().coc_bias = b;
        },
        pyb::arg("bias"), scene_method_doc("set_dof_coc_bias", "bias").c_str());
    cls.def("set_dof_method", &set_dof_method, pyb::arg("method"),
            scene_method_doc("set_dof_method", "method").c_str());
    cls.def(
        "set_dof_debug_mode",
        [](Scene& s, const pyb::object& mode) {
            const std::uint32_t m = u32_argument(mode, "mode");
            required_renderer(s).uniforms().debug_mode = m;
        },
        pyb::arg("mode"), scene_method_doc("set_dof_debug_mode", "mode").c_str());
    cls.def(
        "set_dof_show_coc",
        [](Scene& s, const pyb::object& show) {
            const bool on = bool_argument(show, "show");
            required_renderer(s).uniforms().show_coc = on ? 1u : 0u;
        },
        pyb::arg("show"), scene_method_doc("set_dof_show_coc", "show").c_str());
}

}  // namespace

void contribute_scene_dof(BindingCatalog& catalog) {
    (void)catalog;  // methods of an existing class, not catalog entries
    add_scene_methods(&add_dof_methods);
}

}  // namespace qv::py
