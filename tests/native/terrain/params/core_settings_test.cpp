#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "terrain/params/core_settings.hpp"

namespace qv::terrain::params {
namespace {

std::string core_refusal_text(const Result<void>& result) { return result.ok() ? "" : result.error().message(); }

TEST(TerrainCoreSettings, SizeComponentsMustBeNonNegative32BitValues) {
    EXPECT_EQ(size_px_from_components(0, 600).value(), (std::array<std::uint32_t, 2>{0, 600}));
    EXPECT_EQ(size_px_from_components(-1, 600).error().message(), "size_px components must be non-negative");
    EXPECT_EQ(size_px_from_components(4294967296LL, 1).error().message(),
              "size_px components must be at most 4294967295");
    EXPECT_EQ(size_px_type_error("[800, 600]").message(), "size_px must be a tuple of two integers, got [800, 600]");
}

TEST(TerrainCoreSettings, ScaleChecksRunInOrder) {
    EXPECT_TRUE(check_core_scales(8, 1.0f, 1.0f, 1.0f).ok());
    EXPECT_EQ(core_refusal_text(check_core_scales(3, 0.0f, 0.0f, 0.0f)), "msaa_samples must be one of 1, 2, 4, or 8");
    EXPECT_EQ(core_refusal_text(check_core_scales(16, 1.0f, 1.0f, 1.0f)), "msaa_samples must be one of 1, 2, 4, or 8");
    EXPECT_EQ(core_refusal_text(check_core_scales(0, 1.0f, 1.0f, 1.0f)), "msaa_samples must be one of 1, 2, 4, or 8");
    EXPECT_EQ(core_refusal_text(check_core_scales(4, 0.0f, 0.0f, 1.0f)), "render_scale must be positive");
    EXPECT_EQ(core_refusal_text(check_core_scales(4, 1.0f, -1.0f, 0.0f)), "terrain_span must be positive");
    EXPECT_EQ(core_refusal_text(check_core_scales(4, 1.0f, 1.0f, 0.0f)), "z_scale must be positive");
}

TEST(TerrainCoreSettings, CameraAndOutputChecks) {
    EXPECT_TRUE(check_fov_y(0.0f).ok());
    EXPECT_TRUE(check_fov_y(180.0f).ok());
    EXPECT_EQ(core_refusal_text(check_fov_y(180.5f)), "fov_y_deg must be within [0, 180]");
    EXPECT_EQ(core_refusal_text(check_clip({1.0f, 1.0f})), "clip tuple must satisfy near > 0 and near < far");
    EXPECT_EQ(core_refusal_text(check_clip({0.0f, 1.0f})), "clip tuple must satisfy near > 0 and near < far");
    EXPECT_EQ(core_refusal_text(check_cam_radius(0.0f)), "cam_radius must be positive");
    EXPECT_EQ(core_refusal_text(check_gamma(-1.0f)), "gamma must be positive");
}

TEST(TerrainCoreSettings, AlbedoModeIsCheckedBeforeTheStrength) {
    EXPECT_TRUE(check_albedo_mode_and_strength("material", 1.0f).ok());
    EXPECT_EQ(core_refusal_text(check_albedo_mode_and_strength("Mix", 2.0f)), "albedo_mode 'Mix' is not supported");
    EXPECT_EQ(core_refusal_text(check_albedo_mode_and_strength("mix", 2.0f)),
              "colormap_strength must be between 0 and 1");
}

TEST(TerrainCoreSettings, MaterialLayerCenters) {
    const auto text = [](std::vector<float> v) { return core_refusal_text(validate_material_layer_centers(v)); };
    EXPECT_EQ(text({0.1f, 0.5f, 0.9f}), "");
    EXPECT_EQ(text({}), "material_layer_centers must hold 1 to 4 values");
    EXPECT_EQ(text({0.1f, 0.4f, 0.6f, 0.8f, 0.9f}), "material_layer_centers must hold 1 to 4 values");
    EXPECT_EQ(text({0.2f, 1.5f}), "material_layer_centers values must be finite and within [0, 1]");
    EXPECT_EQ(text({0.2f, 0.2f}), "material_layer_centers must be strictly increasing");
}

TEST(TerrainCoreSettings, KeywordChecks) {
    EXPECT_EQ(core_refusal_text(check_height_curve_mode("Linear")),
              R"(height_curve_mode must be one of ["linear", "pow", "smoothstep", "lut"], got Linear)");
    EXPECT_EQ(core_refusal_text(check_culling("HZB_TWO_PHASE")),
              "culling must be one of 'none', 'frustum', or 'hzb_two_phase'");
    EXPECT_EQ(core_refusal_text(check_shading("deferred")), "shading must be one of 'forward' or 'visibility'");
    EXPECT_TRUE(check_prefetch_horizon_ms(-0.0f).ok());
    EXPECT_EQ(core_refusal_text(check_prefetch_horizon_ms(INFINITY)), "prefetch_horizon_ms must be finite and >= 0");
    EXPECT_EQ(core_refusal_text(check_vt_upload_budget_bytes(0)), "vt_upload_budget_bytes must be greater than zero");
}

TEST(TerrainCoreSettings, HeightCurveTableHas256UnitValues) {
    std::vector<float> table(256, 0.5f);
    const auto shared = validate_height_curve_lut(table);
    ASSERT_TRUE(shared.ok());
    EXPECT_EQ((*shared)->size(), 256u);
    EXPECT_EQ(validate_height_curve_lut(std::vector<float>(255, 0.5f)).error().message(),
              "height_curve_lut must have length 256 when height_curve_mode='lut'");
    table[7] = 1.0000001f;
    EXPECT_EQ(validate_height_curve_lut(table).error().message(),
              "height_curve_lut values must be finite floats within [0, 1]");
}

TEST(TerrainCoreSettings, ClampsNeverFail) {
    CoreSettings core;
    core.hue_variation_strength = 0.5f;
    core.height_curve_strength = -1.0f;
    core.ao_weight = 3.0f;
    core.aa_samples = 0;
    apply_core_clamps(core);
    EXPECT_EQ(core.hue_variation_strength, 0.2f);
    EXPECT_EQ(core.height_curve_strength, 0.0f);
    EXPECT_EQ(core.ao_weight, 1.0f);
    EXPECT_EQ(core.aa_samples, 1u);
}

TEST(TerrainCoreSettings, AZeroSizedOutputIsRefusedBeforeRendering) {
    EXPECT_TRUE(check_render_size({1, 1}).ok());
    EXPECT_EQ(core_refusal_text(check_render_size({0, 600})), "size_px must be non-zero to render, got (0, 600)");
    EXPECT_EQ(core_refusal_text(check_render_size({800, 0})), "size_px must be non-zero to render, got (800, 0)");
}

}  // namespace
}  // namespace qv::terrain::params
