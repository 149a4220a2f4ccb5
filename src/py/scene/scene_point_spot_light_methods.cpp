// Scene's point and spot light methods: the family's switch, the light list
// edited through identifiers, and the lighting parameters.
#include <optional>

#include "gpu/context/gpu_context.hpp"
#include "py/arguments.hpp"
#include "py/exceptions.hpp"
#include "py/scene/scene_class.hpp"
#include "py/scene/scene_setters.hpp"
#include "py/scene/scene_family_errors.hpp"
#include "scene/raster/gpu/light_gbuffer.hpp"
#include "scene/raster/gpu/point_spot_light_family.hpp"

namespace qv::py::scene {

namespace {

using qv::scene::PointSpotLightFamily;
using qv::scene::Scene;
using qv::scene::lights::PointSpotLightList;
using qv::scene::lights::Vec3;

// Returns a reference into the installed family, so it must not be kept past a call that replaces
// or removes that family. The list-editing methods and setters below come through here, which
// gives them the same RuntimeError when the lights are off. raise_exception has to leave by
// throwing, because the pointer is dereferenced straight after the check.
PointSpotLightList& lights_of(Scene& s) {
    auto* family = s.find_family<PointSpotLightFamily>();
    if (family == nullptr) {
        raise_exception(PyExc_RuntimeError, "Point/spot lights not enabled. Call enable_point_spot_lights() first.");
    }
    return family->lights();
}

// Converts the components in order x, y, z, since a braced list is evaluated left to right. With
// several bad components the first one is therefore the one reported. The names are parameters
// because the same helper serves positions and colours.
Vec3 light_vec3(const pyb::object& x, const pyb::object& y, const pyb::object& z, const char* nx, const char* ny,
          const char* nz) {
    return {float_argument(x, nx), float_argument(y, ny), float_argument(z, nz)};
}

// Builds a complete family first and hands it to the scene as the last step. A bad argument, a
// missing GPU context or a failed creation leaves by an exception before install_family, so the
// scene's installed family is not touched by a failed call.
void enable_point_spot(Scene& s, const pyb::object& max_lights) {
    std::optional<std::size_t> capacity;
    // None leaves the optional empty, and the default capacity is then chosen inside
    // PointSpotLightFamily::create, not here. The number 32 in the docstring and the text
    // signature has to be kept in step with that choice by hand.
    if (!max_lights.is_none()) capacity = static_cast<std::size_t>(u64_argument(max_lights, "max_lights"));
    // Held in a named local so that it lasts until the function returns and covers both the
    // creation and the installation of the family. As an unnamed temporary it would end with this
    // statement.
    const auto owner = s.allocation_owner().activate();
    auto ctx = gpu::context::try_ctx();
    if (!ctx) raise(ctx.error());
    auto family = PointSpotLightFamily::create(s, (*ctx)->device(), capacity);
    if (!family) raise(family.error());
    // The family is moved out of the result, so the scene takes it over and the local must not be
    // used afterwards.
    s.install_family(std::move(*family));
}

// Converts all eight arguments before looking up the list. A wrong type is thus reported even when
// the lights are off, and no light is added from a half-converted call.
std::uint32_t add_point_to(Scene& s, const pyb::object& x, const pyb::object& y, const pyb::object& z,
                        const pyb::object& r, const pyb::object& g, const pyb::object& b,
                        const pyb::object& intensity, const pyb::object& range) {
    const Vec3 position = light_vec3(x, y, z, "x", "y", "z");
    const Vec3 color = light_vec3(r, g, b, "r", "g", "b");
    const float i = float_argument(intensity, "intensity");
    const float reach = float_argument(range, "range");
    // family_value takes the identifier out of the result, or raises the list's error, such as a
    // full list, as a Python exception. The identifier is what the setters, remove_light and
    // check_light_affects_point expect back.
    return family_value(lights_of(s).add_point_light(position, color, i, reach));
}

// Takes the fourteen arguments as one tuple so that a single loop can convert them. The position
// in the tuple, in names and in v is the same for a given argument: index 3 is dir_x in all three,
// and index 13 is penumbra_softness.
std::uint32_t add_spot_to(Scene& s, const pyb::args& args) {
    static const char* const names[] = {"x",     "y",  "z",  "dir_x",     "dir_y",          "dir_z",
                                        "r",     "g",  "b",  "intensity", "range",          "inner_cone_deg",
                                        "outer_cone_deg", "penumbra_softness"};
    float v[14];
    // The bound 14 must equal the size of v, the length of names and the length of the tuple built
    // in the add_spot_light binding. A new parameter has to be added to all of them at the same
    // index.
    for (int i = 0; i < 14; ++i) v[i] = float_argument(args[i], names[i]);
    // Slots 0 to 2 are the position, 3 to 5 the direction and 6 to 8 the colour. The five single
    // numbers follow as intensity, range, inner angle, outer angle and penumbra.
    return family_value(lights_of(s).add_spot_light({v[0], v[1], v[2]}, {v[3], v[4], v[5]}, {v[6], v[7], v[8]},
                                                    v[9], v[10], v[11], v[12], v[13]));
}

// The preset's name is not looked up here but in add_preset, which runs after lights_of has
// succeeded. An unknown preset on a scene without point and spot lights therefore gives the
// RuntimeError, not the ValueError.
std::uint32_t add_light_preset_to(Scene& s, const pyb::object& preset, const pyb::object& x, const pyb::object& y,
                         const pyb::object& z) {
    const std::string name = text_argument(preset, "preset");
    const Vec3 position = light_vec3(x, y, z, "x", "y", "z");
    return family_value(lights_of(s).add_preset(name, position));
}

// Used by the methods bound by hand. The table's setters reach the same u32_argument conversion
// through SettingKind::U32, so an identifier is accepted or refused alike in both.
std::uint32_t light_id_of(const pyb::object& light_id) { return u32_argument(light_id, "light_id"); }

// Three values from `first` on as a position, direction or colour.
Vec3 vec3_of(const SettingValues& values, std::size_t first) {
    const std::array<float, 3> v = values.number3(first);
    return {v[0], v[1], v[2]};
}

// The docstrings of the point and spot light methods, after their text signatures.

constexpr MethodDoc kEnablePointSpotLightsDoc{
    "Turn point and spot lights on, with an empty list of lights.",
    "max_lights: the list's capacity, at most 64; None for 32.",
    "None.",
    "TypeError: an argument of the wrong type.\n"
    "RuntimeError: the GPU objects could not be made."};

// The raises text is left out because the bound lambda tests the family pointer itself and does
// not go through lights_of, so disabled lights give False instead of an error.
constexpr MethodDoc kIsPointSpotLightsEnabledDoc{
    "Whether point and spot lights are on.",
    nullptr,
    "A bool."};

constexpr MethodDoc kAddPointLightDoc{
    "Add a point light.",
    "x, y, z: its position.\n"
    "r, g, b: its colour.\n"
    "intensity: its strength.\n"
    "range: the distance it reaches.",
    "The light's identifier (int).",
    "TypeError: an argument of the wrong type.\n"
    "RuntimeError: point and spot lights are not enabled, or the list is full."};

// The zero-vector rule stated here is for a new light, which has no earlier direction to fall back
// on. set_light_direction documents a different one: it keeps the direction the light already has.
constexpr MethodDoc kAddSpotLightDoc{
    "Add a spot light.",
    "x, y, z: its position.\n"
    "dir_x, dir_y, dir_z: where it points (normalised; a zero vector points down).\n"
    "r, g, b: its colour.\n"
    "intensity: its strength.\n"
    "range: the distance it reaches.\n"
    "inner_cone_deg, outer_cone_deg: the full-strength and outer cone angles in degrees.\n"
    "penumbra_softness: the softness of the cone's edge.",
    "The light's identifier (int).",
    "TypeError: an argument of the wrong type.\n"
    "RuntimeError: point and spot lights are not enabled, or the list is full."};

constexpr MethodDoc kAddLightPresetDoc{
    "Add a preset light at a position.",
    "preset: \"room_light\", \"desk_lamp\", \"street_light\", \"spotlight\", \"headlight\", \"flashlight\", \"candle\" or \"warm_lamp\".\n"
    "x, y, z: its position.",
    "The light's identifier (int).",
    "RuntimeError: point and spot lights are not enabled, or the list is full.\n"
    "ValueError: another preset."};

// An unknown identifier is an ordinary False here, whereas the setters and
// check_light_affects_point document a ValueError for it.
constexpr MethodDoc kRemoveLightDoc{
    "Remove a light; the others keep their identifiers.",
    "light_id: the identifier an add method returned.",
    "True when the light existed, False otherwise.",
    "RuntimeError: point and spot lights are not enabled."};

constexpr MethodDoc kGetLightCountDoc{
    "The number of lights.",
    nullptr,
    "An int.",
    "RuntimeError: point and spot lights are not enabled."};

constexpr MethodDoc kCheckLightAffectsPointDoc{
    "Whether a point lies within a light's range (cones are not considered).",
    "light_id: the identifier an add method returned.\n"
    "x, y, z: the point.",
    "A bool.",
    "RuntimeError: point and spot lights are not enabled.\n"
    "ValueError: no light of that identifier."};

// The Raises lines several setters below share.
constexpr const char* kLightIdRaises =
    "RuntimeError: point and spot lights are not enabled.\n"
    "ValueError: no light of that identifier.";

// A light's position, direction or colour: the identifier, then the vector.
template <Result<void> (PointSpotLightList::*Set)(std::uint32_t, const Vec3&)>
void set_light_vec3(Scene& s, const SettingValues& values) {
    family_check((lights_of(s).*Set)(values.whole(0), vec3_of(values, 1)));
}

// A light's strength, reach or penumbra: the identifier, then the number.
template <Result<void> (PointSpotLightList::*Set)(std::uint32_t, float)>
void set_light_number(Scene& s, const SettingValues& values) {
    family_check((lights_of(s).*Set)(values.whole(0), values.number(1)));
}

// Each row holds the Python name, the parameters, the summary, the argument text, the raises text
// and the function to run. The order of the parameters fixes the indexes that function uses, and
// the kind fixes the accessor: whole for U32, flag for Bool, text for Text, and number for a
// parameter listed without a kind. Reordering parameters or changing a kind means changing the
// function as well.
constexpr SceneSetter kPointSpotLightSetters[] = {
    {"disable_point_spot_lights", {}, "Turn point and spot lights off and drop every light.", nullptr, nullptr,
     [](Scene& s, const SettingValues&) { qv::scene::remove_light_family(s, typeid(PointSpotLightFamily)); }},
    {"clear_all_lights", {}, "Remove every light.", nullptr, "RuntimeError: point and spot lights are not enabled.",
     [](Scene& s, const SettingValues&) { lights_of(s).clear(); }},
    {"set_light_position", {{{"light_id", SettingKind::U32}, {"x"}, {"y"}, {"z"}}},
     "Move a light.",
     "light_id: the identifier an add method returned.\n"
     "x, y, z: the new position.",
     kLightIdRaises,
     &set_light_vec3<&PointSpotLightList::set_position>},
    {"set_light_direction", {{{"light_id", SettingKind::U32}, {"dir_x"}, {"dir_y"}, {"dir_z"}}},
     "Point a light; a zero vector leaves the direction as it was.",
     "light_id: the identifier an add method returned.\n"
     "dir_x, dir_y, dir_z: the direction (normalised).",
     kLightIdRaises,
     &set_light_vec3<&PointSpotLightList::set_direction>},
    {"set_light_color", {{{"light_id", SettingKind::U32}, {"r"}, {"g"}, {"b"}}},
     "Set a light's colour.",
     "light_id: the identifier an add method returned.\n"
     "r, g, b: the colour.",
     kLightIdRaises,
     &set_light_vec3<&PointSpotLightList::set_color>},
    {"set_light_intensity", {{{"light_id", SettingKind::U32}, {"intensity"}}},
     "Set a light's strength.",
     "light_id: the identifier an add method returned.\n"
     "intensity: 0 or more.",
     kLightIdRaises,
     &set_light_number<&PointSpotLightList::set_intensity>},
    {"set_light_range", {{{"light_id", SettingKind::U32}, {"range"}}},
     "Set the distance a light reaches.",
     "light_id: the identifier an add method returned.\n"
     "range: 0.1 or more.",
     kLightIdRaises,
     &set_light_number<&PointSpotLightList::set_range>},
    {"set_spot_light_cone", {{{"light_id", SettingKind::U32}, {"inner_cone_deg"}, {"outer_cone_deg"}}},
     "Set a spot light's cone angles.",
     "light_id: the identifier an add method returned.\n"
     "inner_cone_deg: the full-strength angle, 0 to 180 degrees.\n"
     "outer_cone_deg: the outer angle, at least the inner one and at most 180.",
     kLightIdRaises,
     [](Scene& s, const SettingValues& values) {
         // Both angles go to the list in one call because the outer one is bounded by the inner
         // one. Going from 20 and 30 degrees to 40 and 50 one angle at a time could pass through
         // 40 and 30, a pair outside the documented rule.
         const std::uint32_t id = values.whole(0);
         const float i = values.number(1);
         const float o = values.number(2);
         family_check(lights_of(s).set_cone(id, i, o));
     }},
    {"set_spot_light_penumbra", {{{"light_id", SettingKind::U32}, {"softness"}}},
     "Set the softness of a spot light's cone edge.",
     "light_id: the identifier an add method returned.\n"
     "softness: clamped to [0.1, 5.0].",
     kLightIdRaises,
     &set_light_number<&PointSpotLightList::set_penumbra>},
    {"set_light_shadows", {{{"light_id", SettingKind::U32}, {"enabled", SettingKind::Bool}}},
     "Switch a light's shadows on or off.",
     "light_id: the identifier an add method returned.\n"
     "enabled: a bool.",
     kLightIdRaises,
     [](Scene& s, const SettingValues& values) {
         // Has its own lambda because the two templates above pass on a vector or a float, and
         // this value is a bool read with flag.
         family_check(lights_of(s).set_shadows(values.whole(0), values.flag(1)));
     }},
    {"set_ambient_lighting", {{{"r"}, {"g"}, {"b"}, {"intensity"}}},
     "Set the ambient light added to the point and spot lights.",
     "r, g, b: its colour.\n"
     "intensity: its strength.",
     "TypeError: an argument of the wrong type.\n"
     "RuntimeError: point and spot lights are not enabled.",
     [](Scene& s, const SettingValues& values) {
         // There is no light_id in this row, so the colour starts at index 0 and the intensity is
         // at index 3. In the setters for a single light, index 0 is the identifier and the vector
         // starts at 1.
         const Vec3 color = vec3_of(values, 0);
         const float i = values.number(3);
         lights_of(s).set_ambient(color, i);
     }},
    {"set_shadow_quality", {{{"quality", SettingKind::Text}}},
     "Set the quality of the point and spot lights' shadows.",
     "quality: \"off\", \"low\", \"medium\" or \"high\".",
     "RuntimeError: point and spot lights are not enabled.\n"
     "ValueError: another quality.",
     [](Scene& s, const SettingValues& values) {
         // The name is passed on unchecked, and set_shadow_quality decides whether it is known.
         // Its error becomes a Python exception in family_check.
         const std::string& name = values.text(0);
         family_check(lights_of(s).set_shadow_quality(name));
     }},
    {"set_lighting_debug_mode", {{{"mode", SettingKind::Text}}},
     "Set the lighting debug view.",
     "mode: \"normal\", \"show_light_bounds\" or \"show_shadows\".",
     "RuntimeError: point and spot lights are not enabled.\n"
     "ValueError: another mode.",
     [](Scene& s, const SettingValues& values) {
         // As with the shadow quality, lights_of runs before the name is judged, so with the
         // lights off a bad mode gives the RuntimeError.
         const std::string& name = values.text(0);
         family_check(lights_of(s).set_debug_mode(name));
     }},
};

// Binds by hand the methods that return a value or take an optional argument, and leaves the plain
// setters to the table. The a(...) names are the Python keywords, and they must stand in the order
// of the C++ parameters.
void add_point_spot_light_methods(SceneClass& cls) {
    const auto a = [](const char* n) { return pyb::arg(n); };
    // The real default is None, which enable_point_spot turns into an empty capacity; the
    // signature text shows the resulting 32 to the reader. The docstring is a temporary that lives
    // until the end of this statement, which is enough because pybind11 copies the text while
    // defining the method.
    cls.def("enable_point_spot_lights", &enable_point_spot, pyb::arg("max_lights") = pyb::none(),
            scene_method_doc("enable_point_spot_lights", "max_lights=32", kEnablePointSpotLightsDoc).c_str());
    cls.def("is_point_spot_lights_enabled",
            [](Scene& s) { return s.find_family<PointSpotLightFamily>() != nullptr; },
            scene_method_doc("is_point_spot_lights_enabled", "", kIsPointSpotLightsEnabledDoc).c_str());
    cls.def("add_point_light", &add_point_to, a("x"), a("y"), a("z"), a("r"), a("g"), a("b"), a("intensity"),
            a("range"), scene_method_doc("add_point_light", "x, y, z, r, g, b, intensity, range",
                                         kAddPointLightDoc).c_str());
    // Spelled out as fourteen parameters so that each can be given by keyword, then packed for
    // add_spot_to. The tuple must keep the order of that function's names table, or values would
    // land in the wrong slots without an error.
    cls.def(
        "add_spot_light",
        [](Scene& s, const pyb::object& x, const pyb::object& y, const pyb::object& z, const pyb::object& dx,
           const pyb::object& dy, const pyb::object& dz, const pyb::object& r, const pyb::object& g,
           const pyb::object& b, const pyb::object& intensity, const pyb::object& range, const pyb::object& inner,
           const pyb::object& outer, const pyb::object& penumbra) {
            return add_spot_to(s, pyb::make_tuple(x, y, z, dx, dy, dz, r, g, b, intensity, range, inner, outer,
                                               penumbra));
        },
        a("x"), a("y"), a("z"), a("dir_x"), a("dir_y"), a("dir_z"), a("r"), a("g"), a("b"), a("intensity"),
        a("range"), a("inner_cone_deg"), a("outer_cone_deg"), a("penumbra_softness"),
        scene_method_doc("add_spot_light",
                         "x, y, z, dir_x, dir_y, dir_z, r, g, b, intensity, range, inner_cone_deg, "
                         "outer_cone_deg, penumbra_softness", kAddSpotLightDoc)
            .c_str());
    cls.def("add_light_preset", &add_light_preset_to, a("preset"), a("x"), a("y"), a("z"),
            scene_method_doc("add_light_preset", "preset, x, y, z", kAddLightPresetDoc).c_str());
    cls.def(
        "remove_light",
        [](Scene& s, const pyb::object& light_id) {
            // The identifier is converted before the list is looked up, so a wrong type is
            // reported even when the lights are off.
            const std::uint32_t id = light_id_of(light_id);
            return lights_of(s).remove(id);
        },
        a("light_id"), scene_method_doc("remove_light", "light_id", kRemoveLightDoc).c_str());
    // Disabled lights raise here, so a count of 0 means an enabled but empty list.
    cls.def("get_light_count", [](Scene& s) { return lights_of(s).count(); },
            scene_method_doc("get_light_count", "", kGetLightCountDoc).c_str());
    cls.def(
        "check_light_affects_point",
        [](Scene& s, const pyb::object& light_id, const pyb::object& x, const pyb::object& y, const pyb::object& z) {
            const std::uint32_t id = light_id_of(light_id);
            const Vec3 p = light_vec3(x, y, z, "x", "y", "z");
            // family_value is needed because there are three outcomes: True, False, and an error
            // for an identifier that is not in the list.
            return family_value(lights_of(s).affects_point(id, p));
        },
        a("light_id"), a("x"), a("y"), a("z"), scene_method_doc("check_light_affects_point", "light_id, x, y, z",
                                                                kCheckLightAffectsPointDoc).c_str());
    add_setters<kPointSpotLightSetters>(cls);
}

}  // namespace

void contribute_scene_point_spot_lights(BindingCatalog& catalog) {
    (void)catalog;  // methods of an existing class, not catalog entries
    // Passes the function's address and does not call it, since no SceneClass is at hand here to
    // add the methods to.
    add_scene_methods(&add_point_spot_light_methods);
}

}  // namespace qv::py::scene
