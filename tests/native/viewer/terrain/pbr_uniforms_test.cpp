// The PBR uniform block and the per-frame shadow block: the byte layout the
// shaders read and what each member is filled from.
#include "viewer/terrain/pbr_uniforms.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>

namespace qv::viewer::terrain {
namespace {

// A mismatch would not fail to compile; the shader would read wrong numbers. The total size alone
// would miss two swapped members of equal size, so each offset is checked too.
TEST(PbrUniforms, TheBlockHasTheShadersLayout) {
    EXPECT_EQ(sizeof(TerrainPbrUniforms), 416u);
    const std::size_t offsets[] = {
        offsetof(TerrainPbrUniforms, view_proj),      offsetof(TerrainPbrUniforms, sun_dir),
        offsetof(TerrainPbrUniforms, terrain_params), offsetof(TerrainPbrUniforms, lighting),
        offsetof(TerrainPbrUniforms, background),     offsetof(TerrainPbrUniforms, water_color),
        offsetof(TerrainPbrUniforms, pbr_params),     offsetof(TerrainPbrUniforms, ibl_params),
        offsetof(TerrainPbrUniforms, camera_pos),     offsetof(TerrainPbrUniforms, lens_params),
        offsetof(TerrainPbrUniforms, screen_dims),    offsetof(TerrainPbrUniforms, overlay_params),
        offsetof(TerrainPbrUniforms, render_origin_xz), offsetof(TerrainPbrUniforms, render_span_xz),
        offsetof(TerrainPbrUniforms, view_block)};
    // Most steps are 16 bytes, one vec4. The render origin and span are pairs of floats that share
    // one such slot at 240 and 248, which puts the view block at 256; 160 bytes remain from there
    // to 416.
    const std::size_t expected[] = {0, 64, 80, 96, 112, 128, 144, 160, 176, 192, 208, 224, 240, 248, 256};
    for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(offsets[i], expected[i]) << i;
    EXPECT_EQ(sizeof(TerrainShadowPassUniforms), 128u);
    EXPECT_EQ(offsetof(TerrainShadowPassUniforms, terrain_params), 64u);
    EXPECT_EQ(offsetof(TerrainShadowPassUniforms, render_span_xz), 120u);
    // A grid of 512 vertices a side has 511 x 511 cells of two triangles: 511 x 511 x 6 = 1566726.
    // The 512 is the value expected in grid_params further down.
    EXPECT_EQ(kShadowGridVertexCount, 1566726u);
}

// The values differ from one another where a mix-up is likely: 64 samples against a span of 640,
// and unequal width and height.
TerrainValues sample_terrain() {
    TerrainValues t;
    t.width = 64;
    t.height = 32;
    t.min_h = 100.0f;
    t.max_h = 160.0f;
    t.z_scale = 2.0f;
    t.origin = {1000.0, 2000.0};
    t.span = {640.0, 320.0};
    t.sun_azimuth_deg = 90.0f;
    t.sun_elevation_deg = 0.0f;
    t.sun_intensity = 1.5f;
    t.ambient = 0.25f;
    t.shadow_intensity = 0.75f;
    t.water_level = 110.0f;
    t.background = {0.1f, 0.2f, 0.3f};
    t.water_color = {0.0f, 0.3f, 0.6f};
    return t;
}

// Checks which input ends up in which slot. World positions are doubles and are made relative to
// the render origin before they become floats, which keeps precision far from the world's origin.
TEST(PbrUniforms, TheFrameBlockTakesTheTerrainConfigurationAndCamera) {
    ViewerTerrainPbrConfig c;
    c.exposure = 1.5f;
    c.normal_strength = 2.0f;
    c.ibl_intensity = 0.5f;
    c.overlay_preserve_colors = true;
    c.hdr_rotate_deg = 90.0f;
    c.lens_effects.vignette_strength = 0.4f;
    c.overlays_enabled = true;
    c.global_overlay_opacity = 0.6f;
    c.overlay_solid = false;
    const foundation::math::Mat4 vp = foundation::math::Mat4::identity();
    const TerrainPbrUniforms u =
        frame_pbr_uniforms(sample_terrain(), c, vp, {1010.0, 50.0, 2040.0}, {1000.0, 0.0, 2000.0}, 320, 200,
                           PbrEnvironment{true, 6});
    EXPECT_NEAR(u.sun_dir[0], 1.0f, 1e-6f);  // azimuth 90: east, +x
    EXPECT_NEAR(u.sun_dir[1], 0.0f, 1e-6f);
    // Minimum height, height range 160 - 100 = 60, span along x, then the vertical scale.
    EXPECT_EQ(u.terrain_params, (std::array<float, 4>{100.0f, 60.0f, 640.0f, 2.0f}));
    EXPECT_EQ(u.lighting, (std::array<float, 4>{1.5f, 0.25f, 0.75f, 110.0f}));
    EXPECT_EQ(u.background, (std::array<float, 4>{0.1f, 0.2f, 0.3f, 0.0f}));
    EXPECT_EQ(u.pbr_params, (std::array<float, 4>{1.5f, 2.0f, 0.5f, 1.0f}));
    // The first slot says that an environment is present. The second is the last mip level, 6 - 1
    // = 5, and the other two are the sine and cosine of the 90 degree rotation, hence the
    // tolerance.
    EXPECT_EQ(u.ibl_params[0], 1.0f);
    EXPECT_EQ(u.ibl_params[1], 5.0f);
    EXPECT_NEAR(u.ibl_params[2], 1.0f, 1e-6f);
    EXPECT_NEAR(u.ibl_params[3], 0.0f, 1e-6f);
    // Camera minus render origin: 1010 - 1000 = 10 and 2040 - 2000 = 40.
    EXPECT_EQ(u.camera_pos, (std::array<float, 4>{10.0f, 50.0f, 40.0f, 1.0f}));
    // Just the 0.4 is set above; 0.7 and 0.3 come from the defaults of the lens record.
    EXPECT_EQ(u.lens_params, (std::array<float, 4>{0.4f, 0.7f, 0.3f, 0.0f}));
    EXPECT_EQ(u.screen_dims, (std::array<float, 4>{320.0f, 200.0f, 0.0f, 0.0f}));
    EXPECT_EQ(u.overlay_params, (std::array<float, 4>{1.0f, 0.6f, 0.0f, 0.0f}));
    EXPECT_EQ(u.render_origin_xz, (std::array<float, 2>{0.0f, 0.0f}));
    EXPECT_EQ(u.render_span_xz, (std::array<float, 2>{640.0f, 320.0f}));

    // No environment: the hemisphere term; no mips.
    const TerrainPbrUniforms plain = frame_pbr_uniforms(sample_terrain(), ViewerTerrainPbrConfig{}, vp,
                                                        {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, 1, 1, {});
    // Without mips the last level stays at 0 instead of going to -1. No rotation gives sine 0 and
    // cosine 1.
    EXPECT_EQ(plain.ibl_params, (std::array<float, 4>{0.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(plain.overlay_params, (std::array<float, 4>{0.0f, 1.0f, 0.0f, 1.0f}));
    // With the render origin at zero the terrain keeps its full world position.
    EXPECT_EQ(plain.render_origin_xz, (std::array<float, 2>{1000.0f, 2000.0f}));
}

TEST(PbrUniforms, TheShadowPassBlockPlacesTheTerrainLikeTheMainPass) {
    const foundation::math::Mat4 m = foundation::math::Mat4::identity();
    const TerrainShadowPassUniforms u = shadow_pass_uniforms(m, sample_terrain(), {1000.0, 7.0, 1990.0});
    // The third slot holds the grid width of 64 here, where the main block holds the span of 640.
    EXPECT_EQ(u.terrain_params, (std::array<float, 4>{100.0f, 60.0f, 64.0f, 2.0f}));
    EXPECT_EQ(u.grid_params, (std::array<float, 4>{512.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(u.height_curve, (std::array<float, 4>{0.0f, 0.0f, 1.0f, 0.0f}));
    // Terrain origin minus render origin: 2000 - 1990 = 10 along z. The render origin's height of
    // 7 plays no part.
    EXPECT_EQ(u.render_origin_xz, (std::array<float, 2>{0.0f, 10.0f}));
    EXPECT_EQ(u.render_span_xz, (std::array<float, 2>{640.0f, 320.0f}));
}

TEST(PbrUniforms, TheShadowBlockCarriesTheTechniqueOfTheConfiguration) {
    render::shadows::CsmUniforms renderer = render::shadows::CsmUniforms::defaults();
    // Marker values, so that a block rebuilt from defaults instead of copied from the renderer
    // would be noticed.
    renderer.cascades[2].far_distance = 1234.0f;
    renderer.shadow_map_size = 2048.0f;
    const struct {
        const char* technique;
        std::uint32_t cascades, code, kernel;
    } cases[] = {{"hard", 4, 0, 1}, {"pcf", 4, 1, 3}, {"pcss", 4, 2, 5}, {"vsm", 4, 3, 3},
                 {"evsm", 4, 4, 3}, {"msm", 4, 5, 3}, {"csm", 4, 1, 3},  {"none", 0, 1, 3}, {"NONE", 0, 1, 3}};
    for (const auto& c : cases) {
        ViewerTerrainPbrConfig config;
        config.shadow_technique = c.technique;
        config.debug_mode = 34;
        const render::shadows::CsmUniforms u = pbr_shadow_uniforms(renderer, 4, config);
        EXPECT_EQ(u.cascade_count, c.cascades) << c.technique;
        EXPECT_EQ(u.technique, c.code) << c.technique;
        EXPECT_EQ(u.pcf_kernel_size, c.kernel) << c.technique;
        EXPECT_EQ(u.debug_mode, 34u);
        EXPECT_EQ(u.technique_params, (std::array<float, 4>{6.0f, 4.0f, 0.0005f, 1.0f}));
        // The cascades and the rest of the renderer's block come through.
        EXPECT_EQ(u.cascades[2].far_distance, 1234.0f);
        EXPECT_EQ(u.shadow_map_size, 2048.0f);
    }
}

}  // namespace
}  // namespace qv::viewer::terrain
