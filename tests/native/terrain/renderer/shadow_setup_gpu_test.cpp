// The shadow set-up on a real device, at small atlas sizes: atlas rebuilds
// for technique, resolution and cascade changes, the moment passes, the
// disabled path, the terrain drawn into the cascade and the EVSM moments
// built from it in the warp the terrain shader undoes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "formats/files/png_writer.hpp"
#include "gpu/webgpu/texture_readback.hpp"
#include "support/depth_images.hpp"
#include "support/log_capture.hpp"
#include "terrain/renderer/lighting_scene.hpp"
#include "terrain/renderer/inputs/geometry.hpp"
#include "terrain/renderer/passes/shadow/shadow_setup.hpp"
#include "foundation/util/half_float.hpp"

namespace qv::terrain::renderer {
namespace {

using testing::height_texture;
using testing::submit_encoder;

class ShadowSetupGpuTest : public testing::TerrainLightingTest {};

terrain::params::ShadowSettingsNative small_shadows(const char* technique, std::uint32_t resolution,
                                                   std::uint32_t cascades) {
    terrain::params::ShadowSettingsNative settings;
    settings.technique = technique;
    settings.resolution = resolution;
    settings.cascades = cascades;
    return settings;
}

terrain::params::CoreSettings small_core() {
    terrain::params::CoreSettings core;
    core.size_px = {32, 32};
    core.terrain_span = 100.0f;
    core.z_scale = 10.0f;
    core.cam_radius = 200.0f;
    core.cam_theta_deg = 45.0f;
    core.clip = {1.0f, 5000.0f};
    return core;
}

terrain::params::TerrainCamera small_camera() { return terrain::params::build_camera_matrices(small_core()); }

// Every EVSM moment texel, unwarped with the exponents the terrain shader
// reads (those of the storage copy), must give back a depth the atlas holds
// around that texel: the blur only averages the seven-by-seven texels about
// it, and both warps are monotonic. A texel generated or blurred with other
// exponents, or with the lobes in other channels, lands far outside.
// Returns the number of texels that do not, and describes the first.
int evsm_moments_off_the_depths(const std::vector<float>& depth, const std::vector<std::uint8_t>& moment_bytes,
                                int size, const render::shadows::CsmUniforms& read_by_shader, std::string& first) {
    constexpr int kBlurReach = 3;
    // Two half-float roundings (the blur's intermediate and the atlas) of a
    // warp whose slope is at least the exponent times its value.
    constexpr float kTolerance = 1e-3f;
    std::vector<std::uint16_t> halfs(moment_bytes.size() / 2);
    std::memcpy(halfs.data(), moment_bytes.data(), halfs.size() * 2);
    const float positive_exp = read_by_shader.evsm_positive_exp;
    const float negative_exp = read_by_shader.evsm_negative_exp;
    int off = 0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            float lo = 1.0f, hi = 0.0f;
            for (int dy = -kBlurReach; dy <= kBlurReach; ++dy)
                for (int dx = -kBlurReach; dx <= kBlurReach; ++dx) {
                    const int sx = x + dx, sy = y + dy;
                    if (sx < 0 || sy < 0 || sx >= size || sy >= size) continue;
                    lo = std::min(lo, depth[sy * size + sx]);
                    hi = std::max(hi, depth[sy * size + sx]);
                }
            const std::size_t texel = static_cast<std::size_t>(y * size + x) * 4;
            const float positive = foundation::util::half_to_float(halfs[texel]);
            const float negative = foundation::util::half_to_float(halfs[texel + 2]);
            const float from_positive = 1.0f + std::log(positive) / positive_exp;
            const float from_negative = -std::log(-negative) / negative_exp;
            const auto within = [&](float d) { return d >= lo - kTolerance && d <= hi + kTolerance; };
            if (within(from_positive) && within(from_negative)) continue;
            if (off++ == 0)
                first = "texel (" + std::to_string(x) + ", " + std::to_string(y) + "): depths " + std::to_string(lo) +
                        " to " + std::to_string(hi) + ", unwarped " + std::to_string(from_positive) + " and " +
                        std::to_string(from_negative);
        }
    }
    return off;
}

std::vector<std::string> messages(const std::vector<::qv::testing::LogRecord>& records) {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(r.message);
    return out;
}

