// Scene's soft light radius methods: the family's switch, the light's
// parameters one by one or as a preset, and the two reach questions.
#include "gpu/context/gpu_context.hpp"
#include "py/arguments.hpp"
#include "py/exceptions.hpp"
#include "py/scene/scene_class.hpp"
#include "py/scene/scene_setters.hpp"
#include "py/scene/scene_family_errors.hpp"
#include "scene/raster/gpu/light_gbuffer.hpp"
#include "scene/raster/gpu/soft_light_family.hpp"

namespace qv::py::scene {

namespace {

using qv::scene::Scene;
using qv::scene::SoftLightFamily;
using qv::scene::lights::SoftLightRadius;

// Binds the soft light to Python. The enable row builds a SoftLightFamily on the GPU device and
// installs it in the scene, and the disable row removes it. The calls that read or change the
// light go through soft_light_of, which looks the family up afresh and raises RuntimeError when it
// is absent, so enabling has to come first. The setters are rows of a table that add_setters turns
// into methods, while the questions that return a value are defined by hand.
SoftLightRadius& soft_light_of(Scene& s) {
    auto* family = s.find_family<SoftLightFamily>();
    if (family == nullptr) {
        raise_exception(PyExc_RuntimeError, "Soft light radius not enabled. Call enable_soft_light_radius() first.");
    }
    // The reference points into the installed family, so use it within the call and do not keep it
    // past a disable or a new enable.
    return family->light();
}

// Both failures, no GPU context and a family that cannot be created, raise before install_family,
// so a failed enable leaves the scene's families as they were.
void enable_soft_light(Scene& s, const SettingValues&) {
    // Held in a named local so that the activation spans the creation of the GPU objects and the
    // install; an unnamed temporary would end on this line.
    const auto owner = s.allocation_owner().activate();
    auto ctx = gpu::context::try_ctx();
    if (!ctx) raise(ctx.error());
    auto family = SoftLightFamily::create(s, (*ctx)->device());
    if (!family) raise(family.error());
    s.install_family(std::move(*family));
}

// The position or colour in the first three values.
qv::scene::lights::Vec3 vec3_of(const SettingValues& values) {
    // Reads slots 0 to 2, so it suits only rows whose three numbers come first.
    return {values.number(0), values.number(1), values.number(2)};
}

// The docstrings of the other soft-light methods, after their text signatures.

constexpr MethodDoc kIsSoftLightRadiusEnabledDoc{
    "Whether the soft light is on.",
    nullptr,
    "A bool."};

constexpr MethodDoc kGetLightEffectiveRangeDoc{
    "How far the soft light reaches: the outer radius plus the edge softness.",
    nullptr,
    "A float.",
    "RuntimeError: the soft light is not enabled."};

// TypeError stands before RuntimeError because the coordinates are converted before the light is
// looked up.
constexpr MethodDoc kLightAffectsPointDoc{
    "Whether a point lies within the soft light's effective range.",
    "x, y, z: the point.",
    "A bool.",
    "TypeError: an argument that is not a number.\n"
    "RuntimeError: the soft light is not enabled."};

constexpr const char* kSoftLightNumberRaises =
    "TypeError: an argument that is not a number.\n"
    "RuntimeError: the soft light is not enabled.";

// A parameter given only a name is a Float, and the first null name ends the list:
// set_soft_light_position counts 3 parameters, and both {{}} and {} count 0. The order of the
// names fixes the slot each function reads. The table must stay constexpr at namespace scope,
// since add_setters takes it as a template argument.
constexpr SceneSetter kSoftLightSetters[] = {
    {"enable_soft_light_radius", {{}},
     "Turn on the soft light: one point light whose strength falls off between an inner and an outer radius, with a soft edge.",
     nullptr,
     "RuntimeError: the GPU objects could not be made.",
     &enable_soft_light},
    {"disable_soft_light_radius", {}, "Turn the soft light off and drop its settings.", nullptr, nullptr,
     [](Scene& s, const SettingValues&) { qv::scene::remove_light_family(s, typeid(SoftLightFamily)); }},
    {"set_soft_light_position", {{{"x"}, {"y"}, {"z"}}},
     "Move the soft light.",
     "x, y, z: its position.",
     kSoftLightNumberRaises,
     [](Scene& s, const SettingValues& values) { soft_light_of(s).set_position(vec3_of(values)); }},
    {"set_soft_light_intensity", {{{"intensity"}}},
     "Set the soft light's strength.",
     "intensity: a float.",
     kSoftLightNumberRaises,
     [](Scene& s, const SettingValues& values) { soft_light_of(s).set_intensity(values.number(0)); }},
    {"set_soft_light_color", {{{"r"}, {"g"}, {"b"}}},
     "Set the soft light's colour.",
     "r, g, b: the colour.",
     kSoftLightNumberRaises,
     [](Scene& s, const SettingValues& values) { soft_light_of(s).set_color(vec3_of(values)); }},
    {"set_light_inner_radius", {{{"radius"}}},
     "Set the radius within which the soft light is at full strength.",
     "radius: 0 or more.",
     kSoftLightNumberRaises,
     [](Scene& s, const SettingValues& values) { soft_light_of(s).set_inner_radius(values.number(0)); }},
    {"set_light_outer_radius", {{{"radius"}}},
     "Set the radius at which the soft light's falloff ends.",
     "radius: at least the inner radius + 0.1.",
     kSoftLightNumberRaises,
     [](Scene& s, const SettingValues& values) { soft_light_of(s).set_outer_radius(values.number(0)); }},
    {"set_light_falloff_exponent", {{{"exponent"}}},
     "Set the exponent of the falloff between the radii.",
     "exponent: 0.1 or more.",
     kSoftLightNumberRaises,
     [](Scene& s, const SettingValues& values) { soft_light_of(s).set_falloff_exponent(values.number(0)); }},
    {"set_light_edge_softness", {{{"softness"}}},
     "Set the width of the soft edge beyond the outer radius.",
     "softness: 0 or more.",
     kSoftLightNumberRaises,
     [](Scene& s, const SettingValues& values) { soft_light_of(s).set_edge_softness(values.number(0)); }},
    {"set_light_shadow_softness", {{{"softness"}}},
     "Set the softness of the soft light's shadows.",
     "softness: clamped to [0, 2].",
     kSoftLightNumberRaises,
     [](Scene& s, const SettingValues& values) { soft_light_of(s).set_shadow_softness(values.number(0)); }},
    {"set_light_falloff_mode", {{{"mode", SettingKind::Text}}},
     "Set the shape of the soft light's falloff.",
     "mode: \"linear\", \"quadratic\", \"cubic\" or \"exponential\".",
     "RuntimeError: the soft light is not enabled.\n"
     "ValueError: another mode.",
     [](Scene& s, const SettingValues& values) {
         const std::string& name = values.text(0);
         // The light is looked up before the mode is judged, so with the light off even an unknown
         // mode gives RuntimeError, not ValueError.
         family_check(soft_light_of(s).set_falloff_mode(name));
     }},
    {"set_light_preset", {{{"preset", SettingKind::Text}}},
     "Replace every soft-light setting by a preset.",
     "preset: \"spotlight\", \"area_light\", \"ambient_light\", \"candle\" or \"street_lamp\".",
     "RuntimeError: the soft light is not enabled.\n"
     "ValueError: another preset.",
     [](Scene& s, const SettingValues& values) {
         const std::string& name = values.text(0);
         // A preset replaces the settings made before it, so call the single setters after it to
         // adjust the result.
         family_check(soft_light_of(s).set_preset(name));
     }},
};

void add_soft_light_methods(SceneClass& cls) {
    const auto a = [](const char* n) { return pyb::arg(n); };
    // Tests for the family directly rather than through soft_light_of, so asking while the light
    // is off answers False and does not raise.
    cls.def("is_soft_light_radius_enabled", [](Scene& s) { return s.find_family<SoftLightFamily>() != nullptr; },
            scene_method_doc("is_soft_light_radius_enabled", "", kIsSoftLightRadiusEnabledDoc).c_str());
    add_setters<kSoftLightSetters>(cls);
    cls.def("get_light_effective_range",
            [](Scene& s) { return static_cast<double>(soft_light_of(s).effective_range()); },
            scene_method_doc("get_light_effective_range", "", kGetLightEffectiveRangeDoc).c_str());
    cls.def(
        "light_affects_point",
        [](Scene& s, const pyb::object& x, const pyb::object& y, const pyb::object& z) {
            // Braces evaluate left to right, so with x and y both wrong the error names x.
            const qv::scene::lights::Vec3 p{float_argument(x, "x"), float_argument(y, "y"), float_argument(z, "z")};
            return soft_light_of(s).affects_point(p);
        },
        a("x"), a("y"), a("z"), scene_method_doc("light_affects_point", "x, y, z", kLightAffectsPointDoc).c_str());
}

}  // namespace

// Only hands over the function that defines the methods; no class is touched here.
void contribute_scene_soft_light(BindingCatalog& catalog) {
    (void)catalog;  // methods of an existing class, not catalog entries
    add_scene_methods(&add_soft_light_methods);
}

}  // namespace qv::py::scene
