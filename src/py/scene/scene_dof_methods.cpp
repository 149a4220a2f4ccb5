// Scene's depth-of-field methods: the switch with its quality, the lens and
// the blur's own parameters.
#include <string>
#include <tuple>

#include "render/depth_of_field/dof_settings.hpp"
#include "py/arguments.hpp"
#include "py/exceptions.hpp"
#include "py/scene/scene_class.hpp"
#include "py/scene/scene_setters.hpp"
#include "scene/raster/gpu/depth_of_field.hpp"

namespace qv::py::scene {

namespace {

using render::depth_of_field::DofMethod;
using render::depth_of_field::DofQuality;
using render::depth_of_field::DofRenderer;
using qv::scene::DepthOfFieldFamily;
using qv::scene::Scene;

// Used by the setters that write to the renderer itself. The lens methods do not call it, because
// the lens belongs to the family. Do not keep the reference across enable_dof, which brings in a
// new renderer.
DofRenderer& required_renderer(Scene& s) {
    DofRenderer* renderer = DepthOfFieldFamily::of(s).renderer();
    if (renderer == nullptr) raise_exception(PyExc_RuntimeError, "DOF not enabled. Call enable_dof() first.");
    return *renderer;
}

// The lens checks are RuntimeErrors with the bare sentence.
void lens_result(Result<void>&& result) {
    if (!result) raise_as(PyExc_RuntimeError, result.error(), ErrorText::Bare);
}

// An explicit None and an omitted argument both arrive as None, and both become "medium" here, so
// the default level is decided in this one place.
void enable_dof(Scene& s, const pyb::object& quality) {
    const std::string name = quality.is_none() ? std::string("medium") : text_argument(quality, "quality");
    const auto code = render::depth_of_field::dof_quality_from_name(name);
    // The name is resolved before the family is touched, so an unknown quality leaves depth of
    // field as it was, on or off.
    if (!code) {
        raise_exception(PyExc_ValueError,
                        "Invalid quality '" + name + "'. Use 'low', 'medium', 'high', or 'ultra'");
    }
    // The scene is passed in as well as being used to find the family, since of(s) yields only the
    // family. unwrap turns a failed enable into a Python exception.
    unwrap(DepthOfFieldFamily::of(s).enable(s, *code));
}

// Reads the lens from the family and not from the renderer, so it also works while depth of field
// is off.
std::tuple<double, double, double> get_dof_params(const Scene& s) {
    const qv::scene::DofLens& lens = DepthOfFieldFamily::of(s).lens();
    return {lens.aperture, lens.focus_distance, lens.focal_length};
}

// The three values go over in a single call so that they are accepted or refused together.
// Splitting this into the three single setters could leave a new aperture beside an old focus
// distance when a later value is refused.
void set_dof_camera_params(Scene& s, const SettingValues& values) {
    const double a = values.real(0);
    const double f = values.real(1);
    const double l = values.real(2);
    lens_result(DepthOfFieldFamily::of(s).set_lens(a, f, l));
}

// The name is checked before the renderer, so a bad method name gives a ValueError even while
// depth of field is off; the RuntimeError appears only for a valid name.
void set_dof_method(Scene& s, const pyb::object& method) {
    const std::string name = text_argument(method, "method");
    // Left without a value on purpose: both accepted names assign it and the last branch raises,
    // so it is set whenever the last line is reached. A new method needs its own branch, and its
    // name added to the message.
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

// The docstrings of the depth-of-field methods, after their text signatures.

constexpr MethodDoc kEnableDofDoc{
    "Turn depth of field on, with a new renderer at a quality level. Rendering it needs multisampling (a depth buffer).",
    "quality: \"low\", \"medium\", \"high\" or \"ultra\" (more blur samples and a larger blur radius).",
    "None.",
    "ValueError: another quality."};

constexpr MethodDoc kDofEnabledDoc{
    "Whether depth of field is on.",
    nullptr,
    "A bool."};

constexpr MethodDoc kGetDofParamsDoc{
    "The lens as last set.",
    nullptr,
    "A tuple (aperture, focus_distance, focal_length) of floats."};

// The f-stop is not stored as a separate lens value: get_dof_params reports the aperture, so after
// an f-stop of 4 it gives 0.25.
constexpr MethodDoc kSetDofFStopDoc{
    "Set the aperture by f-stop (aperture = 1 / f_stop).",
    "f_stop: a float, finite and > 0.",
    "None.",
    "TypeError: an argument of the wrong type.\n"
    "RuntimeError: a value that is not finite and > 0; nothing changes."};

constexpr MethodDoc kSetDofFocusDistanceDoc{
    "Set the distance in focus, in world units.",
    "distance: a float, finite and > 0.",
    "None.",
    "TypeError: an argument of the wrong type.\n"
    "RuntimeError: a value that is not finite and > 0; nothing changes."};

constexpr MethodDoc kSetDofFocalLengthDoc{
    "Set the focal length (50.0 at first).",
    "focal_length: a float, finite and > 0.",
    "None.",
    "TypeError: an argument of the wrong type.\n"
    "RuntimeError: a value that is not finite and > 0; nothing changes."};

constexpr MethodDoc kSetDofMethodDoc{
    "Choose the blur method.",
    "method: \"gather\" or \"separable\".",
    "None.",
    "ValueError: another method.\n"
    "RuntimeError: depth of field is not enabled."};

// The Raises lines several setters below share.
constexpr const char* kDofRaises =
    "TypeError: an argument of the wrong type.\n"
    "RuntimeError: depth of field is not enabled.";

// Two kinds of row share this table. disable_dof and set_dof_camera_params go through the family,
// so they do not need a renderer. The others start from required_renderer and write straight into
// its uniforms, with no refresh call afterwards, so they raise while depth of field is off.
constexpr SceneSetter kDofSetters[] = {
    {"disable_dof", {}, "Turn depth of field off; its settings are kept.", nullptr, nullptr,
     [](Scene& s, const SettingValues&) { DepthOfFieldFamily::of(s).disable(); }},
    {"set_dof_camera_params", {{{"aperture", SettingKind::Double}, {"focus_distance", SettingKind::Double}, {"focal_length", SettingKind::Double}}},
     "Set the lens.",
     "aperture: the aperture, 1 / f-stop.\n"
     "focus_distance: the distance in focus, world units.\n"
     "focal_length: the focal length (50.0 at first).",
     "TypeError: an argument of the wrong type.\n"
     "RuntimeError: a value that is not finite and > 0; nothing changes.",
     &set_dof_camera_params},
    {"set_dof_bokeh_rotation", {{{"rotation"}}},
     "Set the rotation of the bokeh shape.",
     "rotation: a float.",
     kDofRaises,
     [](Scene& s, const SettingValues& values) {
         // Stored as given: no range is applied here and the docstring states no unit.
         const float r = values.number(0);
         required_renderer(s).uniforms().bokeh_rotation = r;
     }},
    {"set_dof_transition_ranges", {{{"near_range"}, {"far_range"}}},
     "Set the depth ranges over which blur fades in before and behind the focus.",
     "near_range, far_range: floats, 0.1 or more.",
     kDofRaises,
     [](Scene& s, const SettingValues& values) {
         const float n = values.number(0);
         const float f = values.number(1);
         // The reference matters: with plain auto the two writes below would go to a copy and be
         // lost.
         auto& block = required_renderer(s).uniforms();
         // The lower bound keeps both ranges above zero, so that a fade always has some width. A
         // near_range of 0.02 or -1 is stored as 0.1, while 3 stays 3. A value that is too small
         // is raised quietly, without an error.
         block.near_transition_range = std::max(n, 0.1f);
         block.far_transition_range = std::max(f, 0.1f);
     }},
    {"set_dof_coc_bias", {{{"bias"}}},
     "Set a bias added to the circle of confusion.",
     "bias: a float.",
     kDofRaises,
     [](Scene& s, const SettingValues& values) {
         // Negative values are accepted too, since the bias is stored without a bound.
         const float b = values.number(0);
         required_renderer(s).uniforms().coc_bias = b;
     }},
    {"set_dof_debug_mode", {{{"mode", SettingKind::U32}}},
     "Set the depth-of-field debug view (0 for none).",
     "mode: an unsigned integer.",
     kDofRaises,
     [](Scene& s, const SettingValues& values) {
         // Any unsigned 32-bit number is stored; this handler does not check that the number
         // matches an existing view.
         const std::uint32_t m = values.whole(0);
         required_renderer(s).uniforms().debug_mode = m;
     }},
    {"set_dof_show_coc", {{{"show", SettingKind::Bool}}},
     "Show the circle of confusion instead of the blurred image.",
     "show: a bool.",
     kDofRaises,
     [](Scene& s, const SettingValues& values) {
         // The uniform is an unsigned integer, not a bool, so the flag is written as exactly 1 or
         // 0.
         const bool on = values.flag(0);
         required_renderer(s).uniforms().show_coc = on ? 1u : 0u;
     }},
};

// The bound default is None while the displayed signature says 'medium'. They agree only because
// enable_dof maps None to that name, so changing the default level means editing both.
void add_dof_methods(SceneClass& cls) {
    cls.def("enable_dof", &enable_dof, pyb::arg("quality") = pyb::none(),
            scene_method_doc("enable_dof", "quality='medium'", kEnableDofDoc).c_str());
    // Asks the family and needs no renderer, so it can be called at any time without raising the
    // not-enabled error.
    cls.def("dof_enabled", [](const Scene& s) { return DepthOfFieldFamily::of(s).enabled(); },
            scene_method_doc("dof_enabled", "", kDofEnabledDoc).c_str());
    cls.def("get_dof_params", &get_dof_params, scene_method_doc("get_dof_params", "", kGetDofParamsDoc).c_str());
    // This and the two setters below change one lens value each. The argument is converted to
    // double first, so a wrong type raises before the family is called; a refused value comes back
    // as a Result, which lens_result turns into a RuntimeError.
    cls.def(
        "set_dof_f_stop",
        [](Scene& s, const pyb::object& f_stop) {
            lens_result(DepthOfFieldFamily::of(s).set_f_stop(double_argument(f_stop, "f_stop")));
        },
        pyb::arg("f_stop"), scene_method_doc("set_dof_f_stop", "f_stop", kSetDofFStopDoc).c_str());
    cls.def(
        "set_dof_focus_distance",
        [](Scene& s, const pyb::object& distance) {
            lens_result(DepthOfFieldFamily::of(s).set_focus_distance(double_argument(distance, "distance")));
        },
        pyb::arg("distance"), scene_method_doc("set_dof_focus_distance", "distance", kSetDofFocusDistanceDoc).c_str());
    cls.def(
        "set_dof_focal_length",
        [](Scene& s, const pyb::object& focal_length) {
            lens_result(
                DepthOfFieldFamily::of(s).set_focal_length(double_argument(focal_length, "focal_length")));
        },
        pyb::arg("focal_length"), scene_method_doc("set_dof_focal_length", "focal_length",
                                                   kSetDofFocalLengthDoc).c_str());
    // Binds one method per row of the table. The methods bound by hand around it take Python
    // objects directly or return a value, instead of using a SettingValues handler.
    add_setters<kDofSetters>(cls);
    cls.def("set_dof_method", &set_dof_method, pyb::arg("method"),
            scene_method_doc("set_dof_method", "method", kSetDofMethodDoc).c_str());
}

}  // namespace

// Hands over add_dof_methods as a pointer; the class to extend arrives later as its parameter.
void contribute_scene_dof(BindingCatalog& catalog) {
    (void)catalog;  // methods of an existing class, not catalog entries
    add_scene_methods(&add_dof_methods);
}

}  // namespace qv::py::scene