TEST_P(ShadowSetupGpuTest, AtlasFollowsMomentsResolutionAndCascades) {
    LIGHTING_SCENE_OR_SKIP(s);
    TerrainScene& scene = *s->scene;
    ASSERT_TRUE(ensure_terrain_shadow_atlas(scene, s->shadows, small_shadows("pcf", 64, 1)).ok());
    EXPECT_EQ(scene.shadow.csm->moment_maps(), nullptr);
    ASSERT_TRUE(ensure_terrain_shadow_atlas(scene, s->shadows, small_shadows("vsm", 64, 1)).ok());
    ASSERT_NE(scene.shadow.csm->moment_maps(), nullptr);
    const auto* moments = scene.shadow.csm->moment_maps();
    // Nothing changes when nothing asks for it.
    ASSERT_TRUE(ensure_terrain_shadow_atlas(scene, s->shadows, small_shadows("EVSM", 64, 1)).ok());
    EXPECT_EQ(scene.shadow.csm->moment_maps(), moments);
    ASSERT_TRUE(ensure_terrain_shadow_atlas(scene, s->shadows, small_shadows("Hard", 32, 2)).ok());
    EXPECT_EQ(scene.shadow.csm->shadow_map_size(), 32u);
    EXPECT_EQ(scene.shadow.csm->cascade_count(), 2u);
    EXPECT_EQ(scene.shadow.csm->moment_maps(), nullptr);

    // A refused size leaves the atlas as it was, before anything is allocated.
    auto refused = ensure_terrain_shadow_atlas(scene, s->shadows, small_shadows("EVSM", 4096, 4));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::Budget);
    EXPECT_EQ(refused.error().message(),
              "shadow resources require 1280.0 MiB, exceeding the 512 MiB terrain shadow budget");
    EXPECT_EQ(scene.shadow.csm->shadow_map_size(), 32u);
    auto odd = ensure_terrain_shadow_atlas(scene, s->shadows, small_shadows("pcf", 48, 1));
    ASSERT_FALSE(odd.ok());
    EXPECT_EQ(odd.error().message(), "shadow resolution must be a positive power of two, got 48");
}

TEST_P(ShadowSetupGpuTest, MoreCascadesThanTheLastSplitListHeld) {
    LIGHTING_SCENE_OR_SKIP(s);
    TerrainScene& scene = *s->scene;
    const ViewedTexture heights = height_texture(scene.device(), scene.queue(), 4, 4, std::vector<float>(16, 0.5f));
    terrain::params::DecodedTerrainSettings decoded;
    decoded.shadows = small_shadows("pcf", 32, 2);
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(scene.device(), "two cascades");
    ASSERT_TRUE(prepare_terrain_shadow_setup(scene, s->shadows, encoder, small_core(), small_camera(), decoded, heights.view,
                                             scene.height_curve->view, 4, 4)
                    .ok());
    ASSERT_EQ(s->shadows.config->cascade_splits.size(), 3u);
    // The three distances of two cascades cannot serve four; the rebuild
    // must not be refused for them.
    auto grown = ensure_terrain_shadow_atlas(scene, s->shadows, small_shadows("pcf", 32, 4));
    ASSERT_TRUE(grown.ok()) << grown.error().message();
    EXPECT_EQ(scene.shadow.csm->cascade_count(), 4u);
}

