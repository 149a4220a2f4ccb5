// Where the viewer's scatter stands on its terrain: the grid-to-render
// placement matrix, the grid scale and the 32-byte terrain block, and the
// frame state the draws take (camera in grid space, sun, time) with the
// wind vectors a level draw derives from it.
#include "viewer/terrain/scatter_frame.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "foundation/math/row_major.hpp"
#include "terrain/scatter/frame_selection.hpp"

namespace qv::viewer::terrain {
namespace {

namespace ts = qv::terrain::scatter;

TerrainValues grid(std::uint32_t width, std::uint32_t height, std::array<double, 2> origin,
                   std::array<double, 2> span) {
    TerrainValues t;
    t.width = width;
    t.height = height;
    t.origin = origin;
    t.span = span;
    t.min_h = 40.0f;
    t.max_h = 90.0f;
    t.z_scale = 2.0f;
    return t;
}

TEST(ScatterPlacement, MapsGridSpaceIntoTheRenderFrame) {
    const struct {
        const char* what;
        TerrainValues terrain;
        foundation::math::DVec3 anchor;
        foundation::math::Mat4 m;
        float s;
        ScatterTerrainBlock block;
    } cases[] = {
        {"64 x 32 samples over 640 x 320, at render origin (100, 200)",
         grid(64, 32, {100.0, 200.0}, {640.0, 320.0}),
         {0.0, 0.0, 0.0},
         foundation::math::Mat4::from_columns({10, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 10, 0}, {100, 0, 200, 1}),
         10.0f,
         {{1.0f / 640.0f, 1.0f / 320.0f, -100.0f / 640.0f, -200.0f / 320.0f}, {2.0f, -80.0f, 0.0f, 0.0f}}},
        {"the same terrain far out, seen from an anchor beside it (the difference is taken in f64)",
         grid(64, 32, {5000100.0, -4000000.0}, {640.0, 320.0}),
         {5000000.0, 7.0, -4000200.0},
         foundation::math::Mat4::from_columns({10, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 10, 0}, {100, 0, 200, 1}),
         10.0f,
         {{1.0f / 640.0f, 1.0f / 320.0f, -100.0f / 640.0f, -200.0f / 320.0f}, {2.0f, -80.0f, 0.0f, 0.0f}}},
        {"samples that are not square: s is the geometric mean",
         grid(10, 40, {0.0, 0.0}, {40.0, 40.0}),
         {0.0, 0.0, 0.0},
         foundation::math::Mat4::from_columns({4, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}),
         2.0f,
         {{1.0f / 40.0f, 1.0f / 40.0f, 0.0f, 0.0f}, {2.0f, -80.0f, 0.0f, 0.0f}}},
        {"width and height 0 divide by 1",
         grid(0, 0, {0.0, 0.0}, {8.0, 2.0}),
         {0.0, 0.0, 0.0},
         foundation::math::Mat4::from_columns({8, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}),
         4.0f,
         {{1.0f / 8.0f, 0.5f, 0.0f, 0.0f}, {2.0f, -80.0f, 0.0f, 0.0f}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ScatterPlacement p = scatter_placement(c.terrain, c.anchor);
        EXPECT_EQ(p.grid_to_render, c.m);
        EXPECT_FLOAT_EQ(p.grid_scale, c.s);
        EXPECT_EQ(p.terrain_block, c.block);
    }
    // The block maps the terrain's corners to heightmap coordinates 0 and 1,
    // and a raw height to the render height (h - min_h) x z_scale.
    const ScatterPlacement p = scatter_placement(grid(64, 32, {100.0, 200.0}, {640.0, 320.0}), {0.0, 0.0, 0.0});
    const auto& uv = p.terrain_block.world_to_uv_scale_bias;
    EXPECT_FLOAT_EQ(100.0f * uv[0] + uv[2], 0.0f);
    EXPECT_FLOAT_EQ(740.0f * uv[0] + uv[2], 1.0f);
    EXPECT_FLOAT_EQ(520.0f * uv[1] + uv[3], 1.0f);
    const auto& h = p.terrain_block.height_to_world;
    EXPECT_FLOAT_EQ(65.0f * h[0] + h[1], 50.0f);
}

TEST(ScatterPlacement, AnInstanceRecordStandsWhereItsGridPositionLies) {
    // A unit mesh at column 16, row 8, height 3 on 10-unit samples: drawn at
    // the render point M (16, 3, 8), placed by M as its clusters are, so
    // only its x and z take the sample step.
    const TerrainValues t = grid(64, 32, {100.0, 200.0}, {640.0, 320.0});
    const ScatterPlacement p = scatter_placement(t, {0.0, 0.0, 0.0});
    const ts::ScatterRenderState state =
        scatter_frame_state(t, p, foundation::math::Mat4::identity(), foundation::math::Mat4::identity(), {0.0f, 0.0f, 0.0f}, 0.0f);
    const foundation::math::Mat4 instance = foundation::math::from_row_major({1, 0, 0, 16, 0, 1, 0, 3, 0, 0, 1, 8, 0, 0, 0, 1});
    const foundation::math::Mat4 record = ts::instance_record(instance, state.batch_to_render, ts::mesh_scale_of(state));
    EXPECT_EQ(record, foundation::math::Mat4::from_columns({10, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 10, 0}, {260, 3, 280, 1}));
}

TEST(ScatterPlacement, AMeshKeepsItsRenderHeightWhateverTheSampleStep) {
    // A 64-unit pyramid standing at height 100 beside a summit at 150, on
    // 30 m samples and on samples 2.5 by 10 units: its apex stays at 164
    // (below a summit 70 units up), its base spans the sample steps.
    for (const auto& [span_x, span_z] : {std::pair{30.0 * 64, 30.0 * 32}, std::pair{2.5 * 64, 10.0 * 32}}) {
        SCOPED_TRACE(span_x);
        const TerrainValues t = grid(64, 32, {0.0, 0.0}, {span_x, span_z});
        const ScatterPlacement p = scatter_placement(t, {0.0, 0.0, 0.0});
        const ts::ScatterRenderState state =
            scatter_frame_state(t, p, foundation::math::Mat4::identity(), foundation::math::Mat4::identity(), {0.0f, 0.0f, 0.0f}, 0.0f);
        // Turned a quarter about y and twice as wide along its own x.
        const foundation::math::Mat4 instance = foundation::math::from_row_major({0, 0, 1, 20, 0, 1, 0, 100, -2, 0, 0, 10, 0, 0, 0, 1});
        const foundation::math::Mat4 record = ts::instance_record(instance, state.batch_to_render, ts::mesh_scale_of(state));
        // Exactly where M takes the mesh's points in grid space.
        const foundation::math::Mat4 placed = state.batch_to_render * instance;
        for (const foundation::math::Vec4 v : {foundation::math::Vec4{0, 64, 0, 1}, foundation::math::Vec4{0.5f, 0, 0.5f, 1}, foundation::math::Vec4{-0.5f, 0, 0, 1}}) {
            const foundation::math::Vec4 a = record * v;
            const foundation::math::Vec4 b = placed * v;
            for (int k = 0; k < 4; ++k) EXPECT_NEAR(a[k], b[k], 1e-3f) << k;
        }
        EXPECT_FLOAT_EQ((record * foundation::math::Vec4{0, 64, 0, 1})[1], 164.0f);
    }
}

TEST(ScatterFrameState, CarriesTheCameraInGridSpaceAndTheTerrainSun) {
    TerrainValues t = grid(64, 32, {100.0, 200.0}, {640.0, 320.0});
    t.sun_azimuth_deg = 90.0f;
    t.sun_elevation_deg = 30.0f;
    t.sun_intensity = 2.5f;
    const ScatterPlacement p = scatter_placement(t, {0.0, 0.0, 0.0});
    const foundation::math::Mat4 view = foundation::math::Mat4::identity();
    foundation::math::Mat4 proj = foundation::math::Mat4::identity();
    proj.at(0, 0) = 3.0f;
    const ts::ScatterRenderState state = scatter_frame_state(t, p, view, proj, {420.0f, 55.0f, 360.0f}, 1.5f);
    EXPECT_EQ(state.view, view);
    EXPECT_EQ(state.proj, proj);
    EXPECT_EQ(state.batch_to_render, p.grid_to_render);
    // (420 - 100) / 10, 55, (360 - 200) / 10.
    EXPECT_NEAR(state.camera_batch[0], 32.0f, 1e-5f);
    EXPECT_NEAR(state.camera_batch[1], 55.0f, 1e-5f);
    EXPECT_NEAR(state.camera_batch[2], 16.0f, 1e-5f);
    EXPECT_EQ(state.instance_scale, 10.0f);
    EXPECT_EQ(state.world_to_uv_scale_bias, p.terrain_block.world_to_uv_scale_bias);
    EXPECT_EQ(state.height_to_world, p.terrain_block.height_to_world);
    // Towards the sun at azimuth 90 (+x), 30 degrees up.
    EXPECT_NEAR(state.light_direction[0], std::cos(0.5235988f), 1e-6f);
    EXPECT_NEAR(state.light_direction[1], 0.5f, 1e-6f);
    EXPECT_NEAR(state.light_direction[2], 0.0f, 1e-6f);
    EXPECT_EQ(state.light_intensity, 2.5f);
    EXPECT_EQ(state.time_seconds, 1.5f);
}

TEST(ScatterFrameState, WindVectorsFollowTheSettingsAndTheRunningTime) {
    ts::ScatterWindSettingsNative on;
    on.enabled = true;
    on.direction_deg = 90.0f;
    on.speed = 2.0f;
    on.amplitude = 0.5f;
    on.rigidity = 0.25f;
    on.bend_start = 0.1f;
    on.bend_extent = 0.8f;
    on.gust_strength = 0.3f;
    on.gust_frequency = 0.5f;
    on.fade_start = 10.0f;
    on.fade_end = 20.0f;
    ts::ScatterWindSettingsNative off = on;
    off.enabled = false;
    ts::ScatterWindSettingsNative still = on;
    still.amplitude = 0.0f;
    constexpr float kTwoPi = 6.2831855f;
    const foundation::math::Vec4 zero{};
    const struct {
        const char* what;
        ts::ScatterWindSettingsNative wind;
        float time;
        foundation::math::Vec4 phase, vector, bend;
    } cases[] = {
        {"enabled at t = 1.5", on, 1.5f, {2.0f * 1.5f * kTwoPi, 0.5f * 1.5f * kTwoPi, 0.3f, 0.25f},
         {0.5f * std::cos(1.5707963f), 0.0f, 0.5f * std::sin(1.5707963f), 1.75f}, {0.1f, 0.8f, 100.0f, 200.0f}},
        {"enabled at t = 0: no phase, whatever the speed", on, 0.0f, {0.0f, 0.0f, 0.3f, 0.25f},
         {0.5f * std::cos(1.5707963f), 0.0f, 0.5f * std::sin(1.5707963f), 1.75f}, {0.1f, 0.8f, 100.0f, 200.0f}},
        {"disabled", off, 1.5f, zero, {0.0f, 0.0f, 0.0f, 1.75f}, zero},
        {"amplitude 0", still, 1.5f, zero, {0.0f, 0.0f, 0.0f, 1.75f}, zero},
    };
    const ScatterPlacement p = scatter_placement(grid(64, 32, {100.0, 200.0}, {640.0, 320.0}), {0.0, 0.0, 0.0});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ts::ScatterRenderState state =
            scatter_frame_state(grid(64, 32, {100.0, 200.0}, {640.0, 320.0}), p, foundation::math::Mat4::identity(),
                                foundation::math::Mat4::identity(), {0.0f, 0.0f, 0.0f}, c.time);
        // The fade distances are in grid units, scaled into the render frame by s.
        const ts::ScatterDrawValues v =
            ts::level_draw_values(c.wind, {}, {}, 1.75f, state.instance_scale, state.time_seconds);
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(v.wind_phase[k], c.phase[k], 1e-5f) << k;
            EXPECT_NEAR(v.wind_vec_bounds[k], c.vector[k], 1e-6f) << k;
            EXPECT_NEAR(v.wind_bend_fade[k], c.bend[k], 1e-5f) << k;
        }
    }
}

}  // namespace
}  // namespace qv::viewer::terrain
