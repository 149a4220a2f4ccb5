// The canonical bytes of decoded terrain settings: equal settings write
// equal bytes, and a change of any one value of any group changes them; the
// shadow subset follows exactly the values the shadow pass reads.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "terrain/params/settings_record.hpp"
#include "terrain/params/terrain_params.hpp"

namespace qv::terrain::params {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Change {
    const char* name;
    std::function<void(TerrainParams&)> apply;
    bool shadow;  // whether the shadow pass reads it
};

// One value of each kind of member in every group: numbers, switches,
// texts, keywords, optional values, colours, pairs, lists and tables.
const std::vector<Change>& changes() {
    static const std::vector<Change> table = {
        {"size_px", [](TerrainParams& p) { p.size_px[1] = 7; }, true},
        {"terrain_span", [](TerrainParams& p) { p.terrain_span = 3.0f; }, true},
        {"cam_gamma_deg", [](TerrainParams& p) { p.cam_gamma_deg = 10.0f; }, true},
        {"camera_mode", [](TerrainParams& p) { p.camera_mode = "mesh:zup"; }, true},
        {"clip far", [](TerrainParams& p) { p.clip[1] = 5.0f; }, true},
        {"exposure", [](TerrainParams& p) { p.exposure = 2.0f; }, false},
        {"ao_weight", [](TerrainParams& p) { p.ao_weight = 1.0f; }, false},
        {"output_srgb_eotf", [](TerrainParams& p) { p.output_srgb_eotf = true; }, false},
        {"material_layer_centers", [](TerrainParams& p) { p.material_layer_centers = std::vector<float>{0.5f}; }, false},
        {"nodata_height_below", [](TerrainParams& p) { p.nodata_height_below = 0.0f; }, false},
        // A seed of 0 is a seed: it draws other jitter than none.
        {"aa_seed", [](TerrainParams& p) { p.aa_seed = 0; }, false},
        {"vt_upload_budget_bytes", [](TerrainParams& p) { p.vt_upload_budget_bytes += 1; }, false},
        {"height_curve_lut",
         [](TerrainParams& p) { p.height_curve_lut = std::make_shared<const std::vector<float>>(256, 0.5f); }, true},
        {"light.intensity", [](TerrainParams& p) { p.decoded.light.intensity = 2.0f; }, true},
        {"shadows.light_size", [](TerrainParams& p) { p.decoded.shadows.light_size = 2.0f; }, true},
        {"shadows.technique", [](TerrainParams& p) { p.decoded.shadows.technique = "PCF"; }, true},
        {"clamp.occlusion_range", [](TerrainParams& p) { p.decoded.clamp.occlusion_range[0] = 0.5f; }, true},
        {"triplanar.scale", [](TerrainParams& p) { p.decoded.triplanar.scale = 2.0f; }, false},
        {"pom.refine_steps", [](TerrainParams& p) { p.decoded.pom.refine_steps = 9; }, false},
        {"lod.lod0_bias", [](TerrainParams& p) { p.decoded.lod.lod0_bias = 0.5f; }, false},
        {"sampling.address_w",
         [](TerrainParams& p) { p.decoded.sampling.address_w = AddressModeNative::MirrorRepeat; }, false},
        {"fog.inscatter", [](TerrainParams& p) { p.decoded.fog.inscatter.z = 0.0f; }, false},
        {"reflection.enabled", [](TerrainParams& p) { p.decoded.reflection.enabled = true; }, false},
        {"detail.detail_normal_path", [](TerrainParams& p) { p.decoded.detail.detail_normal_path = "n.png"; }, false},
        {"height_ao.steps", [](TerrainParams& p) { p.decoded.height_ao.steps = 3; }, false},
        {"sun_visibility.mode", [](TerrainParams& p) { p.decoded.sun_visibility.mode = "soft"; }, false},
        {"bloom.radius", [](TerrainParams& p) { p.decoded.bloom.radius = 2.0f; }, false},
        {"materials.wetness_detail_amplitude",
         [](TerrainParams& p) { p.decoded.materials.wetness_detail_amplitude = 0.5f; }, false},
        {"materials.albedo_path", [](TerrainParams& p) { p.decoded.materials.albedo_path = "a.png"; }, false},
        {"vector_overlay.halo_color", [](TerrainParams& p) { p.decoded.vector_overlay.halo_color.w = 1.0f; }, false},
        {"tonemap.operator",
         [](TerrainParams& p) { p.decoded.tonemap.tonemap_operator = TonemapOperatorNative::Reinhard; }, false},
        {"aov.format", [](TerrainParams& p) { p.decoded.aov.format = "exr"; }, false},
        {"screen_space.temporal_alpha", [](TerrainParams& p) { p.decoded.screen_space.temporal_alpha = 0.5f; }, false},
        {"dof.show_coc", [](TerrainParams& p) { p.decoded.dof.show_coc = true; }, false},
        {"motion_blur.seed", [](TerrainParams& p) { p.decoded.motion_blur.seed = 3; }, false},
        {"lens_effects.vignette_softness",
         [](TerrainParams& p) { p.decoded.lens_effects.vignette_softness = 0.5f; }, false},
        {"denoise.sigma_normal", [](TerrainParams& p) { p.decoded.denoise.sigma_normal = 0.5f; }, false},
        {"volumetrics.half_res", [](TerrainParams& p) { p.decoded.volumetrics.half_res = true; }, false},
        {"sky.mie_g", [](TerrainParams& p) { p.decoded.sky.mie_g = 0.5f; }, false},
        {"sky.aerial_density", [](TerrainParams& p) { p.decoded.sky.aerial_density = 2.0f; }, false},
        {"probes.origin", [](TerrainParams& p) { p.decoded.probes.origin = F32Pair{0.0f, 0.0f}; }, false},
        {"reflection_probes.trace_refine_steps",
         [](TerrainParams& p) { p.decoded.reflection_probes.trace_refine_steps = 6; }, false},
        {"vt.layers", [](TerrainParams& p) { p.decoded.vt.layers.push_back({.family = "albedo"}); }, false},
        {"water_optics.roughness", [](TerrainParams& p) { p.water_optics.roughness = 0.5f; }, false},
        {"water_optics.surface_height",
         [](TerrainParams& p) { p.water_optics.surface_height = WaterGrid<float>{2, 2, {0, 0, 0, 0}}; }, false},
    };
    return table;
}

TEST(TerrainSettingsRecord, BeginsWithItsIdentifierAndIsTheSameForEqualSettings) {
    const TerrainParams a, b;
    const Bytes record = settings_record(a);
    const std::string id(kSettingsRecordId);
    ASSERT_GT(record.size(), id.size() + 1);
    EXPECT_EQ(std::string(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(id.size())), id);
    EXPECT_EQ(record[id.size()], 0);
    EXPECT_EQ(record, settings_record(b));
    EXPECT_EQ(shadow_settings_record(a), shadow_settings_record(b));
}

TEST(TerrainSettingsRecord, EveryGroupsValuesChangeTheRecordAndOnlyTheShadowValuesTheShadowRecord) {
    const TerrainParams base;
    const Bytes record = settings_record(base);
    const Bytes shadow = shadow_settings_record(base);
    for (const Change& change : changes()) {
        TerrainParams changed;
        change.apply(changed);
        EXPECT_NE(settings_record(changed), record) << change.name;
        EXPECT_EQ(shadow_settings_record(changed) != shadow, change.shadow) << change.name;
    }
}

}  // namespace
}  // namespace qv::terrain::params
