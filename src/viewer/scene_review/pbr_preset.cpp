#include "viewer/scene_review/pbr_preset.hpp"

#include <array>
#include <string_view>

#include "viewer/scene_review/preset_json.hpp"

namespace qv::viewer::scene_review {

namespace {

// One member of a sub-configuration, from its key when that holds the
// member's kind of value; otherwise the member keeps its default.
void read(const json::Value* o, std::string_view key, bool& field) {
    if (auto v = first_flag(o, {key})) field = *v;
}
void read(const json::Value* o, std::string_view key, float& field) {
    if (auto v = first_number(o, {key})) field = *v;
}
void read(const json::Value* o, std::string_view key, std::uint32_t& field) {
    if (auto v = first_count(o, {key})) field = *v;
}
void read(const json::Value* o, std::string_view key, std::string& field) {
    if (auto v = first_string(o, {key})) field = std::move(*v);
}
void read(const json::Value* o, std::string_view key, std::array<float, 3>& field) {
    if (auto v = first_array3(o, {key})) field = *v;
}
void read(const json::Value* o, std::string_view key, std::array<float, 4>& field) {
    if (auto v = first_array4(o, {key})) field = *v;
}
void read(const json::Value* o, std::string_view key, std::array<std::uint32_t, 3>& field) {
    const json::Value* value = find_member(o, key);
    if (!value || value->kind != json::Kind::Array || value->elements.size() != 3) return;
    for (std::size_t i = 0; i < 3; ++i)
        if (auto v = count_value(value->elements[i])) field[i] = *v;
}

// A density volume with every member zero (and no preset name): what a
// volume object's missing or mistyped members read as.
ViewerDensityVolumeConfig zero_density_volume() {
    ViewerDensityVolumeConfig v;
    v.preset.clear();
    v.center = v.size = v.wind = {0.0f, 0.0f, 0.0f};
    v.resolution = {0, 0, 0};
    v.density_scale = v.edge_softness = v.noise_strength = v.floor_offset = v.ceiling = v.plume_spread = 0.0f;
    v.seed = 0;
    return v;
}

// The sub-configuration under `key` when it holds an object, read over the
// record's defaults; else the slot stays empty.
template <class Record, class Slot, class Fill>
void sub_config(const json::Value& preset, std::string_view key, Slot& slot, Fill fill) {
    const json::Value* object = object_member(&preset, key);
    if (!object) return;
    Record record;
    fill(object, record);
    slot = std::move(record);
}

}  // namespace

std::optional<ViewerDensityVolumeConfig> parse_density_volume_config(const json::Value& value) {
    if (value.kind != json::Kind::Object) return std::nullopt;
    const json::Value* o = &value;
    // Unlike the other sub-configurations, a volume does not start from the
    // record's defaults: a volume object says all of itself.
    ViewerDensityVolumeConfig v = zero_density_volume();
    read(o, "preset", v.preset);
    read(o, "center", v.center);
    read(o, "size", v.size);
    read(o, "resolution", v.resolution);
    read(o, "density_scale", v.density_scale);
    read(o, "edge_softness", v.edge_softness);
    read(o, "noise_strength", v.noise_strength);
    read(o, "floor_offset", v.floor_offset);
    read(o, "ceiling", v.ceiling);
    read(o, "plume_spread", v.plume_spread);
    read(o, "wind", v.wind);
    read(o, "seed", v.seed);
    return v;
}

cmd::SetTerrainPbr pbr_update_from_preset(const json::Value& preset) {
    const json::Value* p = &preset;
    cmd::SetTerrainPbr u;
    u.enabled = first_flag(p, {"enabled", "terrain_pbr_enabled"});
    u.hdr_path = first_string(p, {"hdr_path", "hdr"});
    u.ibl_intensity = first_number(p, {"ibl_intensity"});
    u.hdr_rotate_deg = first_number(p, {"hdr_rotate_deg", "hdr_rotate"});
    u.shadow_technique = first_string(p, {"shadow_technique"});
    u.shadow_map_res = first_count(p, {"shadow_map_res"});
    u.exposure = first_number(p, {"exposure"});
    u.msaa = first_count(p, {"msaa"});
    u.normal_strength = first_number(p, {"normal_strength"});
    sub_config<ViewerHeightAoConfig>(preset, "height_ao", u.height_ao, [](const json::Value* o, auto& r) {
        read(o, "enabled", r.enabled);
        read(o, "directions", r.directions);
        read(o, "steps", r.steps);
        read(o, "max_distance", r.max_distance);
        read(o, "strength", r.strength);
        read(o, "resolution_scale", r.resolution_scale);
    });
    sub_config<ViewerSunVisConfig>(preset, "sun_visibility", u.sun_visibility, [](const json::Value* o, auto& r) {
        read(o, "enabled", r.enabled);
        read(o, "mode", r.mode);
        read(o, "samples", r.samples);
        read(o, "steps", r.steps);
        read(o, "max_distance", r.max_distance);
        read(o, "softness", r.softness);
        read(o, "bias", r.bias);
        read(o, "resolution_scale", r.resolution_scale);
    });
    sub_config<ViewerMaterialLayerConfig>(preset, "materials", u.materials, [](const json::Value* o, auto& r) {
        read(o, "snow_enabled", r.snow_enabled);
        read(o, "snow_altitude_min", r.snow_altitude_min);
        read(o, "snow_altitude_blend", r.snow_altitude_blend);
        read(o, "snow_slope_max", r.snow_slope_max);
        read(o, "rock_enabled", r.rock_enabled);
        read(o, "rock_slope_min", r.rock_slope_min);
        read(o, "wetness_enabled", r.wetness_enabled);
        read(o, "wetness_strength", r.wetness_strength);
    });
    sub_config<ViewerVectorOverlayConfig>(preset, "vector_overlay", u.vector_overlay,
                                          [](const json::Value* o, auto& r) {
                                              read(o, "depth_test", r.depth_test);
                                              read(o, "depth_bias", r.depth_bias);
                                              read(o, "halo_enabled", r.halo_enabled);
                                              read(o, "halo_width", r.halo_width);
                                              read(o, "halo_color", r.halo_color);
                                          });
    sub_config<ViewerTonemapConfig>(preset, "tonemap", u.tonemap, [](const json::Value* o, auto& r) {
        read(o, "operator", r.operator_name);
        read(o, "white_point", r.white_point);
        read(o, "white_balance_enabled", r.white_balance_enabled);
        read(o, "temperature", r.temperature);
        read(o, "tint", r.tint);
    });
    sub_config<ViewerDofConfig>(preset, "dof", u.dof, [](const json::Value* o, auto& r) {
        read(o, "enabled", r.enabled);
        read(o, "f_stop", r.f_stop);
        read(o, "focus_distance", r.focus_distance);
        read(o, "focal_length", r.focal_length);
        read(o, "tilt_pitch", r.tilt_pitch);
        read(o, "tilt_yaw", r.tilt_yaw);
        read(o, "quality", r.quality);
    });
    sub_config<ViewerMotionBlurConfig>(preset, "motion_blur", u.motion_blur, [](const json::Value* o, auto& r) {
        read(o, "enabled", r.enabled);
        read(o, "samples", r.samples);
        read(o, "shutter_open", r.shutter_open);
        read(o, "shutter_close", r.shutter_close);
        read(o, "cam_phi_delta", r.cam_phi_delta);
        read(o, "cam_theta_delta", r.cam_theta_delta);
        read(o, "cam_radius_delta", r.cam_radius_delta);
    });
    sub_config<ViewerLensEffectsConfig>(preset, "lens_effects", u.lens_effects, [](const json::Value* o, auto& r) {
        read(o, "enabled", r.enabled);
        read(o, "distortion", r.distortion);
        read(o, "chromatic_aberration", r.chromatic_aberration);
        read(o, "vignette_strength", r.vignette_strength);
        read(o, "vignette_radius", r.vignette_radius);
        read(o, "vignette_softness", r.vignette_softness);
    });
    sub_config<ViewerDenoiseConfig>(preset, "denoise", u.denoise, [](const json::Value* o, auto& r) {
        read(o, "enabled", r.enabled);
        read(o, "method", r.method);
        read(o, "iterations", r.iterations);
        read(o, "sigma_color", r.sigma_color);
    });
    sub_config<ViewerVolumetricsConfig>(preset, "volumetrics", u.volumetrics, [](const json::Value* o, auto& r) {
        read(o, "enabled", r.enabled);
        read(o, "mode", r.mode);
        read(o, "density", r.density);
        read(o, "height_falloff", r.height_falloff);
        read(o, "scattering", r.scattering);
        read(o, "absorption", r.absorption);
        read(o, "light_shafts", r.light_shafts);
        read(o, "shaft_intensity", r.shaft_intensity);
        read(o, "steps", r.steps);
        read(o, "half_res", r.half_res);
        // Anything but an array, and any element but an object, adds no volume.
        const json::Value* volumes = find_member(o, "density_volumes");
        if (volumes && volumes->kind == json::Kind::Array)
            for (const json::Value& element : volumes->elements)
                if (auto volume = parse_density_volume_config(element)) r.density_volumes.push_back(std::move(*volume));
    });
    u.debug_mode = first_count(p, {"debug_mode"});
    return u;
}

}  // namespace qv::viewer::scene_review
