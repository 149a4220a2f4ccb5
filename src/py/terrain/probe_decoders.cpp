// The irradiance probe grid and the reflection probes: read only when
// switched on by a true bool.
#include "py/terrain/attribute_reading.hpp"
#include "py/terrain/decoders.hpp"

namespace qv::py::terrain {

namespace {

template <class R>
LenientField<R> probe_grid_dims(std::array<std::uint32_t, 2> R::*member) {
    return {"grid_dims", [member](R& r, const pyb::handle& v) {
                r.*member = pair_argument<std::uint32_t>(
                    v, "grid_dims", [](const pyb::handle& item) { return u32_index_argument(item, "grid_dims"); });
            }};
}

template <class R>
LenientField<R> probe_float_pair(const char* name, std::optional<F32Pair> R::*member) {
    return {name, [member, name](R& r, const pyb::handle& v) {
                r.*member = pair_argument<float>(v, name, [](const pyb::handle& item) { return interpreter_f32(item); });
            }};
}

// The section when it is switched on by a true bool.
std::optional<pyb::object> switched_on_section(const pyb::handle& params, const char* name) {
    auto section = read_optional(params, name);
    if (!section) return std::nullopt;
    const auto enabled = read_optional(*section, "enabled");
    bool on = false;
    if (!enabled || !lenient_try([&] { on = bool_argument(*enabled, "enabled"); }) || !on) return std::nullopt;
    return section;
}

// The section's sky_color, item by item over the default; a value that is
// no sequence of numbers keeps the whole default.
foundation::math::Vec3 extract_rgb3(const pyb::handle& section, const foundation::math::Vec3& fallback) {
    foundation::math::Vec3 out = fallback;
    if (const auto value = read_optional(section, "sky_color")) {
        lenient_try([&] {
            out = foundation::math::from_array(tp::fill_components<3>(interpreter_f32_list(*value, "sky_color"), fallback));
        });
    }
    return out;
}

}  // namespace

tp::ProbeSettingsNative parse_probe_settings(const pyb::handle& params) {
    using P = tp::ProbeSettingsNative;
    P out;
    const auto probes = switched_on_section(params, "probes");
    if (!probes) return out;
    const LenientField<P> fallback{"fallback_blend_distance", [](P& p, const pyb::handle& v) {
                                       p.fallback_blend_distance = interpreter_f32(v);
                                   }};
    read_lenient_fields<P>(*probes, out,
                           {probe_grid_dims(&P::grid_dims), probe_float_pair("origin", &P::origin),
                            probe_float_pair("spacing", &P::spacing), lenient_f32("height_offset", &P::height_offset),
                            lenient_u32("ray_count", &P::ray_count), fallback});
    out.sky_color = extract_rgb3(*probes, tp::kDefaultProbeSkyColor);
    read_lenient_fields<P>(*probes, out, {lenient_f32("sky_intensity", &P::sky_intensity)});
    out.enabled = true;
    return out;
}

tp::ReflectionProbeSettingsNative parse_reflection_probe_settings(const pyb::handle& params) {
    using R = tp::ReflectionProbeSettingsNative;
    R out;
    const auto probes = switched_on_section(params, "reflection_probes");
    if (!probes) return out;
    // One distance for both ends, or a (near, far) tuple.
    const LenientField<R> fallback{"fallback_blend_distance", [](R& r, const pyb::handle& v) {
                                       float d = 0.0f;
                                       if (lenient_try([&] { d = interpreter_f32(v); })) {
                                           r.fallback_blend_distance = F32Pair{d, d};
                                           return;
                                       }
                                       r.fallback_blend_distance = pair_argument<float>(
                                           v, "fallback_blend_distance",
                                           [](const pyb::handle& item) { return interpreter_f32(item); });
                                   }};
    read_lenient_fields<R>(*probes, out,
                           {probe_grid_dims(&R::grid_dims), probe_float_pair("origin", &R::origin),
                            probe_float_pair("spacing", &R::spacing), lenient_f32("height_offset", &R::height_offset),
                            lenient_u32("resolution", &R::resolution), lenient_u32("ray_count", &R::ray_count),
                            lenient_u32("trace_steps", &R::trace_steps),
                            lenient_u32("trace_refine_steps", &R::trace_refine_steps), fallback,
                            lenient_f32("strength", &R::strength)});
    out.enabled = true;
    return out;
}

}  // namespace qv::py::terrain
