#include "terrain/renderer/base/program_features.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qv::terrain::renderer {

namespace {

// Whether u32(value + 0.5) is surely 0: a value in [-0.5, 0.5). Out of
// range or not a number, the conversion is not pinned down, so the path stays.
bool rounds_to_zero(float value) { return value >= -0.5f && value < 0.5f; }

}  // namespace

std::array<std::pair<std::string_view, bool>, kTerrainProgramSwitchCount> terrain_program_switches(
    const TerrainProgramFeatures& f) {
    return {{{"TERRAIN_SHADOWS", f.shadows},
             {"TERRAIN_ATMOSPHERE", f.atmosphere},
             {"TERRAIN_PROBES", f.probes},
             {"TERRAIN_WATER", f.water},
             {"TERRAIN_PARALLAX", f.parallax},
             {"TERRAIN_DEBUG_VIEWS", f.debug_views},
             {"TERRAIN_HEIGHT_PAGES", f.height_pages},
             {"TERRAIN_VIRTUAL_TEXTURE", f.virtual_texture},
             {"TERRAIN_LAYER_TEXTURES", f.layer_textures},
             {"TERRAIN_SHADOW_PCF", f.shadow_pcf},
             {"TERRAIN_SHADOW_MOMENTS", f.shadow_moments},
             {"TERRAIN_SHADOW_BLEND", f.shadow_blend},
             {"TERRAIN_SHADING_COUNTERS", f.shading_counters},
             {"TERRAIN_LOCAL_LIGHTS", f.local_lights},
             {"TERRAIN_MATERIAL_MAPS", f.material_maps},
             {"TERRAIN_HEIGHT_CURVE", f.height_curve},
             {"TERRAIN_DETAIL", f.detail},
             {"TERRAIN_HEIGHT_FOG", f.height_fog},
             {"TERRAIN_NO_DATA", f.no_data}}};
}

std::string describe(const TerrainProgramFeatures& f) {
    const std::pair<bool, const char*> names[] = {
        {f.shadows, "shadows"}, {f.atmosphere, "atmosphere"},   {f.probes, "probes"},
        {f.water, "water"},     {f.parallax, "parallax"},       {f.debug_views, "debug"},
        {f.height_pages, "pages"}, {f.virtual_texture, "vt"},       {f.layer_textures, "textures"},
        {f.shadow_pcf, "pcf"},     {f.shadow_moments, "moments"},   {f.shadow_blend, "blend"},
        {f.shading_counters, "counters"}, {f.local_lights, "lights"},   {f.material_maps, "maps"},
        {f.height_curve, "curve"},         {f.detail, "detail"},        {f.height_fog, "fog"},
        {f.no_data, "nodata"}};
    std::string text;
    for (const auto& [on, name] : names) {
        if (!on) continue;
        if (!text.empty()) text += '+';
        text += name;
    }
    return text.empty() ? "none" : text;
}

bool fog_block_reaches_atmosphere(std::span<const float, 24> fog) {
    // params0.x is the density (the program takes max(density, 0) > 0);
    // sky_params0.x and .z are sky on and aerial perspective on.
    const bool fog_density = !(fog[0] <= 0.0f);
    const bool aerial = !(fog[8] <= 0.5f) && !(fog[10] <= 0.5f);
    return fog_density || aerial;
}

bool shading_block_reaches_parallax(std::span<const float, 44> shading) {
    // triplanar_params.w is the scale, pom_steps.w the flags (bit 0: on).
    const float scale = shading[3];
    const float flags = shading[7];
    if (scale <= 0.0f) return false;
    if (!(flags >= 0.0f && flags < 4294967040.0f)) return true;
    return (static_cast<std::uint32_t>(flags + 0.5f) & 1u) != 0;
}

ShadowBlockPaths shadow_block_paths(const render::shadows::CsmUniforms& block, bool layers_equal) {
    ShadowBlockPaths paths;
    // The program's technique switch: 0 hard, 2 PCSS, 3 to 5 the moments,
    // anything else the fixed-radius PCF.
    const std::uint32_t technique = block.technique;
    paths.moments = technique >= 3 && technique <= 5;
    paths.pcf = technique == 1 || technique > 5;
    // A cascade blends with the next when blend range times its far
    // distance is above 0 (not a number keeps the path).
    const std::uint32_t count = std::min<std::uint32_t>(block.cascade_count, 4);
    bool blends = false, same_matrices = true;
    for (std::uint32_t i = 0; i + 1 < count; ++i) {
        blends = blends || !(block.cascade_blend_range * block.cascades[i].far_distance <= 0.0f);
        same_matrices = same_matrices && std::memcmp(&block.cascades[i].light_view_proj,
                                                     &block.cascades[i + 1].light_view_proj,
                                                     sizeof block.cascades[i].light_view_proj) == 0;
    }
    paths.blend = blends && !(layers_equal && same_matrices);
    return paths;
}

bool overlay_block_reaches_debug_views(std::span<const float, 32> overlay) {
    // params1.y is the debug mode.
    return !rounds_to_zero(overlay[5]);
}

bool overlay_block_reaches_detail(std::span<const float, 32> overlay) {
    // params4.x is detail on.
    return !(overlay[16] <= 0.5f);
}

bool overlay_block_reaches_no_data(std::span<const float, 32> overlay) {
    // params6.z is no-data on.
    return !(overlay[26] <= 0.5f);
}

bool fog_block_reaches_height_fog(std::span<const float, 24> fog) {
    // params0.x is the density.
    return !(fog[0] <= 0.0f);
}

bool shading_block_reaches_height_curve(std::span<const float, 44> shading) {
    // height_curve.x is the mode, read as u32(mode + 0.5).
    return !rounds_to_zero(shading[40]);
}

bool layer_block_reaches_material_maps(std::span<const float, 56> layers) {
    // map_flags (normal, roughness, mask, drape) is the last row.
    for (std::size_t i = 52; i < 56; ++i)
        if (!(layers[i] <= 0.5f)) return true;
    return false;
}

bool lights_reach_local_paths(std::span<const render::lighting::Light> lights) {
    return std::any_of(lights.begin(), lights.end(), [](const render::lighting::Light& light) {
        return light.type_ != static_cast<std::uint32_t>(render::lighting::LightType::Directional);
    });
}

}  // namespace qv::terrain::renderer