TEST_P(ShadowSetupGpuTest, DisabledShadowsKeepTheAtlasAndPassesCurrentButDrawNothing) {
    LIGHTING_SCENE_OR_SKIP(s);
    TerrainScene& scene = *s->scene;
    const ViewedTexture heights = height_texture(scene.device(), scene.queue(), 4, 4, std::vector<float>(16, 0.5f));
    terrain::params::DecodedTerrainSettings decoded;
    decoded.shadows = small_shadows("VSM", 32, 1);
    decoded.shadows.enabled = false;
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(scene.device(), "disabled shadows");
    ::qv::testing::LogCapture logs;
    auto setup = prepare_terrain_shadow_setup(scene, s->shadows, encoder, small_core(), small_camera(), decoded, heights.view,
                                              scene.height_curve->view, 4, 4);
    ASSERT_TRUE(setup.ok()) << setup.error().message();
    EXPECT_FALSE(setup->bind_group.has_value());
    EXPECT_NE(scene.shadow.csm->moment_maps(), nullptr);
    EXPECT_TRUE(s->shadows.moment_pass.has_value());
    EXPECT_TRUE(s->shadows.blur_pass.has_value());
    EXPECT_EQ(s->shadows.technique, render::shadows::ShadowTechnique::VSM);
    const std::vector<std::string> texts = messages(logs.records());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Created moment generation pass for technique: VSM"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        "Shadow CLI params: enabled=false, technique=VSM (id=3), cascades=1, resolution=32, "
                        "max_dist=3000, pcss_radius=0.0000"),
              texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        "Shadow bias: depth=0.000500, slope=0.001000, normal=0.000200, softness=0.0100, "
                        "splits=[1, 3000]"),
              texts.end());

    // Back to a filtering technique: the atlas loses its moment array, which
    // takes both moment passes with it.
    decoded.shadows.technique = "pcf";
    ASSERT_TRUE(prepare_terrain_shadow_setup(scene, s->shadows, encoder, small_core(), small_camera(), decoded, heights.view,
                                             scene.height_curve->view, 4, 4)
                    .ok());
    EXPECT_EQ(scene.shadow.csm->moment_maps(), nullptr);
    EXPECT_FALSE(s->shadows.moment_pass.has_value());
    EXPECT_FALSE(s->shadows.blur_pass.has_value());
    EXPECT_EQ(s->shadows.technique, render::shadows::ShadowTechnique::PCF);
}

TEST_P(ShadowSetupGpuTest, EnabledShadowsDrawTheTerrainIntoTheCascade) {
    LIGHTING_SCENE_OR_SKIP(s);
    TerrainScene& scene = *s->scene;
    const ViewedTexture heights = height_texture(scene.device(), scene.queue(), 4, 4, std::vector<float>(16, 0.5f));
    terrain::params::DecodedTerrainSettings decoded;
    decoded.light.direction = {0.3f, 0.2f, 0.93f};
    decoded.clamp.height_range = {0.0f, 1.0f};
    for (const char* technique : {"PCSS", "EVSM"}) {
        decoded.shadows = small_shadows(technique, 64, 1);
        decoded.shadows.enabled = true;
        const gpu::CommandEncoder encoder = gpu::create_command_encoder(scene.device(), "enabled shadows");
        auto setup = prepare_terrain_shadow_setup(scene, s->shadows, encoder, small_core(), small_camera(), decoded, heights.view,
                                                  scene.height_curve->view, 4, 4);
        ASSERT_TRUE(setup.ok()) << setup.error().message();
        EXPECT_TRUE(setup->bind_group.has_value());
        EXPECT_EQ(scene.shadow.csm->uniforms.cascade_count, 1u);
        EXPECT_EQ(scene.shadow.csm->uniforms.pcf_kernel_size, technique[0] == 'P' ? 5u : 3u);
        EXPECT_FLOAT_EQ(scene.shadow.csm->uniforms.light_direction[2], -0.93f / std::sqrt(0.09f + 0.04f + 0.8649f));
        submit_encoder(scene.device(), scene.queue(), encoder);
        auto depth = gpu::read_texture(scene.device(), scene.queue(), scene.shadow.csm->shadow_maps()->texture(), 4);
        ASSERT_TRUE(depth.ok()) << depth.error().message();
        std::vector<float> values(depth->size() / 4);
        std::memcpy(values.data(), depth->data(), depth->size());
        const float nearest = *std::min_element(values.begin(), values.end());
        EXPECT_LT(nearest, 1.0f) << technique << ": the terrain must reach the cascade";
        EXPECT_GT(nearest, 0.0f) << technique;
        if (std::string_view(technique) == "EVSM") {
            auto moments = gpu::read_texture(scene.device(), scene.queue(), scene.shadow.csm->moment_maps()->texture(), 8);
            ASSERT_TRUE(moments.ok()) << moments.error().message();
            std::string first;
            EXPECT_EQ(evsm_moments_off_the_depths(
                          values, *moments, 64,
                          terrain_csm_storage_copy(scene.shadow.csm->uniforms, render::shadows::ShadowTechnique::EVSM), first),
                      0)
                << first;
        }
    }
}

