// Scene's planar-reflection methods: the switch with its quality, the
// plane, the blend parameters and the cost estimate.
#include <algorithm>
#include <string>
#include <tuple>

#include "gpu/context/gpu_context.hpp"
#include "render/planar_reflection/reflection_quality.hpp"
#include "render/planar_reflection/reflection_uniforms.hpp"
#include "py/arguments.hpp"
#include "py/exceptions.hpp"
#include "py/scene/scene_class.hpp"
#include "py/scene/scene_setters.hpp"
#include "scene/raster/gpu/planar_reflections.hpp"

namespace qv::py::scene {

namespace {

using render::planar_reflection::PlanarReflectionRenderer;
using render::planar_reflection::PlanarReflectionUniforms;
using qv::scene::PlanarReflectionFamily;
using qv::scene::Scene;

// Turns the null that active() gives while reflections are off into a RuntimeError. The renderer
// still belongs to the family, so the reference should be used within the call and not stored.
PlanarReflectionRenderer& enabled_renderer(PlanarReflectionFamily& family) {
    PlanarReflectionRenderer* renderer = family.active();
    if (renderer == nullptr) raise_exception(PyExc_RuntimeError, qv::scene::kReflectionsNotEnabled);
    return *renderer;
}

// Changes the enabled renderer's block through `change`, then uploads it.
template <class Change>
void change_block(Scene& s, Change&& change) {
    // The shared path of the setters that alter the uniform block. The order is enabled check,
    // change, context, upload: with reflections off the change does not run at all.
    PlanarReflectionFamily& family = PlanarReflectionFamily::of(s);
    // An exception thrown inside change leaves the function here, before the upload.
    // set_reflection_plane relies on this to refuse a bad normal.
    change(enabled_renderer(family).uniforms());
    auto ctx = gpu::context::try_ctx();
    if (!ctx) raise(ctx.error());
    // Without this the new values would sit in the CPU-side block and not be sent to the GPU by
    // this call.
    family.upload((*ctx)->queue());
}

// Settles the quality completely before the family is touched, so a wrong type or an unknown name
// leaves the present reflection state alone.
void enable_reflections(Scene& s, const pyb::object& quality) {
    // None stands for "medium", which is also what the text signature shows; the two must be
    // changed together.
    const std::string name = quality.is_none() ? std::string("medium") : text_argument(quality, "quality");
    const auto code = render::planar_reflection::reflection_quality_from_name(name);
    if (!code) {
        raise_exception(PyExc_ValueError,
                        "Invalid quality '" + name + "' . Use 'low', 'medium', 'high', or 'ultra'");
    }
    unwrap(PlanarReflectionFamily::of(s).enable(s, *code));
}

// Converts the three tuples before change_block runs, so a malformed tuple is reported ahead of
// reflections being off.
void set_reflection_plane(Scene& s, const pyb::object& normal, const pyb::object& point, const pyb::object& size) {
    const auto n = foundation::math::from_array(float3_tuple_argument(normal, "normal"));
    const auto p = foundation::math::from_array(float3_tuple_argument(point, "point"));
    const auto z = foundation::math::from_array(float3_tuple_argument(size, "size"));
    // A normal of no length names no plane: refused before anything changes
    // or is uploaded.
    change_block(s, [&](PlanarReflectionUniforms& b) {
        unwrap(render::planar_reflection::set_reflection_plane(b, n, p, z), ErrorText::Bare);
    });
}

void set_reflection_fresnel_power(Scene& s, const pyb::object& power) {
    const float p = float_argument(power, "power");
    // Written as a negated comparison so that NaN is refused too: NaN > 0 is false, whereas a test
    // for p <= 0 would let it through.
    if (!(p > 0.0f)) raise_exception(PyExc_ValueError, "Fresnel power must be positive.");
    // Small positive powers are accepted but raised to the floor of 0.1: 0.05 is stored as 0.1,
    // and 5.0 stays 5.0.
    change_block(s, [p](PlanarReflectionUniforms& b) { b.fresnel_power = std::max(p, 0.1f); });
}

void set_reflection_distance_fade(Scene& s, const SettingValues& values) {
    const float a = values.number(0);
    const float b = values.number(1);
    // The negated test also catches a NaN end, as in the Fresnel setter.
    if (!(b > 0.0f)) raise_exception(PyExc_ValueError, "distance_fade_end must be positive.");
    change_block(s, [a, b](PlanarReflectionUniforms& u) {
        u.distance_fade_start = a;
        // An end before the start is lifted to the start without an error, so the stored range is
        // not reversed: a start of 10 and an end of 4 are stored as 10 and 10, while 2 and 8 are
        // stored as given.
        u.distance_fade_end = std::max(a, b);
    });
}

void set_reflection_debug_mode(Scene& s, const pyb::object& mode) {
    const std::uint32_t m = u32_argument(mode, "mode");
    // The value is unsigned, so the upper limit is the one left to test: 4 is accepted and 5
    // raises. The limit must follow the list of views in the method's docstring.
    if (m > 4) raise_exception(PyExc_ValueError, "Debug mode must be an integer in [0, 4].");
    change_block(s, [m](PlanarReflectionUniforms& u) { u.debug_mode = m; });
}

// Repeats the check of enabled_renderer because that helper takes a non-const family and this
// method reads a const scene. It asks the renderer for its figures and uploads nothing. pybind11
// turns the result into a Python tuple, so the order of the two members is part of the interface.
std::tuple<double, bool> reflection_performance_info(const Scene& s) {
    const PlanarReflectionRenderer* renderer = PlanarReflectionFamily::of(s).active();
    if (renderer == nullptr) raise_exception(PyExc_RuntimeError, qv::scene::kReflectionsNotEnabled);
    const auto cost = renderer->performance();
    return {cost.milliseconds, cost.within_budget};
}

// The docstrings of the planar-reflection methods, after their text signatures.

constexpr MethodDoc kEnableReflectionsDoc{
    "Turn planar reflections on, with a new renderer at a quality level; the plane and settings are kept.",
    "quality: \"low\", \"medium\", \"high\" or \"ultra\" (a larger reflection texture and blur).",
    "None.",
    "ValueError: another quality."};

constexpr MethodDoc kSetReflectionPlaneDoc{
    "Set the reflecting plane.",
    "normal: the plane's normal, a tuple of three floats.\n"
    "point: a point on the plane, a tuple of three floats.\n"
    "size: the plane's extent, a tuple of three floats.",
    "None.",
    "TypeError: arguments that are not tuples of three numbers.\n"
    "RuntimeError: reflections are not enabled."};

constexpr MethodDoc kSetReflectionFresnelPowerDoc{
    "Set the Fresnel exponent of the reflection's strength by view angle.",
    "power: a float > 0.",
    "None.",
    "TypeError: an argument of the wrong type.\n"
    "ValueError: a power of 0 or less.\n"
    "RuntimeError: reflections are not enabled."};

constexpr MethodDoc kSetReflectionDebugModeDoc{
    "Set the reflection debug view: 0 normal, 1 texture coordinates, 2 blend weight, 3 distance to the plane, 4 blur kernel size.",
    "mode: 0 to 4.",
    "None.",
    "OverflowError: a negative mode.\n"
    "ValueError: a mode above 4.\n"
    "RuntimeError: reflections are not enabled."};

constexpr MethodDoc kReflectionPerformanceInfoDoc{
    "An estimate of the reflection pass's cost.",
    nullptr,
    "A tuple (cost, within_budget): the estimated cost as a float and whether it is 15.0 or less.",
    "RuntimeError: reflections are not enabled."};

// The setters whose arguments are plain floats, or that have none, are kept as rows; the tuple,
// text and integer ones are bound by hand below. The disable row has no raises text because it
// does not go through enabled_renderer, so this code lets it be called with reflections already
// off.
constexpr SceneSetter kReflectionSetters[] = {
    {"disable_reflections", {}, "Turn planar reflections off.", nullptr, nullptr,
     [](Scene& s, const SettingValues&) { PlanarReflectionFamily::of(s).disable(s); }},
    {"set_reflection_distance_fade", {{{"start"}, {"end"}}},
     "Set the distances from the plane over which the reflection fades out.",
     "start, end: floats; end > 0 (and at least start).",
     "TypeError: an argument of the wrong type.\n"
     "ValueError: an end of 0 or less.\n"
     "RuntimeError: reflections are not enabled.",
     &set_reflection_distance_fade},
    {"set_reflection_intensity", {{{"intensity"}}},
     "Set how strongly the reflection shows, clamped to [0, 1].",
     "intensity: a float.",
     "TypeError: an argument of the wrong type.\n"
     "RuntimeError: reflections are not enabled.",
     [](Scene& s, const SettingValues& values) {
         const float i = values.number(0);
         // Values out of range are clamped without an error: 1.7 is stored as 1.0 and -0.2 as 0.0.
         // This differs from the Fresnel power, where 0 or less is refused.
         change_block(s, [i](PlanarReflectionUniforms& u) { u.reflection_intensity = std::clamp(i, 0.0f, 1.0f); });
     }},
};

void add_reflection_methods(SceneClass& cls) {
    // The bound default is None and not the string, so the choice of "medium" is made in
    // enable_reflections.
    cls.def("enable_reflections", &enable_reflections, pyb::arg("quality") = pyb::none(),
            scene_method_doc("enable_reflections", "quality='medium'", kEnableReflectionsDoc).c_str());
    cls.def("set_reflection_plane", &set_reflection_plane, pyb::arg("normal"), pyb::arg("point"), pyb::arg("size"),
            scene_method_doc("set_reflection_plane", "normal, point, size", kSetReflectionPlaneDoc).c_str());
    add_setters<kReflectionSetters>(cls);
    cls.def("set_reflection_fresnel_power", &set_reflection_fresnel_power, pyb::arg("power"),
            scene_method_doc("set_reflection_fresnel_power", "power", kSetReflectionFresnelPowerDoc).c_str());
    cls.def("set_reflection_debug_mode", &set_reflection_debug_mode, pyb::arg("mode"),
            scene_method_doc("set_reflection_debug_mode", "mode", kSetReflectionDebugModeDoc).c_str());
    cls.def("reflection_performance_info", &reflection_performance_info,
            scene_method_doc("reflection_performance_info", "", kReflectionPerformanceInfoDoc).c_str());
}

}  // namespace

void contribute_scene_reflection(BindingCatalog& catalog) {
    (void)catalog;  // methods of an existing class, not catalog entries
    // Hands over the function for the Scene class to be extended with; nothing is bound at this
    // point.
    add_scene_methods(&add_reflection_methods);
}

}  // namespace qv::py::scene
