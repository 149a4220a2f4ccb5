// The settings classes Light, MaterialShading, GiSettings and Atmosphere.
#include <string>

#include "render/lighting_settings/global_illumination.hpp"
#include "render/lighting_settings/light.hpp"
#include "render/lighting_settings/material_shading.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "py/lighting/settings_class.hpp"

namespace qv::py::lighting {

namespace {

namespace st = lighting;
using render::lighting_settings::PyAtmosphere;
using render::lighting_settings::PyGiSettings;
using render::lighting_settings::PyLight;
using render::lighting_settings::PyMaterialShading;

// Takes the result as an rvalue and moves the value out, so a named Result has to be passed with
// std::move. A failure becomes a ValueError, and value() is reached only on success.
template <class T>
T settings_checked_value(Result<T>&& result) {
    if (!result.ok()) raise_as(PyExc_ValueError, result.error(), ErrorText::Bare);
    return std::move(result).value();
}

// The defaults in the signature string are documentation. A parameter that is not given keeps what
// PyLight's default constructor set, so a changed default has to be edited in both places.
pyb::object light_class(pyb::module_& m) {
    // Built once, on the first call. Later calls return the same class whatever module they pass,
    // so the Python type is not registered twice.
    static pyb::object type = [&] {
        using L = PyLight;
        // color, position and direction carry the true flag, so None in the constructor leaves
        // their defaults alone. The flag has no effect on the properties: assigning None to
        // light.color goes to the float list converter. The check also belongs to the constructor
        // alone, and runs once all given arguments are stored.
        auto cls = st::define_class<L>(
            m, {"Light",
                "(light_type=\"Directional\", intensity=3.0, color=None, azimuth=135.0, elevation=35.0, "
                "position=None, direction=None, range=2000.0, spot_inner=20.0, spot_outer=35.0, "
                "env_texture_index=0, area_width=1.0, area_height=1.0)",
                {st::text_field("light_type", &L::light_type), st::float_field("intensity", &L::intensity),
                 st::float_list_field("color", &L::color), st::float_field("azimuth", &L::azimuth),
                 st::float_field("elevation", &L::elevation), st::float_list_field("position", &L::position),
                 st::float_list_field("direction", &L::direction), st::float_field("range", &L::range),
                 st::float_field("spot_inner", &L::spot_inner), st::float_field("spot_outer", &L::spot_outer),
                 st::u32_field("env_texture_index", &L::env_texture_index),
                 st::float_field("area_width", &L::area_width), st::float_field("area_height", &L::area_height)},
                {{"light_type"}, {"intensity"}, {"color", true}, {"azimuth"}, {"elevation"}, {"position", true},
                 {"direction", true}, {"range"}, {"spot_inner"}, {"spot_outer"}, {"env_texture_index"},
                 {"area_width"}, {"area_height"}},
                [](const L& light) { settings_checked_value(light.check()); }});
        return pyb::object(cls);
    }();
    return type;
}

pyb::object material_shading_class(pyb::module_& m) {
    static pyb::object type = [&] {
        using S = PyMaterialShading;
        // The fields list metallic before roughness, while the parameters put roughness first.
        // They are matched by name, giving field indices 0, 2, 1, 3, 4, 5, 6, so the second
        // positional argument still sets roughness. The check calls to_gpu only for its error and
        // drops the converted value.
        auto cls = st::define_class<S>(
            m, {"MaterialShading",
                "(brdf=\"CookTorranceGgx\", roughness=0.5, metallic=0.0, sheen=0.0, clearcoat=0.0, "
                "subsurface=0.0, anisotropy=0.0)",
                {st::text_field("brdf", &S::brdf), st::float_field("metallic", &S::metallic),
                 st::float_field("roughness", &S::roughness), st::float_field("sheen", &S::sheen),
                 st::float_field("clearcoat", &S::clearcoat), st::float_field("subsurface", &S::subsurface),
                 st::float_field("anisotropy", &S::anisotropy)},
                {{"brdf"}, {"roughness"}, {"metallic"}, {"sheen"}, {"clearcoat"}, {"subsurface"}, {"anisotropy"}},
                [](const S& shading) { settings_checked_value(shading.to_gpu()); }});
        cls.def_static(
            "lambert",
            [](const pyb::object& roughness) {
                // The factories return a finished C++ object, so the constructor's argument
                // binding and its check do not run for it. A refusal comes from the Result that
                // the factory itself returns.
                return settings_checked_value(S::lambert(float_argument(roughness, "roughness")));
            },
            pyb::arg("roughness"), signature_doc("lambert", "roughness").c_str());
        cls.def_static(
            "phong",
            [](const pyb::object& roughness, const pyb::object& metallic) {
                // Each value gets its own statement because C++ leaves the evaluation order of
                // function arguments open. Converted inside the call, two bad arguments could be
                // reported in either order; here roughness is reported first.
                const float r = float_argument(roughness, "roughness");
                const float mt = float_argument(metallic, "metallic");
                return settings_checked_value(S::phong(r, mt));
            },
            pyb::arg("roughness"), pyb::arg("metallic"), signature_doc("phong", "roughness, metallic").c_str());
        cls.def_static(
            "disney",
            [](const pyb::object& roughness, const pyb::object& metallic, const pyb::object& sheen,
               const pyb::object& clearcoat, const pyb::object& subsurface) {
                // Converted one by one in signature order, so the leftmost bad argument is the one
                // reported.
                const float r = float_argument(roughness, "roughness");
                const float mt = float_argument(metallic, "metallic");
                const float sh = float_argument(sheen, "sheen");
                const float cc = float_argument(clearcoat, "clearcoat");
                const float ss = float_argument(subsurface, "subsurface");
                return settings_checked_value(S::disney(r, mt, sh, cc, ss));
            },
            pyb::arg("roughness"), pyb::arg("metallic"), pyb::arg("sheen"), pyb::arg("clearcoat"),
            pyb::arg("subsurface"),
            signature_doc("disney", "roughness, metallic, sheen, clearcoat, subsurface").c_str());
        cls.def_static(
            "anisotropic",
            [](const pyb::object& brdf, const pyb::object& roughness, const pyb::object& anisotropy) {
                // The string is a local copy, so it can be moved into the factory. It is not used
                // after that.
                std::string model = text_argument(brdf, "brdf");
                const float r = float_argument(roughness, "roughness");
                const float a = float_argument(anisotropy, "anisotropy");
                return settings_checked_value(S::anisotropic(std::move(model), r, a));
            },
            pyb::arg("brdf"), pyb::arg("roughness"), pyb::arg("anisotropy"),
            signature_doc("anisotropic", "brdf, roughness, anisotropy").c_str());
        return pyb::object(cls);
    }();
    return type;
}

pyb::object gi_settings_class(pyb::module_& m) {
    static pyb::object type = [&] {
        using G = PyGiSettings;
        // The empty braces at the end leave check as an empty std::function, which define_class
        // tests for before calling. Construction therefore fails only on binding or conversion. No
        // parameter has the None flag, so an explicit None reaches the converter.
        auto cls = st::define_class<G>(
            m, {"GiSettings",
                "(technique=\"IBL\", ibl_intensity=1.0, ibl_rotation=0.0)",
                {st::text_field("technique", &G::technique), st::float_field("ibl_intensity", &G::ibl_intensity),
                 st::float_field("ibl_rotation", &G::ibl_rotation)},
                {{"technique"}, {"ibl_intensity"}, {"ibl_rotation"}},
                {}});
        return pyb::object(cls);
    }();
    return type;
}

pyb::object atmosphere_class(pyb::module_& m) {
    static pyb::object type = [&] {
        using A = PyAtmosphere;
        // Fields and parameters share one order here, so Atmosphere(0.5) sets fog_density and
        // leaves exposure and sky_model at their defaults. As with GiSettings, there is no check
        // after conversion.
        auto cls = st::define_class<A>(
            m, {"Atmosphere",
                "(fog_density=0.0, exposure=1.0, sky_model=\"Off\")",
                {st::float_field("fog_density", &A::fog_density), st::float_field("exposure", &A::exposure),
                 st::text_field("sky_model", &A::sky_model)},
                {{"fog_density"}, {"exposure"}, {"sky_model"}},
                {}});
        return pyb::object(cls);
    }();
    return type;
}

}  // namespace

// Each name repeats the one inside the matching class specification, so renaming a class means
// changing both.
void contribute_light_settings(BindingCatalog& catalog) {
    catalog.add_class("Light", &light_class);
    catalog.add_class("MaterialShading", &material_shading_class);
    catalog.add_class("GiSettings", &gi_settings_class);
    catalog.add_class("Atmosphere", &atmosphere_class);
}

}  // namespace qv::py::lighting
