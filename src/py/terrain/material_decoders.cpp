// The material layers, the vector-overlay look and virtual texturing: groups
// that never refuse a value.
#include "py/terrain/attribute_reading.hpp"
#include "py/terrain/decoders.hpp"

namespace qv::py::terrain {

namespace {

using Materials = tp::MaterialLayerSettingsNative;
using Overlay = tp::VectorOverlaySettingsNative;
using VtSettings = tp::TerrainVTSettingsNative;
using VtLayer = tp::TerrainVTLayerNative;

std::array<std::uint32_t, 2> vt_u32_pair(const pyb::handle& value, const char* name) {
    return pair_argument<std::uint32_t>(value, name, [name](const pyb::handle& v) { return u32_index_argument(v, name); });
}

// One layer, or nothing when it names no family.
std::optional<VtLayer> vt_layer(const pyb::handle& item) {
    VtLayer layer;
    const auto family = read_optional(item, "family");
    if (!family || !lenient_try([&] { layer.family = text_argument(*family, "family"); })) return std::nullopt;
    if (const auto size = read_optional(item, "virtual_size_px"))
        lenient_try([&] { layer.virtual_size_px = vt_u32_pair(*size, "virtual_size_px"); });
    read_lenient_fields<VtLayer>(item, layer,
                                 {lenient_u32("tile_size", &VtLayer::tile_size),
                                  lenient_u32("tile_border", &VtLayer::tile_border)});
    if (const auto fallback = read_optional(item, "fallback")) {
        lenient_try([&] {
            const std::vector<float> values = interpreter_f32_list(*fallback, "fallback");
            if (values.size() >= 4) layer.fallback = {values[0], values[1], values[2], values[3]};
        });
    }
    return layer;
}

std::vector<VtLayer> vt_layers(const pyb::handle& vt) {
    std::vector<VtLayer> layers;
    const auto value = read_optional(vt, "layers");
    if (!value || PyUnicode_Check(value->ptr()) || !PySequence_Check(value->ptr())) return layers;
    // Every item is collected before any is decoded.
    std::vector<pyb::object> items;
    if (!lenient_try([&] {
            for (auto item : pyb::reinterpret_borrow<pyb::sequence>(*value))
                items.push_back(pyb::reinterpret_borrow<pyb::object>(item));
        }))
        return layers;
    for (const pyb::object& item : items) {
        if (auto layer = vt_layer(item)) layers.push_back(std::move(*layer));
    }
    return layers;
}

}  // namespace

tp::MaterialLayerSettingsNative parse_material_layer_settings(const pyb::handle& params) {
    Materials out;
    const auto materials = read_optional(params, "materials");
    if (!materials) return out;
    const auto variation = read_optional(*materials, "variation");
    out.normal_path = optional_path(*materials, "normal_path");
    out.roughness_path = optional_path(*materials, "roughness_path");
    out.mask_path = optional_path(*materials, "mask_path");
    out.albedo_path = optional_path(*materials, "albedo_path");
    read_lenient_fields<Materials>(
        *materials, out,
        {lenient_bool("snow_enabled", &Materials::snow_enabled),
         lenient_f32("snow_altitude_min", &Materials::snow_altitude_min),
         lenient_f32("snow_altitude_blend", &Materials::snow_altitude_blend),
         lenient_f32("snow_slope_max", &Materials::snow_slope_max),
         lenient_f32("snow_slope_blend", &Materials::snow_slope_blend),
         lenient_f32("snow_aspect_influence", &Materials::snow_aspect_influence),
         lenient_components("snow_color", &Materials::snow_color),
         lenient_f32("snow_roughness", &Materials::snow_roughness),
         lenient_f32("snow_subsurface_strength", &Materials::snow_subsurface_strength),
         lenient_components("snow_subsurface_tint", &Materials::snow_subsurface_tint),
         lenient_bool("rock_enabled", &Materials::rock_enabled),
         lenient_f32("rock_slope_min", &Materials::rock_slope_min),
         lenient_f32("rock_slope_blend", &Materials::rock_slope_blend),
         lenient_components("rock_color", &Materials::rock_color),
         lenient_f32("rock_roughness", &Materials::rock_roughness),
         lenient_f32("rock_subsurface_strength", &Materials::rock_subsurface_strength),
         lenient_components("rock_subsurface_tint", &Materials::rock_subsurface_tint),
         lenient_bool("wetness_enabled", &Materials::wetness_enabled),
         lenient_f32("wetness_strength", &Materials::wetness_strength),
         lenient_f32("wetness_slope_influence", &Materials::wetness_slope_influence),
         lenient_f32("wetness_subsurface_strength", &Materials::wetness_subsurface_strength),
         lenient_components("wetness_subsurface_tint", &Materials::wetness_subsurface_tint)});
    if (variation) {
        read_lenient_fields<Materials>(
            *variation, out,
            {lenient_f32("macro_scale", &Materials::macro_scale), lenient_f32("detail_scale", &Materials::detail_scale),
             lenient_u32("octaves", &Materials::octaves),
             lenient_f32("snow_macro_amplitude", &Materials::snow_macro_amplitude),
             lenient_f32("snow_detail_amplitude", &Materials::snow_detail_amplitude),
             lenient_f32("rock_macro_amplitude", &Materials::rock_macro_amplitude),
             lenient_f32("rock_detail_amplitude", &Materials::rock_detail_amplitude),
             lenient_f32("wetness_macro_amplitude", &Materials::wetness_macro_amplitude),
             lenient_f32("wetness_detail_amplitude", &Materials::wetness_detail_amplitude)});
    }
    return out;
}

tp::VectorOverlaySettingsNative parse_vector_overlay_settings(const pyb::handle& params) {
    Overlay out;
    const auto overlay = read_optional(params, "vector_overlay");
    if (!overlay) return out;
    read_lenient_fields<Overlay>(*overlay, out,
                                 {lenient_bool("depth_test", &Overlay::depth_test),
                                  lenient_f32("depth_bias", &Overlay::depth_bias),
                                  lenient_f32("depth_bias_slope", &Overlay::depth_bias_slope),
                                  lenient_bool("halo_enabled", &Overlay::halo_enabled),
                                  lenient_f32("halo_width", &Overlay::halo_width),
                                  lenient_components("halo_color", &Overlay::halo_color),
                                  lenient_f32("halo_blur", &Overlay::halo_blur),
                                  lenient_bool("contour_enabled", &Overlay::contour_enabled),
                                  lenient_f32("contour_width", &Overlay::contour_width),
                                  lenient_components("contour_color", &Overlay::contour_color)});
    return out;
}

tp::TerrainVTSettingsNative parse_vt_settings(const pyb::handle& params) {
    VtSettings out;
    const auto vt = read_optional_none(params, "vt");
    if (!vt) return out;
    // Only a true bool switches it on; nothing else of the group is read
    // otherwise.
    const auto enabled = read_optional(*vt, "enabled");
    bool on = false;
    if (!enabled || !lenient_try([&] { on = bool_argument(*enabled, "vt.enabled"); }) || !on) return out;
    read_lenient_fields<VtSettings>(*vt, out,
                                    {lenient_u32("atlas_size", &VtSettings::atlas_size),
                                     lenient_f32("residency_budget_mb", &VtSettings::residency_budget_mb),
                                     lenient_u32("max_mip_levels", &VtSettings::max_mip_levels),
                                     lenient_bool("use_feedback", &VtSettings::use_feedback)});
    out.layers = vt_layers(*vt);
    out.enabled = true;
    return out;
}

}  // namespace qv::py::terrain