TEST_P(ShadowSetupGpuTest, EveryCascadeHoldsTheTerrainsDepth) {
    // The cascades share one light frame: each layer must hold the depth the
    // first one holds, the terrain's and not the clear value.
    LIGHTING_SCENE_OR_SKIP(s);
    TerrainScene& scene = *s->scene;
    std::vector<float> slope(16);
    for (std::size_t i = 0; i < slope.size(); ++i) slope[i] = static_cast<float>(i % 4) / 3.0f;
    const ViewedTexture heights = height_texture(scene.device(), scene.queue(), 4, 4, slope);
    terrain::params::DecodedTerrainSettings decoded;
    decoded.light.direction = {0.3f, 0.2f, 0.93f};
    decoded.clamp.height_range = {0.0f, 1.0f};
    decoded.shadows = small_shadows("PCF", 64, 3);
    decoded.shadows.enabled = true;
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(scene.device(), "three cascades");
    auto setup = prepare_terrain_shadow_setup(scene, s->shadows, encoder, small_core(), small_camera(), decoded,
                                              heights.view, scene.height_curve->view, 4, 4);
    ASSERT_TRUE(setup.ok()) << setup.error().message();
    submit_encoder(scene.device(), scene.queue(), encoder);
    const gpu::Texture& maps = scene.shadow.csm->shadow_maps()->texture();
    const std::vector<float> first = ::qv::testing::read_r32_mip(scene.device(), scene.queue(), maps, 0, 64, 64, 0);
    const auto [nearest, farthest] = std::minmax_element(first.begin(), first.end());
    EXPECT_GT(*nearest, 0.0f);
    EXPECT_LT(*nearest, *farthest) << "the sloped terrain spans several depths";
    EXPECT_LT(*nearest, 1.0f) << "the terrain must reach the cascade";
    for (std::uint32_t layer = 1; layer < 3; ++layer) {
        const std::vector<float> other =
            ::qv::testing::read_r32_mip(scene.device(), scene.queue(), maps, 0, 64, 64, layer);
        ASSERT_EQ(other.size(), first.size());
        EXPECT_EQ(std::memcmp(other.data(), first.data(), first.size() * sizeof(float)), 0) << "layer " << layer;
    }
}

// A straight wall (height columns 36 to 41 of 64, raw height 1) on flat
// ground (raw height 0), 2 units wide and 0.6 high, under a sun 30 degrees
// above +x: its shadow falls on the ground towards -x.
struct WallScene {
    static constexpr std::uint32_t kColumns = 64;
    static constexpr std::uint32_t kWallFirst = 36, kWallLast = 41;
    static constexpr float kSpan = 2.0f, kZScale = 0.6f, kSunElevationDeg = 30.0f;
    static constexpr std::uint32_t kAtlas = 256;

    static std::vector<float> heights() {
        std::vector<float> h(std::size_t(kColumns) * kColumns, 0.0f);
        for (std::uint32_t y = 0; y < kColumns; ++y)
            for (std::uint32_t x = kWallFirst; x <= kWallLast; ++x) h[std::size_t(y) * kColumns + x] = 1.0f;
        return h;
    }
    // World x of a height column.
    static float column_x(float column) { return (column / (kColumns - 1) - 0.5f) * kSpan; }
    static terrain::params::TerrainParams params(const char* camera_mode) {
        terrain::params::TerrainParams p;
        static_cast<terrain::params::CoreSettings&>(p) = small_core();
        p.camera_mode = camera_mode;
        p.terrain_span = kSpan;
        p.z_scale = kZScale;
        p.clip = {0.05f, 20.0f};
        p.decoded.clamp.height_range = {0.0f, 1.0f};
        const float elevation = kSunElevationDeg * 3.14159265f / 180.0f;
        p.decoded.light.direction = {std::cos(elevation), 0.0f, std::sin(elevation)};
        p.decoded.shadows = small_shadows("PCF", kAtlas, 1);
        p.decoded.shadows.enabled = true;
        return p;
    }
};

// The cascade's depth atlas after the shadow set-up for `params`, with the
// frame's geometry prepared for its camera mode first (as a frame does).
std::vector<float> wall_cascade_depth(TerrainScene& scene, TerrainShadowState& shadows,
                                      const terrain::params::TerrainParams& params, const ViewedTexture& heights,
                                      const std::vector<float>& values) {
    const std::uint32_t n = WallScene::kColumns;
    EXPECT_TRUE(prepare_geometry(scene, params, values, n, n, 0x5eedu).ok());
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(scene.device(), "wall shadow");
    auto setup = prepare_terrain_shadow_setup(scene, shadows, encoder, params, terrain::params::build_camera_matrices(params),
                                              params.decoded, heights.view, scene.height_curve->view, n, n);
    EXPECT_TRUE(setup.ok()) << setup.error().message();
    submit_encoder(scene.device(), scene.queue(), encoder);
    auto depth = gpu::read_texture(scene.device(), scene.queue(), scene.shadow.csm->shadow_maps()->texture(), 4);
    EXPECT_TRUE(depth.ok());
    std::vector<float> values_out(WallScene::kAtlas * WallScene::kAtlas, 1.0f);
    if (depth && depth->size() == values_out.size() * 4) std::memcpy(values_out.data(), depth->data(), depth->size());
    return values_out;
}

