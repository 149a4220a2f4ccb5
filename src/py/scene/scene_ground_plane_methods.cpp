// Scene's ground-plane methods: the switch, the setters of the plane's
// record and its presets.
#include <string>
#include <tuple>

#include "py/arguments.hpp"
#include "py/exceptions.hpp"
#include "py/scene/scene_class.hpp"
#include "py/scene/scene_setters.hpp"
#include "scene/raster/gpu/ground_plane.hpp"

namespace qv::py::scene {

namespace {

using render::ground_plane::GroundPlaneMode;
using render::ground_plane::GroundPlaneParams;
using render::ground_plane::GroundPlaneRenderer;
using qv::scene::Scene;

// The methods that need an existing plane reach it through here, so each raises the same
// RuntimeError while no renderer is present. The reference is to the renderer that belongs to the
// scene: look it up afresh in each call rather than keeping it, since enabling again replaces the
// plane and disabling releases it.
GroundPlaneRenderer& ground_plane_of(Scene& s) {
    GroundPlaneRenderer* renderer = qv::scene::ground_plane_renderer(s);
    if (renderer == nullptr) raise_scene_runtime(qv::scene::ground_plane_not_enabled());
    return *renderer;
}

// Applies `change` to a copy of the record and installs it (the refresh).
template <class Change>
void change_plane(Scene& s, Change&& change) {
    // The lookup comes before the copy and the callback, so a scene without a plane raises before
    // any change is worked out.
    GroundPlaneRenderer& renderer = ground_plane_of(s);
    // Working on a copy of the whole record keeps the fields the callback leaves alone. Setting
    // the height to 2, for example, reinstalls the present size, spacings and colours together
    // with the new height.
    GroundPlaneParams params = renderer.params();
    change(params);
    // The edit takes effect only here: changing the local copy alone would leave the renderer as
    // it was.
    renderer.set_params(params);
}

// The plane is looked up before the name is compared, so on a scene without one even an unknown
// mode gives the RuntimeError and not the ValueError. The comparison is exact: "grid" is accepted,
// "Grid" is refused.
void set_plane_mode(Scene& s, const std::string& name) {
    GroundPlaneRenderer& renderer = ground_plane_of(s);
    // Left without a value on purpose of the chain below: each matching branch assigns it and the
    // last branch raises, so set_mode is reached only with a value. A new mode needs a branch
    // here, and its name in the error text and in the setter's docstring.
    GroundPlaneMode value;
    if (name == "disabled") value = GroundPlaneMode::Disabled;
    else if (name == "solid") value = GroundPlaneMode::Solid;
    else if (name == "grid") value = GroundPlaneMode::Grid;
    else if (name == "checkerboard") value = GroundPlaneMode::Checkerboard;
    else raise_exception(PyExc_ValueError, "Mode must be one of: 'disabled', 'solid', 'grid', 'checkerboard'");
    renderer.set_mode(value);
}

// Installs a complete record, unlike the setters that go through change_plane. Anything set
// earlier, such as a height of 2, is replaced by the preset's value, so a caller who wants a
// preset with adjustments must choose the preset first and adjust afterwards.
void set_plane_preset(Scene& s, const std::string& name) {
    GroundPlaneRenderer& renderer = ground_plane_of(s);
    render::ground_plane::GroundPlanePreset value;
    if (name == "engineering") value = render::ground_plane::GroundPlanePreset::Engineering;
    else if (name == "architectural") value = render::ground_plane::GroundPlanePreset::Architectural;
    else if (name == "simple") value = render::ground_plane::GroundPlanePreset::Simple;
    else raise_exception(PyExc_ValueError, "Preset must be one of: 'engineering', 'architectural', 'simple'");
    renderer.set_params(render::ground_plane::ground_plane_preset(value));
}

// The values are copied into the tuple, so Python holds a snapshot that later setters do not
// alter. The order of the four is part of the Python interface and is repeated in the docstring.
std::tuple<double, double, double, double> get_plane_params(Scene& s) {
    const GroundPlaneParams& p = ground_plane_of(s).params();
    return {p.height, p.major_spacing, p.minor_spacing, p.z_bias};
}

// The docstrings of the ground-plane methods, after their text signatures.

constexpr MethodDoc kIsGroundPlaneEnabledDoc{
    "Whether the ground plane is drawn.",
    nullptr,
    "A bool."};

// The second field is null because the method takes no arguments. The tuple named in the third
// must follow the order in which get_plane_params returns its values.
constexpr MethodDoc kGetGroundPlaneParamsDoc{
    "The plane's height, grid spacing and depth bias.",
    nullptr,
    "A tuple (height, major_spacing, minor_spacing, z_bias) of floats.",
    "RuntimeError: the ground plane is not enabled."};

// The Raises lines of every setter of the plane's record.
constexpr const char* kPlaneNumberRaises =
    "TypeError: an argument that is not a number.\n"
    "RuntimeError: the ground plane is not enabled.";

// Each row ties a Python name and its arguments to the function that applies them. The functions
// read arguments by position, so reordering a row's argument list means changing the indexes in
// its lambda too. An argument marked Text is read with text(), the others with number() or
// number3().
constexpr SceneSetter kGroundPlaneSetters[] = {
    {"enable_ground_plane", {},
     "Create the ground plane (a grid by default, 1000 units across at height 0) and draw it in every frame, replacing any present one.",
     nullptr,
     nullptr,
     [](Scene& s, const SettingValues&) { unwrap(qv::scene::enable_ground_plane(s)); }},
    {"disable_ground_plane", {}, "Stop drawing the ground plane and release it.", nullptr, nullptr,
     [](Scene& s, const SettingValues&) { qv::scene::disable_ground_plane(s); }},
    {"set_ground_plane_mode", {{{"mode", SettingKind::Text}}}, "Set how the ground plane is drawn.",
     "mode: \"solid\", \"grid\", \"checkerboard\", or \"disabled\" to hide it.",
     "RuntimeError: the ground plane is not enabled.\n"
     "ValueError: another mode.",
     [](Scene& s, const SettingValues& v) { set_plane_mode(s, v.text(0)); }},
    {"set_ground_plane_height", {{{"height"}}}, "Set the plane's height (y) in world units.", "height: a float.",
     kPlaneNumberRaises,
     [](Scene& s, const SettingValues& v) { change_plane(s, [&](GroundPlaneParams& p) { p.height = v.number(0); }); }},
    {"set_ground_plane_size", {{{"size"}}}, "Set the plane's size across in world units.", "size: a float.",
     kPlaneNumberRaises,
     [](Scene& s, const SettingValues& v) { change_plane(s, [&](GroundPlaneParams& p) { p.size = v.number(0); }); }},
    {"set_ground_plane_grid_spacing", {{{"major_spacing"}, {"minor_spacing"}}},
     "Set the world distance between grid lines.", "major_spacing, minor_spacing: floats.", kPlaneNumberRaises,
     [](Scene& s, const SettingValues& v) {
         // Both spacings change inside one callback, so the record is installed once and never
         // with only one of them updated.
         change_plane(s, [&](GroundPlaneParams& p) {
             p.major_spacing = v.number(0);
             p.minor_spacing = v.number(1);
         });
     }},
    {"set_ground_plane_grid_width", {{{"major_width"}, {"minor_width"}}}, "Set the width of the grid lines.",
     "major_width, minor_width: floats.", kPlaneNumberRaises,
     [](Scene& s, const SettingValues& v) {
         change_plane(s, [&](GroundPlaneParams& p) {
             p.major_width = v.number(0);
             p.minor_width = v.number(1);
         });
     }},
    {"set_ground_plane_color", {{{"r"}, {"g"}, {"b"}, {"alpha"}}}, "Set the plane's colour.",
     "r, g, b, alpha: floats in 0 to 1.", kPlaneNumberRaises,
     [](Scene& s, const SettingValues& v) {
         // number3(0) takes arguments 0 to 2 as the colour, which puts alpha at index 3.
         change_plane(s, [&](GroundPlaneParams& p) {
             p.albedo = v.number3(0);
             p.alpha = v.number(3);
         });
     }},
    {"set_ground_plane_grid_colors",
     {{{"major_r"}, {"major_g"}, {"major_b"}, {"major_alpha"}, {"minor_r"}, {"minor_g"}, {"minor_b"}, {"minor_alpha"}}},
     "Set the colours of the major and minor grid lines.",
     "major_r, major_g, major_b, major_alpha, minor_r, minor_g, minor_b, minor_alpha: floats in 0 to 1.",
     kPlaneNumberRaises,
     [](Scene& s, const SettingValues& v) {
         // Eight arguments in two groups of four: 0 to 2 and 3 are the major colour and alpha, 4
         // to 6 and 7 the minor ones.
         change_plane(s, [&](GroundPlaneParams& p) {
             p.major_grid_color = v.number3(0);
             p.major_alpha = v.number(3);
             p.minor_grid_color = v.number3(4);
             p.minor_alpha = v.number(7);
         });
     }},
    {"set_ground_plane_z_bias", {{{"z_bias"}}}, "Set the depth bias that keeps the plane behind coplanar geometry.",
     "z_bias: a float.", kPlaneNumberRaises,
     [](Scene& s, const SettingValues& v) { change_plane(s, [&](GroundPlaneParams& p) { p.z_bias = v.number(0); }); }},
    {"set_ground_plane_preset", {{{"preset", SettingKind::Text}}}, "Replace every ground-plane setting by a preset.",
     "preset: \"engineering\", \"architectural\" or \"simple\".",
     "RuntimeError: the ground plane is not enabled.\n"
     "ValueError: another preset.",
     [](Scene& s, const SettingValues& v) { set_plane_preset(s, v.text(0)); }},
};

void add_ground_plane_methods(SceneClass& cls) {
    // Asks for the pointer directly and not through ground_plane_of, because a missing plane is an
    // answer here and not an error.
    cls.def(
        "is_ground_plane_enabled", [](Scene& s) { return qv::scene::ground_plane_renderer(s) != nullptr; },
        scene_method_doc("is_ground_plane_enabled", "", kIsGroundPlaneEnabledDoc).c_str());
    add_setters<kGroundPlaneSetters>(cls);
    cls.def("get_ground_plane_params", &get_plane_params, scene_method_doc("get_ground_plane_params", "",
                                                                           kGetGroundPlaneParamsDoc).c_str());
}

}  // namespace

void contribute_scene_ground_plane(BindingCatalog& catalog) {
    (void)catalog;  // methods of an existing class, not catalog entries
    // Passes on the function that adds the methods, since it needs the SceneClass object and only
    // the catalog is at hand here.
    add_scene_methods(&add_ground_plane_methods);
}

}  // namespace qv::py::scene
