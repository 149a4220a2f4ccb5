// The sun light, shadow map, sampler, level-of-detail, parallax, clamp and
// triplanar groups, each read from its own sub-object of the settings.
#include "py/terrain/attribute_reading.hpp"
#include "py/terrain/decoders.hpp"
#include "terrain/params/light_settings.hpp"
#include "terrain/params/sampling_settings.hpp"
#include "terrain/params/shadow_settings.hpp"
#include "terrain/params/surface_settings.hpp"

namespace qv::py::terrain {

namespace {

// A 64-bit integer whose conversion error passes, kept in 32 bits.
std::int32_t lighting_i32(const pyb::handle& object, const char* attribute, const char* name) {
    return checked(tp::i32_setting(i64_index_argument(read_required(object, attribute), name), name));
}

bool lighting_bool(const pyb::handle& object, const char* attribute, const char* name) {
    return bool_argument(read_required(object, attribute), name);
}

// A required attribute whose value falls back to `fallback` when it does not
// convert as a float.
float shadow_float_or(const pyb::handle& shadows, const char* name, float fallback) {
    const pyb::object value = read_required(shadows, name);
    float out = fallback;
    lenient_try([&] { out = interpreter_f32(value); });
    return out;
}

tp::FilterModeNative sampling_filter(const pyb::handle& sampling, const char* attribute, const char* name) {
    return checked(tp::parse_filter_mode(text_argument(read_required(sampling, attribute), name), name));
}

tp::AddressModeNative sampling_address(const pyb::handle& sampling, const char* attribute, const char* name) {
    return checked(tp::parse_address_mode(text_argument(read_required(sampling, attribute), name), name));
}

}  // namespace

tp::LightSettingsNative parse_light_settings(const pyb::handle& light) {
    // The light type is checked for being a text and has no further effect.
    text_argument(read_required(light, "light_type"), "light.light_type");
    const float azimuth = to_finite_f32(read_required(light, "azimuth_deg"), "light.azimuth_deg");
    const float elevation = to_finite_f32(read_required(light, "elevation_deg"), "light.elevation_deg");
    const float intensity = to_finite_f32(read_required(light, "intensity"), "light.intensity");
    const pyb::object color_value = read_required(light, "color");
    std::vector<float> color;
    if (!lenient_try([&] { color = interpreter_f32_list(color_value, "light.color"); }))
        refuse(tp::light_color_type_error());
    return checked(tp::light_settings_from(azimuth, elevation, intensity, color));
}

tp::TriplanarSettingsNative parse_triplanar_settings(const pyb::handle& triplanar) {
    tp::TriplanarSettingsNative out;
    out.scale = to_finite_f32(read_required(triplanar, "scale"), "triplanar.scale");
    out.blend_sharpness = to_finite_f32(read_required(triplanar, "blend_sharpness"), "triplanar.blend_sharpness");
    out.normal_strength = to_finite_f32(read_required(triplanar, "normal_strength"), "triplanar.normal_strength");
    return out;
}

tp::PomSettingsNative parse_pom_settings(const pyb::handle& pom) {
    tp::PomSettingsNative out;
    out.enabled = lighting_bool(pom, "enabled", "pom.enabled");
    out.scale = to_finite_f32(read_required(pom, "scale"), "pom.scale");
    out.min_steps = lighting_i32(pom, "min_steps", "pom.min_steps");
    out.max_steps = lighting_i32(pom, "max_steps", "pom.max_steps");
    out.refine_steps = lighting_i32(pom, "refine_steps", "pom.refine_steps");
    out.shadow = lighting_bool(pom, "shadow", "pom.shadow");
    out.occlusion = lighting_bool(pom, "occlusion", "pom.occlusion");
    return out;
}

tp::LodSettingsNative parse_lod_settings(const pyb::handle& lod) {
    tp::LodSettingsNative out;
    out.level = lighting_i32(lod, "level", "lod.level");
    out.bias = to_finite_f32(read_required(lod, "bias"), "lod.bias");
    out.lod0_bias = to_finite_f32(read_required(lod, "lod0_bias"), "lod.lod0_bias");
    return out;
}

tp::ClampSettingsNative parse_clamp_settings(const pyb::handle& clamp) {
    tp::ClampSettingsNative out;
    out.height_range = tuple_to_f32_pair(read_required(clamp, "height_range"), "clamp.height_range");
    out.slope_range = tuple_to_f32_pair(read_required(clamp, "slope_range"), "clamp.slope_range");
    out.ambient_range = tuple_to_f32_pair(read_required(clamp, "ambient_range"), "clamp.ambient_range");
    out.shadow_range = tuple_to_f32_pair(read_required(clamp, "shadow_range"), "clamp.shadow_range");
    out.occlusion_range = tuple_to_f32_pair(read_required(clamp, "occlusion_range"), "clamp.occlusion_range");
    return out;
}

tp::SamplingSettingsNative parse_sampling_settings(const pyb::handle& sampling) {
    tp::SamplingSettingsNative out;
    out.mag_filter = sampling_filter(sampling, "mag_filter", "sampling.mag_filter");
    out.min_filter = sampling_filter(sampling, "min_filter", "sampling.min_filter");
    out.mip_filter = sampling_filter(sampling, "mip_filter", "sampling.mip_filter");
    out.anisotropy = tp::clamp_anisotropy(i64_index_argument(read_required(sampling, "anisotropy"), "sampling.anisotropy"));
    out.address_u = sampling_address(sampling, "address_u", "sampling.address_u");
    out.address_v = sampling_address(sampling, "address_v", "sampling.address_v");
    out.address_w = sampling_address(sampling, "address_w", "sampling.address_w");
    return out;
}

tp::ShadowSettingsNative parse_shadow_settings(const pyb::handle& shadows) {
    tp::ShadowSettingsNative out;
    out.softness = shadow_float_or(shadows, "softness", out.softness);
    read_lenient_fields<tp::ShadowSettingsNative>(
        shadows, out,
        {lenient_f32("pcss_light_radius", &tp::ShadowSettingsNative::pcss_light_radius),
         lenient_f32("pcss_blocker_radius", &tp::ShadowSettingsNative::pcss_blocker_radius),
         lenient_f32("pcss_filter_radius", &tp::ShadowSettingsNative::pcss_filter_radius),
         lenient_f32("light_size", &tp::ShadowSettingsNative::light_size)});
    checked(tp::check_soft_shadow_sizes(out.pcss_light_radius, out.pcss_blocker_radius, out.pcss_filter_radius,
                                        out.light_size));

    const std::int64_t resolution = i64_index_argument(read_required(shadows, "resolution"), "shadows.resolution");
    const std::int64_t cascades = i64_index_argument(read_required(shadows, "cascades"), "shadows.cascades");
    const tp::ShadowDimensions dims = checked(tp::validate_shadow_dimensions(resolution, cascades));
    out.resolution = dims.resolution;
    out.cascades = dims.cascades;

    // Any value that is no bool switches shadows on.
    const pyb::object enabled = read_required(shadows, "enabled");
    out.enabled = true;
    lenient_try([&] { out.enabled = bool_argument(enabled, "shadows.enabled"); });
    const pyb::object technique = read_required(shadows, "technique");
    lenient_try([&] { out.technique = text_argument(technique, "shadows.technique"); });
    out.max_distance = shadow_float_or(shadows, "max_distance", out.max_distance);
    out.intensity = shadow_float_or(shadows, "intensity", out.intensity);
    out.slope_scale_bias = shadow_float_or(shadows, "slope_scale_bias", out.slope_scale_bias);
    out.depth_bias = shadow_float_or(shadows, "depth_bias", out.depth_bias);
    out.normal_bias = shadow_float_or(shadows, "normal_bias", out.normal_bias);
    return out;
}

}  // namespace qv::py::terrain
