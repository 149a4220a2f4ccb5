// Fog, water reflection, surface detail, height ambient occlusion, sun
// visibility and bloom. Only detail checks its values.
#include "py/terrain/attribute_reading.hpp"
#include "py/terrain/decoders.hpp"

namespace qv::py::terrain {

namespace {

using tp::BloomSettingsNative;
using tp::DetailSettingsNative;
using tp::FogSettingsNative;
using tp::HeightAoSettingsNative;
using tp::ReflectionSettingsNative;
using tp::SunVisibilitySettingsNative;

// A fog colour is all or nothing: a value that is no sequence of numbers
// keeps the whole default.
LenientField<FogSettingsNative> fog_inscatter() {
    return {"inscatter", [](FogSettingsNative& fog, const pyb::handle& v) {
                const std::vector<float> items = interpreter_f32_list(v, "inscatter");
                fog.inscatter = foundation::math::from_array(tp::fill_components<3>(items, {1.0f, 1.0f, 1.0f}));
            }};
}

}  // namespace

tp::FogSettingsNative parse_fog_settings(const pyb::handle& params) {
    return read_lenient_section<FogSettingsNative>(
        params, "fog",
        {lenient_f32("density", &FogSettingsNative::density),
         lenient_f32("height_falloff", &FogSettingsNative::height_falloff),
         lenient_f32("base_height", &FogSettingsNative::base_height), fog_inscatter()});
}

tp::ReflectionSettingsNative parse_reflection_settings(const pyb::handle& params) {
    using R = ReflectionSettingsNative;
    return read_lenient_section<R>(params, "reflection",
                                   {lenient_f32("intensity", &R::intensity),
                                    lenient_f32("fresnel_power", &R::fresnel_power),
                                    lenient_f32("wave_strength", &R::wave_strength),
                                    lenient_f32("shore_atten_width", &R::shore_atten_width),
                                    lenient_f32("water_plane_height", &R::water_plane_height),
                                    lenient_bool("enabled", &R::enabled)});
}

tp::DetailSettingsNative parse_detail_settings(const pyb::handle& params) {
    using D = DetailSettingsNative;
    D out;
    const auto detail = read_optional(params, "detail");
    if (!detail) return out;
    read_lenient_fields<D>(*detail, out,
                           {lenient_bool("enabled", &D::enabled), lenient_f32("detail_scale", &D::detail_scale),
                            lenient_f32("normal_strength", &D::normal_strength),
                            lenient_f32("albedo_noise", &D::albedo_noise), lenient_f32("fade_start", &D::fade_start),
                            lenient_f32("fade_end", &D::fade_end)});

    // The three strict values: a missing attribute is absent, a present one
    // is read again and must be valid.
    if (read_if_present(*detail, "detail_normal_path")) {
        const pyb::object path = read_required(*detail, "detail_normal_path");
        if (!path.is_none()) {
            if (!PyUnicode_Check(path.ptr())) refuse(tp::detail_normal_path_type_error());
            out.detail_normal_path =
                checked(tp::check_detail_normal_path(text_path_argument(path, "detail_normal_path")));
        }
    }
    if (read_if_present(*detail, "detail_sigma_px")) {
        out.detail_sigma_px = to_finite_f32(read_required(*detail, "detail_sigma_px"), "detail_sigma_px");
        checked(tp::check_detail_sigma_px(out.detail_sigma_px));
    }
    if (!read_if_present(*detail, "detail_strength")) return out;
    out.detail_strength = to_finite_f32(read_required(*detail, "detail_strength"), "detail_strength");
    checked(tp::check_detail_strength(out.detail_strength));
    checked(tp::check_detail_path_present(out));
    return out;
}

tp::HeightAoSettingsNative parse_height_ao_settings(const pyb::handle& params) {
    using H = HeightAoSettingsNative;
    return read_lenient_section<H>(params, "height_ao",
                                   {lenient_f32("resolution_scale", &H::resolution_scale),
                                    lenient_u32("directions", &H::directions), lenient_u32("steps", &H::steps),
                                    lenient_f32("max_distance", &H::max_distance),
                                    lenient_f32("strength", &H::strength), lenient_bool("enabled", &H::enabled),
                                    lenient_bool("blur", &H::blur)});
}

tp::SunVisibilitySettingsNative parse_sun_visibility_settings(const pyb::handle& params) {
    using S = SunVisibilitySettingsNative;
    return read_lenient_section<S>(params, "sun_visibility",
                                   {lenient_text("mode", &S::mode),
                                    lenient_f32("resolution_scale", &S::resolution_scale),
                                    lenient_u32("samples", &S::samples), lenient_u32("steps", &S::steps),
                                    lenient_f32("max_distance", &S::max_distance),
                                    lenient_f32("softness", &S::softness), lenient_f32("bias", &S::bias),
                                    lenient_bool("enabled", &S::enabled)});
}

tp::BloomSettingsNative parse_bloom_settings(const pyb::handle& params) {
    using B = BloomSettingsNative;
    return read_lenient_section<B>(params, "bloom",
                                   {lenient_f32("threshold", &B::threshold), lenient_f32("softness", &B::softness),
                                    lenient_f32("intensity", &B::intensity), lenient_f32("radius", &B::radius),
                                    lenient_bool("enabled", &B::enabled)});
}

}  // namespace qv::py::terrain
