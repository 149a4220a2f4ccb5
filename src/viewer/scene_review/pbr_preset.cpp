#include "viewer/scene_review/pbr_preset.hpp"

#include <array>
#include <string_view>
#include <vector>

#include "viewer/scene_review/preset_json.hpp"

namespace qv::viewer::scene_review {

namespace {

// One member of a sub-configuration, from its key when that holds the
// member's kind of value; otherwise the member keeps its default.
void read(const foundation::json::Value* o, std::string_view key, bool& field) {
    if (auto v = first_flag(o, {key})) field = *v;
}
void read(const foundation::json::Value* o, std::string_view key, float& field) {
    if (auto v = first_number(o, {key})) field = *v;
}
void read(const foundation::json::Value* o, std::string_view key, std::uint32_t& field) {
    if (auto v = first_count(o, {key})) field = *v;
}
void read(const foundation::json::Value* o, std::string_view key, std::string& field) {
    if (auto v = first_string(o, {key})) field = std::move(*v);
}
void read(const foundation::json::Value* o, std::string_view key, std::array<float, 3>& field) {
    if (auto v = first_array3(o, {key})) field = *v;
}
void read(const foundation::json::Value* o, std::string_view key, std::array<float, 4>& field) {
    if (auto v = first_array4(o, {key})) field = *v;
}
void read(const foundation::json::Value* o, std::string_view key, std::array<std::uint32_t, 3>& field) {
    const foundation::json::Value* value = find_member(o, key);
    if (!value || value->kind != foundation::json::Kind::Array || value->elements.size() != 3) return;
    for (std::size_t i = 0; i < 3; ++i)
        if (auto v = count_value(value->elements[i])) field[i] = *v;
}

// Anything but an array, and any element but an object, adds no volume.
void read(const foundation::json::Value* o, std::string_view key, std::vector<commands::ViewerDensityVolumeConfig>& field) {
    const foundation::json::Value* volumes = find_member(o, key);
    if (volumes && volumes->kind == foundation::json::Kind::Array)
        for (const foundation::json::Value& element : volumes->elements)
            if (auto volume = parse_density_volume_config(element)) field.push_back(std::move(*volume));
}

// Every member of a record, each from the key its diagnostic form names it by.
template <class Record>
void read_fields(const foundation::json::Value* o, Record& record) {
    record.each_field([o](std::string_view key, auto& field) { read(o, key, field); });
}

// A density volume with every member zero (and no preset name): what a
// volume object's missing or mistyped members read as.
commands::ViewerDensityVolumeConfig zero_density_volume() {
    commands::ViewerDensityVolumeConfig v;
    v.preset.clear();
    v.center = v.size = v.wind = {0.0f, 0.0f, 0.0f};
    v.resolution = {0, 0, 0};
    v.density_scale = v.edge_softness = v.noise_strength = v.floor_offset = v.ceiling = v.plume_spread = 0.0f;
    v.seed = 0;
    return v;
}

// The sub-configuration under `key` when it holds an object, read over the
// record's defaults; else the slot stays empty.
template <class Record, class Slot>
void sub_config(const foundation::json::Value& preset, std::string_view key, Slot& slot) {
    const foundation::json::Value* object = object_member(&preset, key);
    if (!object) return;
    Record record;
    read_fields(object, record);
    slot = std::move(record);
}

}  // namespace

std::optional<commands::ViewerDensityVolumeConfig> parse_density_volume_config(const foundation::json::Value& value) {
    if (value.kind != foundation::json::Kind::Object) return std::nullopt;
    const foundation::json::Value* o = &value;
    // Unlike the other sub-configurations, a volume does not start from the
    // record's defaults: a volume object says all of itself.
    commands::ViewerDensityVolumeConfig v = zero_density_volume();
    read_fields(o, v);
    return v;
}

commands::cmd::SetTerrainPbr pbr_update_from_preset(const foundation::json::Value& preset) {
    const foundation::json::Value* p = &preset;
    commands::cmd::SetTerrainPbr u;
    u.enabled = first_flag(p, {"enabled", "terrain_pbr_enabled"});
    u.hdr_path = first_string(p, {"hdr_path", "hdr"});
    u.ibl_intensity = first_number(p, {"ibl_intensity"});
    u.hdr_rotate_deg = first_number(p, {"hdr_rotate_deg", "hdr_rotate"});
    u.shadow_technique = first_string(p, {"shadow_technique"});
    u.shadow_map_res = first_count(p, {"shadow_map_res"});
    u.exposure = first_number(p, {"exposure"});
    u.msaa = first_count(p, {"msaa"});
    u.normal_strength = first_number(p, {"normal_strength"});
    sub_config<commands::ViewerHeightAoConfig>(preset, "height_ao", u.height_ao);
    sub_config<commands::ViewerSunVisConfig>(preset, "sun_visibility", u.sun_visibility);
    sub_config<commands::ViewerMaterialLayerConfig>(preset, "materials", u.materials);
    sub_config<commands::ViewerVectorOverlayConfig>(preset, "vector_overlay", u.vector_overlay);
    sub_config<commands::ViewerTonemapConfig>(preset, "tonemap", u.tonemap);
    sub_config<commands::ViewerDofConfig>(preset, "dof", u.dof);
    sub_config<commands::ViewerMotionBlurConfig>(preset, "motion_blur", u.motion_blur);
    sub_config<commands::ViewerLensEffectsConfig>(preset, "lens_effects", u.lens_effects);
    sub_config<commands::ViewerDenoiseConfig>(preset, "denoise", u.denoise);
    sub_config<commands::ViewerVolumetricsConfig>(preset, "volumetrics", u.volumetrics);
    u.debug_mode = first_count(p, {"debug_mode"});
    return u;
}

}  // namespace qv::viewer::scene_review
