// Scene's rectangular area light methods: the family's switch, the list of
// rectangles edited by position, and the two global parameters.
#include <optional>
#include <tuple>

#include "gpu/context/gpu_context.hpp"
#include "py/arguments.hpp"
#include "py/exceptions.hpp"
#include "py/scene/scene_class.hpp"
#include "py/scene/scene_setters.hpp"
#include "py/scene/scene_family_errors.hpp"
#include "scene/raster/gpu/light_gbuffer.hpp"
#include "scene/raster/gpu/area_light_family.hpp"
#include "scene/lights/gpu/rect_area_light_renderer.hpp"

namespace qv::py::scene {

namespace {

using qv::scene::AreaLightFamily;
using qv::scene::Scene;
using qv::scene::lights::RectAreaLightList;
using qv::scene::lights::Vec3;

// Gives the add, update, remove, count and parameter methods their way to the list, so they share
// one error text when the family is missing. The reference points into the family the scene holds;
// callers use it within the same call and don't keep it, since disabling the lights removes that
// family.
RectAreaLightList& area_lights_of(Scene& s) {
    auto* family = s.find_family<AreaLightFamily>();
    // The raise leaves the function, so the dereference below is reached only with a family
    // present.
    if (family == nullptr) {
        raise_exception(PyExc_RuntimeError,
                        "LTC rect area lights not enabled. Call enable_ltc_rect_area_lights() first.");
    }
    return family->lights();
}

// Arguments are converted first, then the device is obtained, then the family is built, and the
// scene receives it last. A failure at any step therefore raises before install_family is called.
void enable_area_lights(Scene& s, const pyb::object& max_lights) {
    std::optional<std::size_t> capacity;
    // None leaves capacity empty, which hands the choice of a default to AreaLightFamily::create.
    // A number is converted before any GPU work starts, so a wrong type costs no allocation.
    if (!max_lights.is_none()) capacity = static_cast<std::size_t>(u64_argument(max_lights, "max_lights"));
    // Held in a named local so that what activate() returns lives until the function ends,
    // covering both create and install_family. As an unnamed temporary it would be gone before the
    // first of them ran.
    const auto owner = s.allocation_owner().activate();
    auto ctx = gpu::context::try_ctx();
    if (!ctx) raise(ctx.error());
    auto family = AreaLightFamily::create(s, (*ctx)->device(), (*ctx)->queue(), capacity);
    // Unlike the missing context above, which is raised by its own kind, a failed creation is a
    // RuntimeError whose text the renderer's own formatter builds.
    if (!family) {
        raise_exception(PyExc_RuntimeError,
                        qv::scene::lights::LTCRectAreaLightRenderer::creation_failure_message(family.error()));
    }
    s.install_family(std::move(*family));
}

// The standard light's arguments after the position: width, height, r, g, b, intensity.
struct StandardArguments {
    Vec3 position;
    // standard_arguments fills this struct by position, and width and height share a type, so
    // swapping the two here would compile and silently exchange the light's extents.
    float width, height;
    Vec3 color;
    float intensity;
};

// Shared by add_standard and update_standard, so both convert the nine values in the same order
// and name them alike in errors.
StandardArguments standard_arguments(const pyb::object& x, const pyb::object& y, const pyb::object& z,
                                     const pyb::object& width, const pyb::object& height, const pyb::object& r,
                                     const pyb::object& g, const pyb::object& b, const pyb::object& intensity) {
    // A braced list is evaluated left to right, which fixes which error the caller sees: with both
    // y and g of the wrong type, the one for y is raised. A plain function call would not promise
    // that order.
    return {{float_argument(x, "x"), float_argument(y, "y"), float_argument(z, "z")},
            float_argument(width, "width"),
            float_argument(height, "height"),
            {float_argument(r, "r"), float_argument(g, "g"), float_argument(b, "b")},
            float_argument(intensity, "intensity")};
}

std::size_t add_standard(Scene& s, const pyb::object& x, const pyb::object& y, const pyb::object& z,
                         const pyb::object& width, const pyb::object& height, const pyb::object& r,
                         const pyb::object& g, const pyb::object& b, const pyb::object& intensity) {
    // Converted before the list is looked up, so a wrong type is reported even while the lights
    // are off.
    const StandardArguments a = standard_arguments(x, y, z, width, height, r, g, b, intensity);
    RectAreaLightList& lights = area_lights_of(s);
    // The Python caller receives the value add() returned, the light's place in the list; a
    // refusal, such as a full list, is raised by family_value instead.
    return family_value(
        lights.add(qv::scene::lights::standard_rect_area_light(a.position, a.width, a.height, a.color, a.intensity)));
}

Vec3 as_vec3(const std::array<float, 3>& v) noexcept { return {v[0], v[1], v[2]}; }

std::size_t add_custom(Scene& s, const pyb::object& position, const pyb::object& right_vec,
                       const pyb::object& up_vec, const pyb::object& width, const pyb::object& height,
                       const pyb::object& r, const pyb::object& g, const pyb::object& b,
                       const pyb::object& intensity, const pyb::object& two_sided) {
    // Each argument gets its own statement because C++ leaves the evaluation order of function
    // arguments open. Converting inside the custom_rect_area_light call could report a later bad
    // argument ahead of an earlier one.
    const Vec3 p = as_vec3(float3_tuple_argument(position, "position"));
    const Vec3 right = as_vec3(float3_tuple_argument(right_vec, "right_vec"));
    const Vec3 up = as_vec3(float3_tuple_argument(up_vec, "up_vec"));
    const float w = float_argument(width, "width");
    const float h = float_argument(height, "height");
    const Vec3 color{float_argument(r, "r"), float_argument(g, "g"), float_argument(b, "b")};
    const float i = float_argument(intensity, "intensity");
    // An explicit None counts as one-sided, the same as leaving the argument out, since the
    // binding's default is False.
    const bool both = two_sided.is_none() ? false : bool_argument(two_sided, "two_sided");
    RectAreaLightList& lights = area_lights_of(s);
    return family_value(lights.add(qv::scene::lights::custom_rect_area_light(p, right, up, w, h, color, i, both)));
}

void update_standard(Scene& s, const pyb::object& light_id, const pyb::object& x, const pyb::object& y,
                     const pyb::object& z, const pyb::object& width, const pyb::object& height, const pyb::object& r,
                     const pyb::object& g, const pyb::object& b, const pyb::object& intensity) {
    // The identifier is converted ahead of the light's values because it is the first Python
    // parameter, keeping errors in parameter order.
    const std::uint64_t id = u64_argument(light_id, "light_id");
    const StandardArguments a = standard_arguments(x, y, z, width, height, r, g, b, intensity);
    // Every property of the light is overwritten, not merged: a light made by add_custom and
    // updated here loses its orientation. The identifier is a current position, so one taken
    // before a removal may now name a different light.
    family_check(area_lights_of(s).update_standard(static_cast<std::size_t>(id), a.position, a.width, a.height,
                                                   a.color, a.intensity));
}

// The docstrings of the rectangular area light methods, after their text signatures.

constexpr MethodDoc kEnableLtcRectAreaLightsDoc{
    "Turn rectangular area lights (linearly transformed cosines) on, with an empty list.",
    "max_lights: the list's capacity.",
    "None.",
    "TypeError: an argument of the wrong type.\n"
    "RuntimeError: the GPU objects could not be made."};

// The nullptr holds the place of the Args section, because the fields are filled by position;
// raises is left at its default, so no Raises section is written.
constexpr MethodDoc kIsLtcRectAreaLightsEnabledDoc{
    "Whether rectangular area lights are on.",
    nullptr,
    "A bool."};

// Each "\n" separates two lines that scene_method_doc indents one by one. The last line of a part
// carries none, as it would add a line of four spaces to the docstring.
constexpr MethodDoc kAddRectAreaLightDoc{
    "Add a horizontal rectangular light facing down.",
    "x, y, z: its centre.\n"
    "width, height: its extent along x and z (0.01 or more).\n"
    "r, g, b: its colour.\n"
    "intensity: its strength, > 0.",
    "The light's identifier (int).",
    "TypeError: an argument of the wrong type.\n"
    "RuntimeError: rectangular area lights are not enabled, the list is full, or the intensity is not > 0."};

constexpr MethodDoc kAddCustomRectAreaLightDoc{
    "Add a freely oriented rectangular light.",
    "position: its centre, a tuple of three floats.\n"
    "right_vec, up_vec: the directions of its width and height (normalised; not parallel).\n"
    "width, height: its extent (0.01 or more).\n"
    "r, g, b: its colour.\n"
    "intensity: its strength, > 0.\n"
    "two_sided: emit from both faces.",
    "The light's identifier (int).",
    "TypeError: an argument of the wrong type.\n"
    "RuntimeError: rectangular area lights are not enabled, the list is full, the intensity is not > 0, or the vectors are parallel."};

// Refers to add_rect_area_light for the value ranges, so a changed limit is described there once
// for both methods.
constexpr MethodDoc kUpdateRectAreaLightDoc{
    "Replace a light by a horizontal one facing down.",
    "light_id: the light's position in the list (identifiers of later lights drop by one when one is removed).\n"
    "x, y, z, width, height, r, g, b, intensity: as for add_rect_area_light.",
    "None.",
    "TypeError: an argument of the wrong type.\n"
    "RuntimeError: rectangular area lights are not enabled, an identifier out of range, or an intensity that is not > 0."};

constexpr MethodDoc kRemoveRectAreaLightDoc{
    "Remove a light.",
    "light_id: the light's position in the list (identifiers of later lights drop by one when one is removed).",
    "None.",
    "RuntimeError: rectangular area lights are not enabled, or an identifier out of range."};

constexpr MethodDoc kGetRectAreaLightCountDoc{
    "The number of rectangular area lights.",
    nullptr,
    "An int.",
    "RuntimeError: rectangular area lights are not enabled."};

// The names listed under Returns must keep the order in which get_ltc_uniforms builds its tuple,
// as Python callers unpack by position.
constexpr MethodDoc kGetLtcUniformsDoc{
    "The rectangular area lights' shared parameters.",
    nullptr,
    "A tuple (light_count, global_intensity, approximation_enabled).",
    "RuntimeError: rectangular area lights are not enabled."};

// The Raises lines several setters below share.
constexpr const char* kAreaLightRaises =
    "TypeError: an argument of the wrong type.\n"
    "RuntimeError: rectangular area lights are not enabled.";

// A row holds the Python name, its parameters, the summary, the Args and Raises lines and the
// function to run. The number given to number() or flag() is the parameter's place in its row. The
// functions capture nothing, so the whole table can be constexpr and serve as a template argument
// to add_setters. The disabling row removes the family by type and does not go through
// area_lights_of, so it never raises that function's not-enabled error.
constexpr SceneSetter kAreaLightSetters[] = {
    {"disable_ltc_rect_area_lights", {}, "Turn rectangular area lights off and drop every light.", nullptr, nullptr,
     [](Scene& s, const SettingValues&) { qv::scene::remove_light_family(s, typeid(AreaLightFamily)); }},
    {"set_ltc_global_intensity", {{{"intensity"}}},
     "Scale every rectangular area light.",
     "intensity: 0 or more.",
     kAreaLightRaises,
     [](Scene& s, const SettingValues& values) {
         const float v = values.number(0);
         area_lights_of(s).set_global_intensity(v);
     }},
    {"set_ltc_approximation_enabled", {{{"enabled", SettingKind::Bool}}},
     "Switch the linearly-transformed-cosine approximation on or off.",
     "enabled: a bool.",
     kAreaLightRaises,
     [](Scene& s, const SettingValues& values) {
         // flag() goes with the row's SettingKind::Bool; a parameter listed by name alone is read
         // with number().
         const bool on = values.flag(0);
         area_lights_of(s).set_approximation_enabled(on);
     }},
};

// Called by scene_type while it builds the class. The documentation strings are temporaries that
// last until their def call ends, which is enough because pybind11 copies the text.
void add_area_light_methods(SceneClass& cls) {
    const auto a = [](const char* n) { return pyb::arg(n); };
    // The real default is None, while the text signature shows 16. That 16 is typed by hand and
    // has to follow the capacity create() picks when it is given none.
    cls.def("enable_ltc_rect_area_lights", &enable_area_lights, pyb::arg("max_lights") = pyb::none(),
            scene_method_doc("enable_ltc_rect_area_lights", "max_lights=16", kEnableLtcRectAreaLightsDoc).c_str());
    // Looks the family up directly because area_lights_of would raise where this method has to
    // answer False.
    cls.def("is_ltc_rect_area_lights_enabled", [](Scene& s) { return s.find_family<AreaLightFamily>() != nullptr; },
            scene_method_doc("is_ltc_rect_area_lights_enabled", "", kIsLtcRectAreaLightsEnabledDoc).c_str());
    cls.def("add_rect_area_light", &add_standard, a("x"), a("y"), a("z"), a("width"), a("height"), a("r"), a("g"),
            a("b"), a("intensity"),
            scene_method_doc("add_rect_area_light", "x, y, z, width, height, r, g, b, intensity",
                             kAddRectAreaLightDoc).c_str());
    // Names are matched to add_custom's parameters by position, so reordering either list alone
    // would send keyword arguments to the wrong parameter.
    cls.def("add_custom_rect_area_light", &add_custom, a("position"), a("right_vec"), a("up_vec"), a("width"),
            a("height"), a("r"), a("g"), a("b"), a("intensity"), pyb::arg("two_sided") = false,
            scene_method_doc("add_custom_rect_area_light",
                             "position, right_vec, up_vec, width, height, r, g, b, intensity, two_sided=False",
                             kAddCustomRectAreaLightDoc)
                .c_str());
    cls.def("update_rect_area_light", &update_standard, a("light_id"), a("x"), a("y"), a("z"), a("width"),
            a("height"), a("r"), a("g"), a("b"), a("intensity"),
            scene_method_doc("update_rect_area_light", "light_id, x, y, z, width, height, r, g, b, intensity",
                             kUpdateRectAreaLightDoc)
                .c_str());
    cls.def(
        "remove_rect_area_light",
        [](Scene& s, const pyb::object& light_id) {
            const std::uint64_t id = u64_argument(light_id, "light_id");
            // Later lights move down: after removing 1 from lights 0, 1 and 2, the former 2
            // answers to 1. Callers removing several should go from the highest identifier to the
            // lowest.
            family_check(area_lights_of(s).remove(static_cast<std::size_t>(id)));
        },
        a("light_id"), scene_method_doc("remove_rect_area_light", "light_id", kRemoveRectAreaLightDoc).c_str());
    cls.def("get_rect_area_light_count", [](Scene& s) { return area_lights_of(s).count(); },
            scene_method_doc("get_rect_area_light_count", "", kGetRectAreaLightCountDoc).c_str());
    add_setters<kAreaLightSetters>(cls);
    cls.def(
        "get_ltc_uniforms",
        [](Scene& s) {
            const qv::scene::lights::LtcUniforms& u = area_lights_of(s).uniforms();
            // The intensity is widened from float, so a stored 0.1 reads in Python as about
            // 0.10000000149. The approximation switch is kept as a number in the uniforms, and the
            // 0.5 threshold turns it back into a bool: 1 gives True, 0 gives False.
            return std::make_tuple(u.light_count, static_cast<double>(u.global_intensity),
                                   u.approximation_enabled > 0.5f);
        },
        scene_method_doc("get_ltc_uniforms", "", kGetLtcUniformsDoc).c_str());
}

}  // namespace

void contribute_scene_area_lights(BindingCatalog& catalog) {
    (void)catalog;  // methods of an existing class, not catalog entries
    // Only stores the pointer. The list keeps duplicates, so a second registration would run the
    // adder twice and add each method again as an overload of itself.
    add_scene_methods(&add_area_light_methods);
}

}  // namespace qv::py::scene