void save_depth_png(const std::string& name, const std::vector<float>& depth, std::uint32_t size) {
    const char* dir = std::getenv("QV_TERRAIN_TEST_PNG_DIR");
    if (!dir) return;
    const auto [lo, hi] = std::minmax_element(depth.begin(), depth.end());
    std::vector<std::uint8_t> rgba(depth.size() * 4, 255);
    for (std::size_t i = 0; i < depth.size(); ++i) {
        const float t = (depth[i] - *lo) / std::max(*hi - *lo, 1e-9f);
        rgba[i * 4] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = static_cast<std::uint8_t>(std::lround(255.0f * (1.0f - t)));
    }
    (void)formats::files::write_png_rgba8_with_settings(std::string(dir) + "/" + name, rgba, size, size, {});
}

// Which ground points (raw height 0) of the wall scene an atlas shades: a
// point is occluded when the atlas texel it projects to holds a depth at
// least `occluded_by` nearer the sun. Points every 0.01 units across x and
// 0.05 along the wall, away from the terrain's rim.
struct GroundPoint {
    float x;
    bool occluded;
};
std::vector<GroundPoint> ground_shading(const std::vector<float>& atlas, const render::shadows::Mat4& light_view_proj,
                                        float occluded_by) {
    const std::uint32_t size = WallScene::kAtlas;
    const float ground_z = (0.0f - 0.5f) * WallScene::kZScale;
    std::vector<GroundPoint> points;
    for (int j = -16; j <= 16; ++j) {
        for (int i = -95; i <= 95; ++i) {
            const float x = 0.01f * i, y = 0.05f * j;
            const render::shadows::Vec4 p = light_view_proj * render::shadows::Vec4{x, y, ground_z, 1.0f};
            const int u = static_cast<int>(std::floor((p.x * 0.5f + 0.5f) * size));
            const int v = static_cast<int>(std::floor((0.5f - p.y * 0.5f) * size));
            EXPECT_TRUE(u >= 0 && v >= 0 && u < int(size) && v < int(size)) << x << ", " << y;
            if (u < 0 || v < 0 || u >= int(size) || v >= int(size)) continue;
            points.push_back({x, atlas[std::size_t(v) * size + u] < p.z - occluded_by});
        }
    }
    return points;
}

