// Scene's ground-plane methods: the switch, the setters of the plane's
// record and its presets.
#include <string>
#include <tuple>

#include "py/arguments.hpp"
#include "py/exceptions.hpp"
#include "py/scene/scene_class.hpp"
#include "scene/raster/gpu/ground_plane.hpp"

namespace qv::py::scene {

namespace {

using render::ground_plane::GroundPlaneMode;
using render::ground_plane::GroundPlaneParams;
using render::ground_plane::GroundPlaneRenderer;
using qv::scene::Scene;

GroundPlaneRenderer& ground_plane_of(Scene& s) {
    GroundPlaneRenderer* renderer = qv::scene::ground_plane_renderer(s);
    if (renderer == nullptr) raise_scene_runtime(qv::scene::ground_plane_not_enabled());
    return *renderer;
}

// Applies `change` to a copy of the record and installs it (the refresh).
template <class Change>
void change_plane(Scene& s, Change&& change) {
    GroundPlaneRenderer& renderer = ground_plane_of(s);
    GroundPlaneParams params = renderer.params();
    change(params);
    renderer.set_params(params);
}

void set_plane_mode(Scene& s, const pyb::object& mode) {
    const std::string name = text_argument(mode, "mode");
    GroundPlaneRenderer& renderer = ground_plane_of(s);
    GroundPlaneMode value;
    if (name == "disabled") value = GroundPlaneMode::Disabled;
    else if (name == "solid") value = GroundPlaneMode::Solid;
    else if (name == "grid") value = GroundPlaneMode::Grid;
    else if (name == "checkerboard") value = GroundPlaneMode::Checkerboard;
    else raise_exception(PyExc_ValueError, "Mode must be one of: 'disabled', 'solid', 'grid', 'checkerboard'");
    renderer.set_mode(value);
}

void set_plane_preset(Scene& s, const pyb::object& preset) {
    const std::string name = text_argument(preset, "preset");
    GroundPlaneRenderer& renderer = ground_plane_of(s);
    render::ground_plane::GroundPlanePreset value;
    if (name == "engineering") value = render::ground_plane::GroundPlanePreset::Engineering;
    else if (name == "architectural") value = render::ground_plane::GroundPlanePreset::Architectural;
    else if (name == "simple") value = render::ground_plane::GroundPlanePreset::Simple;
    else raise_exception(PyExc_ValueError, "Preset must be one of: 'engineering', 'architectural', 'simple'");
    renderer.set_params(render::ground_plane::ground_plane_preset(value));
}

void set_ground_plane_grid_colours(Scene& s, const pyb::object& major_r, const pyb::object& major_g,
                                   const pyb::object& major_b, const pyb::object& major_alpha,
                                   const pyb::object& minor_r, const pyb::object& minor_g, const pyb::object& minor_b,
                                   const pyb::object& minor_alpha) {
    const std::array<float, 4> major{float_argument(major_r, "major_r"), float_argument(major_g, "major_g"),
                                     float_argument(major_b, "major_b"), float_argument(major_alpha, "major_alpha")};
    const std::array<float, 4> minor{float_argument(minor_r, "minor_r"), float_argument(minor_g, "minor_g"),
                                     float_argument(minor_b, "minor_b"), float_argument(minor_alpha, "minor_alpha")};
    change_plane(s, [&](GroundPlaneParams& p) {
        p.major_grid_color = {major[0], major[1], major[2]};
        p.major_alpha = major[3];
        p.minor_grid_color = {minor[0], minor[1], minor[2]};
        p.minor_alpha = minor[3];
    });
}

std::tuple<double, double, double, double> get_plane_params(Scene& s) {
    const GroundPlaneParams& p = ground_plane_of(s).params();
    return {p.height, p.major_spacing, p.minor_spacing, p.z_bias};
}

// The docstrings of the ground-plane methods, after their text signatures.

const char* const kEnableGroundPlaneDoc =
    "Create the ground plane (a grid by default, 1000 units across at height 0) and draw it in every frame, "
    "replacing any present one.\n"
    "\n"
    "Returns:\n"
    "    None.";

const char* const kDisableGroundPlaneDoc =
    "Stop drawing the ground plane and release it.\n"
    "\n"
    "Returns:\n"
    "    None.";

const char* const kIsGroundPlaneEnabledDoc =
    "Whether the ground plane is drawn.\n"
    "\n"
    "Returns:\n"
    "    A bool.";

const char* const kSetGroundPlaneModeDoc =
    "Set how the ground plane is drawn.\n"
    "\n"
    "Args:\n"
    "    mode: \"solid\", \"grid\", \"checkerboard\", or \"disabled\" to hide it.\n"
    "\n"
    "Returns:\n"
    "    None.\n"
    "\n"
    "Raises:\n"
    "    RuntimeError: the ground plane is not enabled.\n"
    "    ValueError: another mode.";

const char* const kSetGroundPlaneHeightDoc =
    "Set the plane's height (y) in world units.\n"
    "\n"
    "Args:\n"
    "    height: a float.\n"
    "\n"
    "Returns:\n"
    "    None.\n"
    "\n"
    "Raises:\n"
    "    TypeError: an argument that is not a number.\n"
    "    RuntimeError: the ground plane is not enabled.";

const char* const kSetGroundPlaneSizeDoc =
    "Set the plane's size across in world units.\n"
    "\n"
    "Args:\n"
    "    size: a float.\n"
    "\n"
    "Returns:\n"
    "    None.\n"
    "\n"
    "Raises:\n"
    "    TypeError: an argument that is not a number.\n"
    "    RuntimeError: the ground plane is not enabled.";

const char* const kSetGroundPlaneGridSpacingDoc =
    "Set the world distance between grid lines.\n"
    "\n"
    "Args:\n"
    "    major_spacing, minor_spacing: floats.\n"
    "\n"
    "Returns:\n"
    "    None.\n"
    "\n"
    "Raises:\n"
    "    TypeError: an argument that is not a number.\n"
    "    RuntimeError: the ground plane is not enabled.";

const char* const kSetGroundPlaneGridWidthDoc =
    "Set the width of the grid lines.\n"
    "\n"
    "Args:\n"
    "    major_width, minor_width: floats.\n"
    "\n"
    "Returns:\n"
    "    None.\n"
    "\n"
    "Raises:\n"
    "    TypeError: an argument that is not a number.\n"
    "    RuntimeError: the ground plane is not enabled.";

const char* const kSetGroundPlaneColorDoc =
    "Set the plane's colour.\n"
    "\n"
    "Args:\n"
    "    r, g, b, alpha: floats in 0 to 1.\n"
    "\n"
    "Returns:\n"
    "    None.\n"
    "\n"
    "Raises:\n"
    "    TypeError: an argument that is not a number.\n"
    "    RuntimeError: the ground plane is not enabled.";

const char* const kSetGroundPlaneGridColorsDoc =
    "Set the colours of the major and minor grid lines.\n"
    "\n"
    "Args:\n"
    "    major_r, major_g, major_b, major_alpha, minor_r, minor_g, minor_b, minor_alpha: floats in 0 to 1.\n"
    "\n"
    "Returns:\n"
    "    None.\n"
    "\n"
    "Raises:\n"
    "    TypeError: an argument that is not a number.\n"
    "    RuntimeError: the ground plane is not enabled.";

const char* const kSetGroundPlaneZBiasDoc =
    "Set the depth bias that keeps the plane behind coplanar geometry.\n"
    "\n"
    "Args:\n"
    "    z_bias: a float.\n"
    "\n"
    "Returns:\n"
    "    None.\n"
    "\n"
    "Raises:\n"
    "    TypeError: an argument that is not a number.\n"
    "    RuntimeError: the ground plane is not enabled.";

const char* const kSetGroundPlanePresetDoc =
    "Replace every ground-plane setting by a preset.\n"
    "\n"
    "Args:\n"
    "    preset: \"engineering\", \"architectural\" or \"simple\".\n"
    "\n"
    "Returns:\n"
    "    None.\n"
    "\n"
    "Raises:\n"
    "    RuntimeError: the ground plane is not enabled.\n"
    "    ValueError: another preset.";

const char* const kGetGroundPlaneParamsDoc =
    "The plane's height, grid spacing and depth bias.\n"
    "\n"
    "Returns:\n"
    "    A tuple (height, major_spacing, minor_spacing, z_bias) of floats.\n"
    "\n"
    "Raises:\n"
    "    RuntimeError: the ground plane is not enabled.";

void add_ground_plane_methods(SceneClass& cls) {
    cls.def(
        "enable_ground_plane", [](Scene& s) { unwrap(qv::scene::enable_ground_plane(s)); },
        scene_method_doc("enable_ground_plane", "", kEnableGroundPlaneDoc).c_str());
    cls.def(
        "disable_ground_plane", [](Scene& s) { qv::scene::disable_ground_plane(s); },
        scene_method_doc("disable_ground_plane", "", kDisableGroundPlaneDoc).c_str());
    cls.def(
        "is_ground_plane_enabled", [](Scene& s) { return qv::scene::ground_plane_renderer(s) != nullptr; },
        scene_method_doc("is_ground_plane_enabled", "", kIsGroundPlaneEnabledDoc).c_str());
    cls.def("set_ground_plane_mode", &set_plane_mode, pyb::arg("mode"),
            scene_method_doc("set_ground_plane_mode", "mode", kSetGroundPlaneModeDoc).c_str());
    cls.def(
        "set_ground_plane_height",
        [](Scene& s, const pyb::object& height) {
            const float h = float_argument(height, "height");
            change_plane(s, [h](GroundPlaneParams& p) { p.height = h; });
        },
        pyb::arg("height"), scene_method_doc("set_ground_plane_height", "height", kSetGroundPlaneHeightDoc).c_str());
    cls.def(
        "set_ground_plane_size",
        [](Scene& s, const pyb::object& size) {
            const float v = float_argument(size, "size");
            change_plane(s, [v](GroundPlaneParams& p) { p.size = v; });
        },
        pyb::arg("size"), scene_method_doc("set_ground_plane_size", "size", kSetGroundPlaneSizeDoc).c_str());
    cls.def(
        "set_ground_plane_grid_spacing",
        [](Scene& s, const pyb::object& major_spacing, const pyb::object& minor_spacing) {
            const float major = float_argument(major_spacing, "major_spacing");
            const float minor = float_argument(minor_spacing, "minor_spacing");
            change_plane(s, [&](GroundPlaneParams& p) {
                p.major_spacing = major;
                p.minor_spacing = minor;
            });
        },
        pyb::arg("major_spacing"), pyb::arg("minor_spacing"),
        scene_method_doc("set_ground_plane_grid_spacing", "major_spacing, minor_spacing",
                         kSetGroundPlaneGridSpacingDoc).c_str());
    cls.def(
        "set_ground_plane_grid_width",
        [](Scene& s, const pyb::object& major_width, const pyb::object& minor_width) {
            const float major = float_argument(major_width, "major_width");
            const float minor = float_argument(minor_width, "minor_width");
            change_plane(s, [&](GroundPlaneParams& p) {
                p.major_width = major;
                p.minor_width = minor;
            });
        },
        pyb::arg("major_width"), pyb::arg("minor_width"),
        scene_method_doc("set_ground_plane_grid_width", "major_width, minor_width",
                         kSetGroundPlaneGridWidthDoc).c_str());
    cls.def(
        "set_ground_plane_color",
        [](Scene& s, const pyb::object& r, const pyb::object& g, const pyb::object& b, const pyb::object& alpha) {
            const std::array<float, 3> albedo{float_argument(r, "r"), float_argument(g, "g"), float_argument(b, "b")};
            const float a = float_argument(alpha, "alpha");
            change_plane(s, [&](GroundPlaneParams& p) {
                p.albedo = albedo;
                p.alpha = a;
            });
        },
        pyb::arg("r"), pyb::arg("g"), pyb::arg("b"), pyb::arg("alpha"),
        scene_method_doc("set_ground_plane_color", "r, g, b, alpha", kSetGroundPlaneColorDoc).c_str());
    cls.def("set_ground_plane_grid_colors", &set_ground_plane_grid_colours, pyb::arg("major_r"), pyb::arg("major_g"),
            pyb::arg("major_b"), pyb::arg("major_alpha"), pyb::arg("minor_r"), pyb::arg("minor_g"),
            pyb::arg("minor_b"), pyb::arg("minor_alpha"),
            scene_method_doc("set_ground_plane_grid_colors",
                             "major_r, major_g, major_b, major_alpha, minor_r, minor_g, minor_b, minor_alpha",
                             kSetGroundPlaneGridColorsDoc)
                .c_str());
    cls.def(
        "set_ground_plane_z_bias",
        [](Scene& s, const pyb::object& z_bias) {
            const float v = float_argument(z_bias, "z_bias");
            change_plane(s, [v](GroundPlaneParams& p) { p.z_bias = v; });
        },
        pyb::arg("z_bias"), scene_method_doc("set_ground_plane_z_bias", "z_bias", kSetGroundPlaneZBiasDoc).c_str());
    cls.def("set_ground_plane_preset", &set_plane_preset, pyb::arg("preset"),
            scene_method_doc("set_ground_plane_preset", "preset", kSetGroundPlanePresetDoc).c_str());
    cls.def("get_ground_plane_params", &get_plane_params, scene_method_doc("get_ground_plane_params", "",
                                                                           kGetGroundPlaneParamsDoc).c_str());
}

}  // namespace

void contribute_scene_ground_plane(BindingCatalog& catalog) {
    (void)catalog;  // methods of an existing class, not catalog entries
    add_scene_methods(&add_ground_plane_methods);
}

}  // namespace qv::py::scene
