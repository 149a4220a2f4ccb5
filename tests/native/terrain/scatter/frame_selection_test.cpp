// Per-frame level choice, HLOD activity, statistics, instance records and
// the scatter camera state.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "terrain/scatter/frame_selection.hpp"
#include "foundation/math/row_major.hpp"
#include "terrain/scatter/frame_stats.hpp"
#include "terrain/scatter/render_state.hpp"

namespace qv::terrain::scatter {
namespace {

// Infinity stands for "no limit", both as the distance of an open last level and as an open draw
// distance.
constexpr float kOpen = std::numeric_limits<float>::infinity();

// A level's distance is inclusive. With limits 10, 50 and infinity, distance 10 takes level 0,
// 10.5 takes level 1 and 1000 takes level 2.
TEST(ScatterFrameSelectionTest, LevelsAreTheFirstWhoseDistanceReachesTheInstance) {
    const std::vector<float> levels = {10.0f, 50.0f, kOpen};
    const std::vector<foundation::math::Vec3> positions = {{10.0f, 0, 0}, {0, 10.5f, 0}, {0, 0, 1000.0f}};
    const FrameSelection s = select_frame_instances(positions, 3, levels, kOpen, std::nullopt, {0, 0, 0});
    EXPECT_EQ(s.level_instances, (std::vector<std::vector<std::uint32_t>>{{0}, {1}, {2}}));
    EXPECT_EQ(s.stats.lod_instance_counts, (std::vector<std::uint32_t>{1, 1, 1}));
    // NaN reaches no limit by comparison, so the choice falls through to the last level and the
    // index stays within the list.
    EXPECT_EQ(level_for_distance(levels, std::numeric_limits<float>::quiet_NaN()), 2u);
}

// Distance 100 is drawn and 100.001 is culled. The level list holds indices into the positions, so
// the survivors are 0 and 2 and are not renumbered. Total is visible plus culled: 3 = 2 + 1.
TEST(ScatterFrameSelectionTest, TheDrawDistanceIsInclusiveAndCulledInstancesAreCounted) {
    const std::vector<float> levels = {kOpen};
    const std::vector<foundation::math::Vec3> positions = {{100.0f, 0, 0}, {100.001f, 0, 0}, {0, 0, 5}};
    const FrameSelection s = select_frame_instances(positions, 3, levels, 100.0f, std::nullopt, {0, 0, 0});
    EXPECT_EQ(s.level_instances[0], (std::vector<std::uint32_t>{0, 2}));
    EXPECT_EQ(s.stats.total_instances, 3u);
    EXPECT_EQ(s.stats.visible_instances, 2u);
    EXPECT_EQ(s.stats.culled_instances, 1u);
}

// A cluster is measured to its sphere's surface, centre distance minus radius: 100 - 10 = 90 and
// 60 - 10 = 50. It takes over from its instances only beyond the HLOD distance, so at a threshold
// of 50 the second cluster is still inactive.
TEST(ScatterFrameSelectionTest, ActiveClustersCoverTheirInstancesAndTheBoundaryIsExclusive) {
    const std::vector<ClusterSphere> clusters = {{{100, 0, 0}, 10.0f}, {{0, 0, 60}, 10.0f}};
    // Camera at the origin: cluster 0 at sphere distance 90, cluster 1 at 50.
    EXPECT_EQ(active_cluster_indices(clusters, 50.0f, kOpen, {0, 0, 0}), (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(active_cluster_indices(clusters, 49.0f, kOpen, {0, 0, 0}), (std::vector<std::uint32_t>{0, 1}));
    // With the draw distance at 90, cluster 0, whose sphere distance is exactly 90, drops out.
    EXPECT_EQ(active_cluster_indices(clusters, 49.0f, 90.0f, {0, 0, 0}), (std::vector<std::uint32_t>{1}));

    // At threshold 50 only cluster 0 is active and covers instances 0 and 1. Instance 2 belongs to
    // the inactive cluster 1, so it is drawn itself at distance 58 in level 1. Instance 3 has no
    // cluster and lands in level 0 at distance 5. Covered instances count as visible but not in
    // any level.
    const std::vector<foundation::math::Vec3> positions = {{98, 0, 0}, {102, 0, 0}, {0, 0, 58}, {5, 0, 0}};
    const std::vector<std::optional<std::uint32_t>> table = {0u, 0u, 1u, std::nullopt};
    const std::vector<float> levels = {20.0f, kOpen};
    const FrameSelection s = select_frame_instances(positions, 4, levels, kOpen,
                                                    HlodSelectionInput{clusters, table, 50.0f}, {0, 0, 0});
    EXPECT_EQ(s.stats.visible_instances, 4u);
    EXPECT_EQ(s.stats.hlod_covered_instances, 2u);
    EXPECT_EQ(s.stats.hlod_cluster_draws, 1u);
    EXPECT_EQ(s.stats.lod_instance_counts, (std::vector<std::uint32_t>{1, 1}));
}

TEST(ScatterFrameSelectionTest, OnlyInstancesWithBothAPositionAndAMatrixCount) {
    const std::vector<float> levels = {kOpen};
    const std::vector<foundation::math::Vec3> positions = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    // Three positions but two matrices: the third position has no matrix to draw with, so the
    // smaller count limits the loop.
    const FrameSelection s = select_frame_instances(positions, 2, levels, kOpen, std::nullopt, {0, 0, 0});
    EXPECT_EQ(s.level_instances[0].size(), 2u);
}

// The one-level batch goes in first, so adding the second must widen the list: {4} plus {2, 0, 1}
// gives {6, 0, 1}. Both batches are counted, but b has no visible instances and no draws, so only
// one counts as rendered.
TEST(ScatterFrameStatsTest, PassTotalsSumBatchesAndWidenTheLevelList) {
    ScatterFrameStats a;
    a.lod_instance_counts = {2, 0, 1};
    a.total_instances = 5;
    a.visible_instances = 3;
    a.culled_instances = 2;
    a.effective_draws = 2;
    ScatterFrameStats b;
    b.lod_instance_counts = {4};
    b.total_instances = 4;
    b.culled_instances = 4;
    ScatterFrameStats total;
    accumulate_frame_stats(total, b);
    accumulate_frame_stats(total, a);
    EXPECT_EQ(total.lod_instance_counts, (std::vector<std::uint32_t>{6, 0, 1}));
    EXPECT_EQ(total.batch_count, 2u);
    EXPECT_EQ(total.rendered_batches, 1u);
    EXPECT_EQ(total.total_instances, 9u);
    EXPECT_EQ(total.culled_instances, 6u);
    EXPECT_EQ(total.effective_draws, 2u);
}

// Nothing needed means no buffer. The first need gives 64, then doubling runs until the need fits,
// so 1000 gives 1024. A need of 3 after 128 keeps 128, which avoids reallocating when the visible
// count swings.
TEST(ScatterInstanceBufferTest, CapacityGrowsByPowersOfTwoFromSixtyFourAndNeverShrinks) {
    EXPECT_EQ(grown_scatter_capacity(0, 0), 0u);
    EXPECT_EQ(grown_scatter_capacity(0, 3), 64u);
    EXPECT_EQ(grown_scatter_capacity(64, 65), 128u);
    EXPECT_EQ(grown_scatter_capacity(128, 3), 128u);
    EXPECT_EQ(grown_scatter_capacity(128, 129), 256u);
    EXPECT_EQ(grown_scatter_capacity(0, 1000), 1024u);
}

// The field is wider than it is tall (256 by 128), so a scale taken from the wrong side would
// show: 512 / 256 = 2, but 512 / 128 = 4.
ScatterRenderState state_for(const terrain::params::TerrainCamera& camera) {
    terrain::params::DecodedTerrainSettings settings;
    settings.clamp.height_range = {100.0f, 300.0f};
    settings.light.direction = {0.0f, 0.6f, 0.8f};
    settings.light.intensity = 2.5f;
    return build_scatter_render_state(settings, 256, 128, camera, 512.0f, 0.5f, 1.25f);
}

TEST(ScatterRenderStateTest, BatchSpaceMapsOntoTheTerrainAndTheCameraMapsBack) {
    terrain::params::TerrainCamera camera;
    // Values no default would hold, so the comparisons below tell a copied matrix from an identity
    // or a rebuilt one.
    camera.view.m[0] = 7.0f;
    camera.proj.m[5] = 3.0f;
    camera.eye = {10.0f, -20.0f, 30.0f};
    const ScatterRenderState st = state_for(camera);
    // c = 512, s = 512 / 256 = 2, e = 0.5, r = -(300 - 100) / 2 * 0.5 = -50.
    EXPECT_EQ(st.instance_scale, 2.0f);
    // Listed column by column: batch x goes to render x and batch z to render y, both scaled by 2,
    // while batch y goes to render z unscaled. The offset is half the span, so texel 128 maps to 2
    // * 128 - 256 = 0.
    EXPECT_EQ(st.batch_to_render, (foundation::math::Mat4{2, 0, 0, 0, 0, 0, 1, 0, 0, 2, 0, 0, -256, -256, -50, 1}));
    // World -256 maps to -256 / 512 + 0.5 = 0 and world 256 maps to 1.
    EXPECT_EQ(st.world_to_uv_scale_bias, (foundation::math::Vec4{1.0f / 512.0f, 1.0f / 512.0f, 0.5f, 0.5f}));
    EXPECT_EQ(st.height_to_world, (foundation::math::Vec4{0.5f, -100.0f, 0.0f, 0.0f}));
    EXPECT_EQ(st.view, camera.view.m);  // the terrain camera itself
    EXPECT_EQ(st.proj, camera.proj.m);
    EXPECT_EQ(st.light_direction, (foundation::math::Vec3{0.0f, 0.6f, 0.8f}));
    EXPECT_EQ(st.light_intensity, 2.5f);
    EXPECT_EQ(st.time_seconds, 1.25f);
    // T (camera_batch) is the eye again.
    const auto& t = st.batch_to_render;
    const foundation::math::Vec3& b = st.camera_batch;
    for (int r = 0; r < 3; ++r)
        EXPECT_FLOAT_EQ(t[r] * b[0] + t[4 + r] * b[1] + t[8 + r] * b[2] + t[12 + r], camera.eye[r]) << r;
}

// Zero, negative and NaN spans give the floor of 0.001, so the divisions by the span and by the
// field size stay finite.
TEST(ScatterRenderStateTest, TheSpanHasAFloorAndNaNTakesIt) {
    terrain::params::DecodedTerrainSettings settings;
    const terrain::params::TerrainCamera camera;
    for (float span : {0.0f, std::numeric_limits<float>::quiet_NaN(), -3.0f}) {
        const ScatterRenderState st = build_scatter_render_state(settings, 0, 0, camera, span, 1.0f, 0.0f);
        EXPECT_EQ(st.instance_scale, 0.001f) << span;  // W = H = 0 count as 1
        EXPECT_EQ(st.world_to_uv_scale_bias[0], 1.0f / 0.001f);
    }
}

TEST(ScatterInstanceRecordTest, MeshesAreScaledPlacedAndStoodUpOnTheZUpTerrain) {
    terrain::params::TerrainCamera camera;
    const ScatterRenderState st = state_for(camera);
    // Batch-space instance at texel (10, 4) height 6, mesh scaled by 3 along x.
    const foundation::math::Mat4 m = foundation::math::from_row_major({3, 0, 0, 10, 0, 1, 0, 6, 0, 0, 1, 4, 0, 0, 0, 1});
    // The x column is 3 * 2 = 6. The placement height stays unscaled, 6 - 50 = -44, although the
    // mesh's own up axis is scaled by 2.
    const foundation::math::Mat4 record = instance_record(m, st.batch_to_render, st.instance_scale);
    // P = (2*10 - 256, 2*4 - 256, 6 - 50); the mesh's x stays render x, its
    // y (up) becomes render z and its z render y, each scaled by s = 2 only.
    EXPECT_EQ(record, (foundation::math::Mat4{6, 0, 0, 0, 0, 0, 2, 0, 0, 2, 0, 0, -236, -248, -44, 1}));

    // A quarter turn about the mesh's up axis (x -> -z) keeps the mesh
    // upright: its up column is still render +z.
    const foundation::math::Mat4 turned = foundation::math::from_row_major({0, 0, 1, 10, 0, 1, 0, 6, -1, 0, 0, 4, 0, 0, 0, 1});
    const foundation::math::Mat4 t = instance_record(turned, st.batch_to_render, st.instance_scale);
    EXPECT_EQ((std::array<float, 4>{t[4], t[5], t[6], t[7]}), (std::array<float, 4>{0, 0, 2, 0}));
    // The mesh's x axis now points along batch -z, which is render -y, with length 2.
    EXPECT_EQ((std::array<float, 4>{t[0], t[1], t[2], t[3]}), (std::array<float, 4>{0, -2, 0, 0}));

    // A projective bottom row adds w * P to the columns.
    foundation::math::Mat4 projective = m;
    projective.at(3, 0) = 0.5f;
    const foundation::math::Mat4 p = instance_record(projective, st.batch_to_render, st.instance_scale);
    // P's x is -236, so half of it, -118, is added to the 6 that was there.
    EXPECT_EQ(p[0], 6.0f - 118.0f);
    EXPECT_EQ(p[3], 0.5f);
}

// Zero amplitude clears the wind values even with wind enabled, but the height bound 1.5 stays in
// the last component. A disabled contact only sets its flag to 0; its other numbers are still
// passed on.
TEST(ScatterDrawValuesTest, WindVectorsBlendAndContact) {
    ScatterWindSettingsNative wind;
    wind.enabled = true;
    wind.amplitude = 0.0f;
    TerrainBlendSettings blend{true, 0.5f, 2.0f};
    TerrainContactSettings contact{false, 3.0f, 0.35f, 0.65f};
    ScatterDrawValues v = level_draw_values(wind, blend, contact, 1.5f, 2.0f, 1.0f);
    EXPECT_EQ(v.wind_phase, (foundation::math::Vec4{0, 0, 0, 0}));
    EXPECT_EQ(v.wind_vec_bounds, (foundation::math::Vec4{0, 0, 0, 1.5f}));
    EXPECT_EQ(v.wind_bend_fade, (foundation::math::Vec4{0, 0, 0, 0}));
    EXPECT_EQ(v.terrain_blend, (foundation::math::Vec4{1.0f, 0.5f, 2.0f, 0.0f}));
    EXPECT_EQ(v.terrain_contact, (foundation::math::Vec4{0.0f, 3.0f, 0.35f, 0.65f}));

    wind.amplitude = 2.0f;
    wind.direction_deg = 90.0f;
    wind.speed = 0.5f;
    wind.gust_frequency = 0.25f;
    wind.gust_strength = 0.1f;
    wind.rigidity = 0.3f;
    wind.bend_start = 0.2f;
    wind.bend_extent = 0.6f;
    wind.fade_start = 10.0f;
    wind.fade_end = 20.0f;
    // The instance scale is 2 and the time 2 s. Phases are turns per second times time times 2 pi,
    // and fade distances are scaled, 10 to 20 and 20 to 40. Amplitude and the bend range are not
    // scaled.
    v = level_draw_values(wind, blend, contact, 1.5f, 2.0f, 2.0f);
    EXPECT_FLOAT_EQ(v.wind_phase[0], 0.5f * 2.0f * 6.2831855f);
    EXPECT_FLOAT_EQ(v.wind_phase[1], 0.25f * 2.0f * 6.2831855f);
    EXPECT_EQ(v.wind_phase[2], 0.1f);
    EXPECT_EQ(v.wind_phase[3], 0.3f);
    // 90 degrees puts the whole amplitude on the third component. The first is only near zero,
    // because pi / 2 is not exact in floating point.
    EXPECT_NEAR(v.wind_vec_bounds[0], 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(v.wind_vec_bounds[2], 2.0f);
    EXPECT_EQ(v.wind_vec_bounds[3], 1.5f);
    EXPECT_EQ(v.wind_bend_fade, (foundation::math::Vec4{0.2f, 0.6f, 20.0f, 40.0f}));

    // Merged clusters do not sway: their wind vector is zero, height bound included, while blend
    // and contact go through as for a level.
    const ScatterDrawValues cluster = cluster_draw_values(blend, contact);
    EXPECT_EQ(cluster.wind_vec_bounds, (foundation::math::Vec4{0, 0, 0, 0}));
    EXPECT_EQ(cluster.terrain_blend, v.terrain_blend);
}

}  // namespace
}  // namespace qv::terrain::scatter