// In a clipmap camera mode the cascades draw the frame's clipmap mesh: the
// wall's shadow lands on the ground where the sun's elevation puts it, the
// ground in front of it stays lit, and the atlas matches the one the full
// grid draws but where the clipmap's own surface departs from the grid's
// (its rings morph towards the coarser ring's heights at their rims).
TEST_P(ShadowSetupGpuTest, ClipmapCastersPutTheWallsShadowWhereTheGridPutsIt) {
    LIGHTING_SCENE_OR_SKIP(s);
    TerrainScene& scene = *s->scene;
    const std::vector<float> values = WallScene::heights();
    const std::uint32_t n = WallScene::kColumns, size = WallScene::kAtlas;
    const ViewedTexture heights = height_texture(scene.device(), scene.queue(), n, n, values);

    const terrain::params::TerrainParams mesh = WallScene::params("mesh:zup");
    // The scene is shared: an earlier clipmap frame may have left its caster
    // pipeline behind, which this grid frame must then not need.
    scene.shadow.clipmap_depth_pipeline.reset();
    const std::vector<float> grid = wall_cascade_depth(scene, s->shadows, mesh, heights, values);
    ASSERT_FALSE(scene.shadow.clipmap_depth_pipeline.has_value()) << "the grid needs no clipmap caster pipeline";
    save_depth_png("shadow_wall_grid_casters.png", grid, size);

    const TerrainLightFit fit = fit_terrain_light(mesh.decoded.light.direction, WallScene::kSpan, WallScene::kZScale);
    const render::shadows::Mat4 light = fit.projection * fit.view;
    // Atlas depth per world unit along the light. The wall stands far more
    // than 0.05 units nearer the sun than the ground it shades.
    const float depth_per_unit = 1.0f / (fit.far_plane - fit.near_plane);
    const float occluded_by = 0.05f * depth_per_unit;
    // Shading normals and texels mix both sides within two columns of the
    // wall's foot and 0.1 units of the shadow's end.
    const float lit_from = WallScene::column_x(WallScene::kWallLast + 2);
    const float shaded_to = WallScene::column_x(WallScene::kWallFirst - 2);
    const float shaded_from = WallScene::column_x(WallScene::kWallFirst) -
                              WallScene::kZScale / std::tan(WallScene::kSunElevationDeg * 3.14159265f / 180.0f) + 0.1f;
    const std::vector<GroundPoint> by_grid = ground_shading(grid, light, occluded_by);

    struct Caster {
        const char* mode;
        const char* png;
    };
    for (const Caster caster : {Caster{"clipmap:zup", "shadow_wall_clipmap_casters.png"},
                                Caster{"clipmap:3:32:32:zup", "shadow_wall_clipmap_3_32_32_casters.png"}}) {
        SCOPED_TRACE(caster.mode);
        const std::vector<float> clip =
            wall_cascade_depth(scene, s->shadows, WallScene::params(caster.mode), heights, values);
        ASSERT_TRUE(std::holds_alternative<ClipmapGeometry>(*scene.geometry_provider));
        EXPECT_TRUE(scene.shadow.clipmap_depth_pipeline.has_value());
        save_depth_png(caster.png, clip, size);

        const std::vector<GroundPoint> by_clipmap = ground_shading(clip, light, occluded_by);
        ASSERT_EQ(by_clipmap.size(), by_grid.size());
        std::size_t lit = 0, shaded = 0, lit_wrong = 0, shaded_wrong = 0, unlike_grid = 0;
        for (std::size_t i = 0; i < by_clipmap.size(); ++i) {
            const GroundPoint& p = by_clipmap[i];
            if (p.x > lit_from) {
                ++lit;
                lit_wrong += p.occluded ? 1 : 0;
            } else if (p.x < shaded_to && p.x > shaded_from) {
                ++shaded;
                shaded_wrong += p.occluded ? 0 : 1;
            }
            unlike_grid += p.occluded != by_grid[i].occluded ? 1 : 0;
        }
        EXPECT_GT(lit, 1500u);
        EXPECT_GT(shaded, 1500u);
        EXPECT_EQ(lit_wrong, 0u) << "lit ground occluded";
        EXPECT_EQ(shaded_wrong, 0u) << "ground behind the wall unoccluded";
        // Everywhere, borders included, the ground is shaded as the grid
        // shades it but for a few points at the shadow's end.
        EXPECT_LE(unlike_grid, by_clipmap.size() / 100) << "ground points shaded unlike the grid shades them";

        // Texel by texel over the terrain: nine in ten within 0.02 units of
        // the grid's depth (measured 0.01 and 0.018; the rest lie in the
        // rings' morph zones across the wall), and at most one in twenty
        // off by more than 0.05 (measured 0.8 % and 1.2 %: the wall's edges,
        // where a triangle of one surface covers a texel centre the other
        // leaves to the ground).
        std::vector<float> units;
        for (std::size_t i = 0; i < grid.size(); ++i)
            if (grid[i] < 1.0f || clip[i] < 1.0f) units.push_back(std::abs(grid[i] - clip[i]) / depth_per_unit);
        ASSERT_GT(units.size(), std::size_t(size) * size / 8) << "the terrain covers the atlas";
        std::sort(units.begin(), units.end());
        const float ninetieth = units[units.size() * 9 / 10];
        const std::size_t far_off = static_cast<std::size_t>(
            units.end() - std::upper_bound(units.begin(), units.end(), 0.05f));
        EXPECT_LT(ninetieth, 0.02f);
        EXPECT_LE(far_off, units.size() / 20);
        std::printf("%s: 90th percentile %.4f units, %zu of %zu texels off by more than 0.05, %zu ground points "
                    "unlike the grid\n",
                    caster.mode, ninetieth, far_off, units.size(), unlike_grid);
    }
}

QV_LIGHTING_TEST_ON_BACKENDS(ShadowSetupGpuTest);

}  // namespace
}  // namespace qv::terrain::renderer
