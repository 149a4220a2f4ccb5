// The cascaded-shadow functions (configure_csm, set_csm_*, get_csm_cascade_info,
// validate_csm_peter_panning), which act on the process-wide cascade state,
// and the ShadowSettings class.
#include <array>
#include <string>
#include <string_view>

#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "py/lighting/settings_class.hpp"
#include "render/shadows/cpu_state.hpp"
#include "render/shadows/settings.hpp"

namespace qv::py::lighting {

namespace {

using render::shadows::CpuCsmConfig;
using render::shadows::PyShadowSettings;

// A refused value raises ValueError, a poisoned state RuntimeError, each
// with the bare message.
template <class T>
T state_value(Result<T>&& result) {
    // T is deduced from the Result, so this one helper serves both the setters, whose outcome is
    // only checked, and the getters, whose list or flag is passed on to Python. The Result is
    // moved from, so callers hand in a temporary and do not look at it again.
    return unwrap(std::move(result), ErrorText::Bare);
}

// Every parameter arrives as a plain Python object, so the conversion is done by the named
// argument helpers below and not by pybind11's own casters. The name passed to each helper must
// match the keyword registered in contribute_shadows.
void configure_csm(const pyb::object& cascade_count, const pyb::object& shadow_map_size,
                   const pyb::object& max_shadow_distance, const pyb::object& pcf_kernel_size,
                   const pyb::object& depth_bias, const pyb::object& slope_bias,
                   const pyb::object& peter_panning_offset, const pyb::object& enable_evsm,
                   const pyb::object& debug_mode) {
    // The values are gathered in a local struct first. A conversion that raises halfway, say at
    // depth_bias, therefore leaves the process-wide state as it was.
    CpuCsmConfig config;
    config.cascade_count = u32_argument(cascade_count, "cascade_count");
    config.shadow_map_size = u32_argument(shadow_map_size, "shadow_map_size");
    config.max_shadow_distance = float_argument(max_shadow_distance, "max_shadow_distance");
    config.pcf_kernel_size = u32_argument(pcf_kernel_size, "pcf_kernel_size");
    config.depth_bias = float_argument(depth_bias, "depth_bias");
    config.slope_bias = float_argument(slope_bias, "slope_bias");
    config.peter_panning_offset = float_argument(peter_panning_offset, "peter_panning_offset");
    config.enable_evsm = bool_argument(enable_evsm, "enable_evsm");
    config.debug_mode = u32_argument(debug_mode, "debug_mode");
    // The ranges are not tested in this function; configure receives all nine values in one call
    // and its refusal becomes the Python exception here.
    state_value(render::shadows::csm_state::configure(config));
}

void set_csm_light_direction(const pyb::object& direction) {
    // The vector is passed on as given; neither its length nor a near-zero value is handled at
    // this level.
    const std::array<float, 3> d = float3_argument(direction, "direction");
    state_value(render::shadows::csm_state::set_light_direction(d[0], d[1], d[2]));
}

pyb::list get_csm_cascade_info() {
    pyb::list out;
    // The range expression is evaluated once, before the first append, so a poisoned state raises
    // without a partial list being returned. Each float is widened to double, the type behind a
    // Python float, which changes no value: 0.1f shows up in Python as 0.10000000149011612.
    for (const auto& c : state_value(render::shadows::csm_state::cascade_info()))
        out.append(pyb::make_tuple(static_cast<double>(c.near), static_cast<double>(c.far),
                                   static_cast<double>(c.texel_size)));
    return out;
}

// ---- ShadowSettings ------------------------------------------------------

pyb::object shadow_settings_type(pyb::module_& m) {
    // The lambda runs on the first call only; later calls return the same type object and ignore
    // their module argument. If it throws, the static stays uninitialised and the next call tries
    // again.
    static pyb::object type = [&] {
        using S = PyShadowSettings;
        namespace st = lighting;
        // The signature text is a literal, so a new field or a changed default has to be edited
        // there by hand. The field list and the list of names after it follow the order of that
        // signature; keep all three in step.
        auto cls = st::define_class<S>(
            m, {"ShadowSettings",
                "(technique=\"PCF\", map_res=2048, bias=0.002, normal_bias=0.5, softness=1.25, "
                "pcss_blocker_radius=0.03, pcss_filter_radius=0.06, light_size=0.25, moment_bias=0.0005)",
                {st::text_field("technique", &S::technique), st::u32_field("map_res", &S::map_res),
                 st::float_field("bias", &S::bias), st::float_field("normal_bias", &S::normal_bias),
                 st::float_field("softness", &S::softness),
                 st::float_field("pcss_blocker_radius", &S::pcss_blocker_radius),
                 st::float_field("pcss_filter_radius", &S::pcss_filter_radius),
                 st::float_field("light_size", &S::light_size), st::float_field("moment_bias", &S::moment_bias)},
                {{"technique"}, {"map_res"}, {"bias"}, {"normal_bias"}, {"softness"}, {"pcss_blocker_radius"},
                 {"pcss_filter_radius"}, {"light_size"}, {"moment_bias"}},
                [](const S& settings) {
                    // The native record is built only to learn whether the settings are acceptable
                    // and is then discarded. Declaring it in the if statement keeps it alive while
                    // its error is raised.
                    if (auto record = settings.to_native(); !record) raise(record.error());
                }});
        cls.def(
            "memory_mb",
            [](const S& s) {
                // Unlike the cascade functions, this one unwraps without ErrorText::Bare, so its
                // errors take the default text form.
                return unwrap(s.memory_mb());
            },
            "memory_mb($self)\n--\n\n");
        // Stored as a plain object, so neither the static nor the return type depends on the bound
        // C++ class.
        return pyb::object(cls);
    }();
    return type;
}

}  // namespace

// Registers the functions and the class with the catalog. The ranges named in the docstrings are
// text only: the checks sit behind the csm_state calls, so a changed limit has to be changed in
// both places.
void contribute_shadows(BindingCatalog& catalog) {
    using pyb::arg;
    // No argument has a default, so a caller must state the whole configuration each time.
    add_documented_function(catalog, "configure_csm",
        "cascade_count, shadow_map_size, max_shadow_distance, pcf_kernel_size, depth_bias, slope_bias, "
        "peter_panning_offset, enable_evsm, debug_mode",
        "Replace the process-wide cascaded-shadow configuration and rebuild the cascades.\n\n"
        "Args:\n    cascade_count: 2 to 4.\n"
        "    shadow_map_size: 512 to 8192 texels.\n"
        "    max_shadow_distance: the far end of the last cascade, positive and finite.\n"
        "    pcf_kernel_size: 1, 3, 5 or 7.\n"
        "    depth_bias, slope_bias, peter_panning_offset: non-negative floats.\n"
        "    enable_evsm: bool.\n"
        "    debug_mode: 0 (off), or 1 or 2 (each cascade tinted).\n\n"
        "Returns:\n    None.\n\n"
        "Raises:\n    TypeError: arguments of the wrong type.\n"
        "    ValueError: a value out of range; the old configuration stays.",
        &configure_csm, arg("cascade_count"), arg("shadow_map_size"), arg("max_shadow_distance"),
        arg("pcf_kernel_size"), arg("depth_bias"), arg("slope_bias"), arg("peter_panning_offset"), arg("enable_evsm"),
        arg("debug_mode"));
    add_documented_function(catalog, "set_csm_enabled", "enabled",
        "Switch cascaded shadows on or off.\n\n"
        "Args:\n    enabled: bool.\n\n"
        "Returns:\n    None.\n\n"
        "Raises:\n    TypeError: enabled is not a bool.",
        [](const pyb::object& enabled) {
            // Converted into a local first, so set_enabled is reached only with a real bool.
            const bool on = bool_argument(enabled, "enabled");
            state_value(render::shadows::csm_state::set_enabled(on));
        },
        arg("enabled"));
    add_documented_function(catalog, "set_csm_light_direction", "direction",
        "Set the direction the light travels in; it is normalised.\n\n"
        "Args:\n    direction: a tuple of three floats; a near-zero vector means straight down, (0, -1, 0).\n\n"
        "Returns:\n    None.\n\n"
        "Raises:\n    TypeError: not a tuple of three numbers.",
        &set_csm_light_direction, arg("direction"));
    add_documented_function(catalog, "set_csm_pcf_kernel", "kernel_size",
        "Set the percentage-closer filter kernel of the shadow lookups.\n\n"
        "Args:\n    kernel_size: 1, 3, 5 or 7.\n\n"
        "Returns:\n    None.\n\n"
        "Raises:\n    TypeError: an argument of the wrong type.\n    ValueError: another size.",
        [](const pyb::object& kernel_size) {
            // The conversion knows only the integer type. A size of 4 passes it and is left for
            // set_pcf_kernel to refuse, which is why the docstring lists two kinds of error.
            const std::uint32_t k = u32_argument(kernel_size, "kernel_size");
            state_value(render::shadows::csm_state::set_pcf_kernel(k));
        },
        arg("kernel_size"));
    add_documented_function(catalog, "set_csm_bias_params", "depth_bias, slope_bias, peter_panning_offset",
        "Set the three shadow biases.\n\n"
        "Args:\n    depth_bias, slope_bias, peter_panning_offset: non-negative floats.\n\n"
        "Returns:\n    None.\n\n"
        "Raises:\n    TypeError: an argument of the wrong type.\n    ValueError: a negative bias; none is changed.",
        [](const pyb::object& depth_bias, const pyb::object& slope_bias, const pyb::object& peter_panning_offset) {
            const float d = float_argument(depth_bias, "depth_bias");
            const float s = float_argument(slope_bias, "slope_bias");
            const float p = float_argument(peter_panning_offset, "peter_panning_offset");
            // The three biases travel in one call so that they are accepted or refused together.
            // With separate calls, a valid depth_bias could be stored before a negative
            // peter_panning_offset was refused.
            state_value(render::shadows::csm_state::set_bias_params(d, s, p));
        },
        arg("depth_bias"), arg("slope_bias"), arg("peter_panning_offset"));
    add_documented_function(catalog, "set_csm_debug_mode", "mode",
        "Set the cascaded-shadow debug view.\n\n"
        "Args:\n    mode: 0 (off), or 1 or 2 (each cascade tinted).\n\n"
        "Returns:\n    None.\n\n"
        "Raises:\n    TypeError: an argument of the wrong type.\n    ValueError: another mode.",
        [](const pyb::object& mode) {
            // As with the kernel size, a wrong type is stopped here, while an integer such as 3
            // goes on to set_debug_mode to be judged.
            const std::uint32_t m = u32_argument(mode, "mode");
            state_value(render::shadows::csm_state::set_debug_mode(m));
        },
        arg("mode"));
    add_nullary_function(catalog, "get_csm_cascade_info", &get_csm_cascade_info,
                         "The current cascades, nearest first.\n\n"
                         "Returns:\n    A list of (near, far, texel size) float tuples, one per cascade.\n\n"
                         "Raises:\n    RuntimeError: the shadow state is unusable after an earlier fault.");
    // The thresholds are applied inside csm_state; only the resulting bool passes through here,
    // and state_value turns an unusable state into an exception instead of a False.
    add_nullary_function(catalog, "validate_csm_peter_panning",
                         [] { return state_value(render::shadows::csm_state::peter_panning_valid()); },
                         "Whether the biases guard against shadow acne without detaching shadows.\n\n"
                         "Returns:\n    True when both depth_bias and peter_panning_offset exceed 0.0001.\n\n"
                         "Raises:\n    RuntimeError: the shadow state is unusable after an earlier fault.");
    // The catalog is given the function and not a finished type, so the class is created when that
    // function is first called with a module.
    catalog.add_class("ShadowSettings", &shadow_settings_type);
}

}  // namespace qv::py::lighting
