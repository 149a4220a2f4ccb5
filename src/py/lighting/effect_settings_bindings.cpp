// The settings classes of the screen-space effects (SSAOSettings,
// SSRSettings, SSGISettings), the sky (SkySettings) and volumetric fog
// (VolumetricSettings). They hold values unchecked.
#include "render/lighting_settings/screen_space.hpp"
#include "render/lighting_settings/sky.hpp"
#include "render/lighting_settings/volumetric.hpp"
#include "py/binding_catalog.hpp"
#include "py/lighting/settings_class.hpp"

namespace qv::py::lighting {

namespace {

namespace st = lighting;
using render::lighting_settings::PySkySettings;
using render::lighting_settings::PySSAOSettings;
using render::lighting_settings::PySSGISettings;
using render::lighting_settings::PySSRSettings;
using render::lighting_settings::PyVolumetricSettings;

// The class is made on the first call and kept in the static, since pybind11 raises an error if
// the same C++ type is registered a second time. The other class functions in this namespace
// follow the same pattern, and their module argument counts only on that first call.
pyb::object ssao_settings_class(pyb::module_& m) {
    static pyb::object type = [&] {
        using S = PySSAOSettings;
        // The braces fill a class spec in order: name, signature text, fields bound to members,
        // then names in the same order as the signature. A new setting needs an entry in each of
        // the three, and since the defaults in the text are not evaluated, they have to be kept
        // equal to the real ones by hand.
        auto cls = st::define_class<S>(
            m, {"SSAOSettings",
                "(radius=0.5, intensity=1.0, bias=0.025, sample_count=16, spiral_turns=7.0, technique=\"SSAO\", "
                "blur_radius=2, temporal_alpha=0.0)",
                {st::float_field("radius", &S::radius), st::float_field("intensity", &S::intensity),
                 st::float_field("bias", &S::bias), st::u32_field("sample_count", &S::sample_count),
                 st::float_field("spiral_turns", &S::spiral_turns), st::text_field("technique", &S::technique),
                 st::u32_field("blur_radius", &S::blur_radius),
                 st::float_field("temporal_alpha", &S::temporal_alpha)},
                {{"radius"}, {"intensity"}, {"bias"}, {"sample_count"}, {"spiral_turns"}, {"technique"},
                 {"blur_radius"}, {"temporal_alpha"}},
                {}});
        // signature_doc returns a temporary string, so the pointer from c_str() is valid only
        // until this statement ends. That is long enough, because pybind11 copies the docstring
        // while the function is being defined.
        cls.def_static(
            "ssao",
            [](const pyb::object& radius, const pyb::object& intensity) {
                // Converted in a statement of its own because C++ leaves the order in which call
                // arguments are evaluated open. This way a bad radius is reported before a bad
                // intensity when both are wrong.
                const float r = float_argument(radius, "radius");
                return S::ssao(r, float_argument(intensity, "intensity"));
            },
            pyb::arg("radius"), pyb::arg("intensity"), signature_doc("ssao", "radius, intensity").c_str());
        // Takes the same two arguments as ssao and differs only in the native factory it calls,
        // which decides all the other settings.
        cls.def_static(
            "gtao",
            [](const pyb::object& radius, const pyb::object& intensity) {
                const float r = float_argument(radius, "radius");
                return S::gtao(r, float_argument(intensity, "intensity"));
            },
            pyb::arg("radius"), pyb::arg("intensity"), signature_doc("gtao", "radius, intensity").c_str());
        return pyb::object(cls);
    }();
    return type;
}

// Has no static factories: the constructor and the attributes are the whole Python interface that
// is defined here.
pyb::object ssr_settings_class(pyb::module_& m) {
    static pyb::object type = [&] {
        using S = PySSRSettings;
        // max_steps is bound as an unsigned 32-bit field and the rest as floats, so stride may be
        // fractional while the step count may not.
        auto cls = st::define_class<S>(
            m, {"SSRSettings",
                "(max_steps=48, max_distance=50.0, thickness=0.5, stride=1.0, intensity=1.0, roughness_fade=0.8, "
                "edge_fade=0.1, temporal_alpha=0.0)",
                {st::u32_field("max_steps", &S::max_steps), st::float_field("max_distance", &S::max_distance),
                 st::float_field("thickness", &S::thickness), st::float_field("stride", &S::stride),
                 st::float_field("intensity", &S::intensity), st::float_field("roughness_fade", &S::roughness_fade),
                 st::float_field("edge_fade", &S::edge_fade), st::float_field("temporal_alpha", &S::temporal_alpha)},
                {{"max_steps"}, {"max_distance"}, {"thickness"}, {"stride"}, {"intensity"}, {"roughness_fade"},
                 {"edge_fade"}, {"temporal_alpha"}},
                {}});
        return pyb::object(cls);
    }();
    return type;
}

pyb::object ssgi_settings_class(pyb::module_& m) {
    static pyb::object type = [&] {
        using S = PySSGISettings;
        // use_half_res is the one bool among these fields and has its own field helper, as
        // ray_steps has for its unsigned count.
        auto cls = st::define_class<S>(
            m, {"SSGISettings",
                "(ray_steps=24, ray_radius=5.0, ray_thickness=0.5, intensity=1.0, temporal_alpha=0.0, "
                "use_half_res=True, ibl_fallback=0.3)",
                {st::u32_field("ray_steps", &S::ray_steps), st::float_field("ray_radius", &S::ray_radius),
                 st::float_field("ray_thickness", &S::ray_thickness), st::float_field("intensity", &S::intensity),
                 st::float_field("temporal_alpha", &S::temporal_alpha),
                 st::bool_field("use_half_res", &S::use_half_res), st::float_field("ibl_fallback", &S::ibl_fallback)},
                {{"ray_steps"}, {"ray_radius"}, {"ray_thickness"}, {"intensity"}, {"temporal_alpha"},
                 {"use_half_res"}, {"ibl_fallback"}},
                {}});
        return pyb::object(cls);
    }();
    return type;
}

// Adds two factories and one method that changes an existing object, so unlike the SSR and SSGI
// classes it keeps the class open after define_class and extends it before returning.
pyb::object sky_settings_class(pyb::module_& m) {
    static pyb::object type = [&] {
        using S = PySkySettings;
        // The model name is free text spelled with a hyphen, while the factory below is
        // hosek_wilkie with an underscore. Since the text is not checked, model="hosek_wilkie" is
        // stored just as it was typed. The sun_direction default is shown as "..." in the
        // signature, so its value has to be read from an instance.
        auto cls = st::define_class<S>(
            m, {"SkySettings",
                "(sun_direction=..., turbidity=2.5, ground_albedo=0.2, model=\"hosek-wilkie\", sun_intensity=20.0, "
                "exposure=1.0)",
                {st::float3_field("sun_direction", &S::sun_direction), st::float_field("turbidity", &S::turbidity),
                 st::float_field("ground_albedo", &S::ground_albedo), st::text_field("model", &S::model),
                 st::float_field("sun_intensity", &S::sun_intensity), st::float_field("exposure", &S::exposure)},
                {{"sun_direction"}, {"turbidity"}, {"ground_albedo"}, {"model"}, {"sun_intensity"}, {"exposure"}},
                {}});
        cls.def_static(
            "preetham",
            [](const pyb::object& turbidity, const pyb::object& ground_albedo) {
                // Turbidity is converted first, for the same reason as the radius in ssao: the
                // reported error then follows the parameter order.
                const float t = float_argument(turbidity, "turbidity");
                return S::preetham(t, float_argument(ground_albedo, "ground_albedo"));
            },
            pyb::arg("turbidity"), pyb::arg("ground_albedo"),
            signature_doc("preetham", "turbidity, ground_albedo").c_str());
        cls.def_static(
            "hosek_wilkie",
            [](const pyb::object& turbidity, const pyb::object& ground_albedo) {
                // The same two steps as in preetham, with the order of conversion again fixed by
                // the separate statement.
                const float t = float_argument(turbidity, "turbidity");
                return S::hosek_wilkie(t, float_argument(ground_albedo, "ground_albedo"));
            },
            pyb::arg("turbidity"), pyb::arg("ground_albedo"),
            signature_doc("hosek_wilkie", "turbidity, ground_albedo").c_str());
        // Changes the object in place. The lambda takes the settings by reference and returns
        // nothing, so Python receives None and calls cannot be chained. $self in the signature
        // marks the bound instance, which CPython's signature tools leave out for a bound method;
        // the static factories have no such parameter.
        cls.def(
            "with_sun_angles",
            [](S& sky, const pyb::object& azimuth_deg, const pyb::object& elevation_deg) {
                // Both converted before anything is written.
                const float azimuth = float_argument(azimuth_deg, "azimuth_deg");
                const float elevation = float_argument(elevation_deg, "elevation_deg");
                sky.with_sun_angles(azimuth, elevation);
            },
            pyb::arg("azimuth_deg"), pyb::arg("elevation_deg"),
            signature_doc("with_sun_angles", "$self, azimuth_deg, elevation_deg").c_str());
        return pyb::object(cls);
    }();
    return type;
}

// The longest of these classes. Its signature, field list and name list all run in the same order,
// from density to phase_function, which makes a missing entry easy to spot; keep that order when
// adding one.
pyb::object volumetric_settings_class(pyb::module_& m) {
    static pyb::object type = [&] {
        using V = PyVolumetricSettings;
        // The two colours are three-float fields, and their defaults appear as "..." in the
        // signature text. phase_function is stored as free text, so a misspelt name is not noticed
        // when it is set.
        auto cls = st::define_class<V>(
            m, {"VolumetricSettings",
                "(density=0.015, height_falloff=0.1, phase_g=0.7, max_steps=48, start_distance=0.1, "
                "max_distance=100.0, absorption=0.5, sun_intensity=1.0, scattering_color=..., temporal_alpha=0.0, "
                "ambient_color=..., use_shadows=True, jitter_strength=0.5, phase_function=\"hg\")",
                {st::float_field("density", &V::density), st::float_field("height_falloff", &V::height_falloff),
                 st::float_field("phase_g", &V::phase_g), st::u32_field("max_steps", &V::max_steps),
                 st::float_field("start_distance", &V::start_distance),
                 st::float_field("max_distance", &V::max_distance), st::float_field("absorption", &V::absorption),
                 st::float_field("sun_intensity", &V::sun_intensity),
                 st::float3_field("scattering_color", &V::scattering_color),
                 st::float_field("temporal_alpha", &V::temporal_alpha),
                 st::float3_field("ambient_color", &V::ambient_color), st::bool_field("use_shadows", &V::use_shadows),
                 st::float_field("jitter_strength", &V::jitter_strength),
                 st::text_field("phase_function", &V::phase_function)},
                {{"density"}, {"height_falloff"}, {"phase_g"}, {"max_steps"}, {"start_distance"}, {"max_distance"},
                 {"absorption"}, {"sun_intensity"}, {"scattering_color"}, {"temporal_alpha"}, {"ambient_color"},
                 {"use_shadows"}, {"jitter_strength"}, {"phase_function"}},
                {}});
        // With a single argument there is no order of conversion to settle, so it is converted
        // inside the call.
        cls.def_static(
            "uniform_fog",
            [](const pyb::object& density) { return V::uniform_fog(float_argument(density, "density")); },
            pyb::arg("density"), signature_doc("uniform_fog", "density").c_str());
        cls.def_static(
            "with_god_rays",
            [](const pyb::object& density, const pyb::object& phase_g) {
                // Density is converted before phase_g, so that with two bad arguments the error
                // names density.
                const float d = float_argument(density, "density");
                return V::with_god_rays(d, float_argument(phase_g, "phase_g"));
            },
            pyb::arg("density"), pyb::arg("phase_g"), signature_doc("with_god_rays", "density, phase_g").c_str());
        return pyb::object(cls);
    }();
    return type;
}

}  // namespace

// Registers the functions without calling them here. Each name must equal the one in that class's
// spec, as the two strings are written separately.
void contribute_effect_settings(BindingCatalog& catalog) {
    catalog.add_class("SSAOSettings", &ssao_settings_class);
    catalog.add_class("SSRSettings", &ssr_settings_class);
    catalog.add_class("SSGISettings", &ssgi_settings_class);
    catalog.add_class("SkySettings", &sky_settings_class);
    catalog.add_class("VolumetricSettings", &volumetric_settings_class);
}

}  // namespace qv::py::lighting
