// Request collection: what each phase enters, the order within and across
// families, and the upload budget.
#include "terrain/material_vt/requests.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "runtime_fixture.hpp"

namespace qv::terrain::material_vt {
namespace {

using testing::add_source;
using testing::make_resident;
using testing::make_runtime;
using testing::small_config;
using testing::store_holding_all;

terrain::params::CoreSettings screen_camera() {
    terrain::params::CoreSettings s;
    s.size_px = {16, 16};
    s.camera_mode = "screen";
    s.prefetch_horizon_ms = 0.0f;
    return s;
}

std::vector<std::uint32_t> families_of(const std::vector<TileKey>& keys) {
    std::vector<std::uint32_t> families;
    for (const TileKey& k : keys) families.push_back(k.family_slot);
    return families;
}

TEST(RequestsTest, ANonMeshCameraSeesTheWholeTextureAtTheScreensMip) {
    auto rt = make_runtime(small_config());
    add_source(*rt, 0, 0, store_holding_all());
    const auto s = screen_camera();
    const UvRect r = visible_uv_rect(s);
    EXPECT_EQ(std::make_tuple(r.u_min, r.v_min, r.u_max, r.v_max), std::make_tuple(0.0f, 0.0f, 1.0f, 1.0f));
    // 16 virtual texels over 4 pixels: 4 texels a pixel, mip 2.
    EXPECT_EQ(target_mip(*rt, r, 4, 4), 2u);
    EXPECT_EQ(target_mip(*rt, r, 16, 16), 0u);
    EXPECT_EQ(target_mip(*rt, r, 1, 1), 2u);  // capped at the last mip
    const auto collected = collect_requests(*rt, s, 8, 8, true);
    // Mip 1 (2 x 2 tiles) and their one mip-2 ancestor.
    EXPECT_EQ(collected.requests.size(), 5u);
    EXPECT_EQ(collected.requests.front().mip_level, 2u);  // ancestors gain a level bonus
}

TEST(RequestsTest, AMeshCameraSeesTheRectangleAroundItsTarget) {
    terrain::params::CoreSettings s = screen_camera();
    s.camera_mode = "mesh";
    s.terrain_span = 100.0f;
    s.cam_radius = 10.0f;
    s.fov_y_deg = 90.0f;
    s.cam_target = {25.0f, -10.0f, 0.0f};
    // t = tan(45) * 10 = 10; half extent 0.5 * 10 * 2.5 / 100 = 0.125.
    const UvRect r = visible_uv_rect(s);
    EXPECT_NEAR(r.u_min, 0.625f, 1e-6);
    EXPECT_NEAR(r.u_max, 0.875f, 1e-6);
    EXPECT_NEAR(r.v_min, 0.275f, 1e-6);
    EXPECT_NEAR(r.v_max, 0.525f, 1e-6);
    s.camera_mode = "mesh:zup:north";  // north up mirrors the target's y
    const UvRect north = visible_uv_rect(s);
    EXPECT_NEAR(north.v_min, 0.475f, 1e-6);
    EXPECT_NEAR(north.v_max, 0.725f, 1e-6);
}

TEST(RequestsTest, WithOneMipEveryRequestIsAtMipZero) {
    RuntimeConfig config = small_config();
    config.mip_count = 1;
    auto rt = make_runtime(config);
    add_source(*rt, 0, 0, store_holding_all());
    const auto collected = collect_requests(*rt, screen_camera(), 1, 1, true);
    ASSERT_EQ(collected.requests.size(), 16u);
    for (const TileKey& k : collected.requests) EXPECT_EQ(k.mip_level, 0u);
}

TEST(RequestsTest, EqualPrioritiesComeOutByMaterialThenMipThenRowThenColumn) {
    auto rt = make_runtime(small_config(2));
    add_source(*rt, 0, 0, store_holding_all());
    add_source(*rt, 0, 1, store_holding_all());
    // Two retained requests of equal priority: the single mip-2 tile of
    // each material, scored alike.
    rt->retained_requests[0] = {{0, 1, 0, 0, 2}, {0, 0, 0, 0, 2}};
    terrain::params::CoreSettings s = screen_camera();
    const auto collected = collect_requests(*rt, s, 16, 16, true);
    // Retained first (material 0 before material 1 at equal priority), then
    // the visible mip-0 tiles.
    ASSERT_GE(collected.requests.size(), 2u);
    EXPECT_EQ(collected.requests[0], (TileKey{0, 0, 0, 0, 2}));
    EXPECT_EQ(collected.requests[1], (TileKey{0, 1, 0, 0, 2}));
    EXPECT_EQ(collected.retained_entered.size(), 2u);
}

TEST(RequestsTest, RetainedRequestsComeBeforeEveryVisibleOneOfTheirFamily) {
    auto rt = make_runtime(small_config());
    add_source(*rt, 0, 0, store_holding_all());
    rt->retained_requests[0] = {{0, 0, 3, 3, 0}};
    const auto collected = collect_requests(*rt, screen_camera(), 16, 16, true);
    // 16 visible mip-0 tiles, their 4 + 1 ancestors; the retained tile is one of the 16.
    ASSERT_EQ(collected.requests.size(), 21u);
    // The retained tile and its ancestors, coarsest first, lead.
    EXPECT_EQ(collected.requests[0], (TileKey{0, 0, 0, 0, 2}));
    EXPECT_EQ(collected.requests[1], (TileKey{0, 0, 1, 1, 1}));
    EXPECT_EQ(collected.requests[2], (TileKey{0, 0, 3, 3, 0}));
    EXPECT_EQ(collected.retained_entered, (std::unordered_set<TileKey, TileKeyHash>{{0, 0, 3, 3, 0}}));
}

TEST(RequestsTest, FamiliesTheShadersAskedForLeadTheInterleave) {
    auto rt = make_runtime(small_config());
    for (std::uint32_t f = 0; f < 3; ++f) add_source(*rt, f, 0, store_holding_all());
    rt->latest_feedback = {{1, 0, 0, 0, 0}};
    rt->round_robin_start = 0;
    const auto first = collect_requests(*rt, screen_camera(), 4, 4, true);  // mip 2: one tile per family
    EXPECT_EQ(families_of(first.requests), (std::vector<std::uint32_t>{1, 0, 2}));
    EXPECT_EQ(rt->round_robin_start, 1u);
    // Without feedback the rotation alone decides: start 1 is normal, mask, (3), albedo.
    rt->latest_feedback.clear();
    const auto second = collect_requests(*rt, screen_camera(), 4, 4, true);
    EXPECT_EQ(families_of(second.requests), (std::vector<std::uint32_t>{1, 2, 0}));
    rt->round_robin_start = 2;
    rt->latest_feedback = {{0, 0, 0, 0, 0}};
    const auto third = collect_requests(*rt, screen_camera(), 4, 4, true);
    EXPECT_EQ(families_of(third.requests), (std::vector<std::uint32_t>{0, 2, 1}));
}

TEST(RequestsTest, ABudgetBelowOnePageAdmitsOnlyResidentTiles) {
    auto rt = make_runtime(small_config());
    add_source(*rt, 0, 0, store_holding_all());
    make_resident(*rt, {0, 0, 2, 1, 0});
    make_resident(*rt, {0, 0, 0, 0, 2});
    terrain::params::CoreSettings s = screen_camera();
    s.vt_upload_budget_bytes = 4 * 4 * 4 - 1;  // one RGBA8 page is 64 bytes
    const auto collected = collect_requests(*rt, s, 16, 16, true);
    EXPECT_EQ(collected.requests, (std::vector<TileKey>{{0, 0, 0, 0, 2}, {0, 0, 2, 1, 0}}));
    EXPECT_EQ(rt->stats.upload_budget_bytes, 63u);
    // Exactly two pages' worth lets the two highest non-resident ones through.
    s.vt_upload_budget_bytes = 128;
    const auto two = collect_requests(*rt, s, 16, 16, true);
    EXPECT_EQ(two.requests.size(), 4u);
}

TEST(RequestsTest, AHeldBackReadbackKeepsRetainedRequestsOut) {
    auto rt = make_runtime(small_config());
    add_source(*rt, 0, 0, store_holding_all());
    rt->retained_requests[0] = {{0, 0, 3, 3, 0}};
    rt->has_feedback_buffer = true;
    rt->not_ready_frames = 2;
    const auto collected = collect_requests(*rt, screen_camera(), 4, 4, true);
    EXPECT_TRUE(collected.retained_entered.empty());
    EXPECT_EQ(collected.requests, (std::vector<TileKey>{{0, 0, 0, 0, 2}}));
    EXPECT_EQ(rt->stats.retained_requests, 1u);
}

TEST(RequestsTest, PrefetchAsksTheSelectorOnlyForAMovingCamera) {
    auto rt = make_runtime(small_config());
    add_source(*rt, 0, 0, store_holding_all());
    terrain::params::CoreSettings s = screen_camera();
    s.prefetch_horizon_ms = 100.0f;
    int asked = 0;
    std::vector<std::uint32_t> candidate_ids;
    const PrefetchSelector select = [&](const PrefetchQuery& q) {
        ++asked;
        candidate_ids.clear();
        for (const PrefetchTile& t : q.candidates) candidate_ids.push_back(t.tile_id);
        return std::vector<std::uint32_t>{prefetch_tile_id(q.target_mip, 1, 0)};
    };
    collect_requests(*rt, s, 8, 8, true, select);  // first frame: no motion known
    s.cam_target = {0.0f, 0.0f, 0.0f};
    collect_requests(*rt, s, 8, 8, true, select);  // static
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(rt->stats.prefetch_requests, 0u);
    s.cam_target = {1.0f, 0.0f, 0.0f};
    collect_requests(*rt, s, 8, 8, true, select);
    EXPECT_EQ(asked, 1);
    // The whole texture at mip 1: four candidates, row by row.
    EXPECT_EQ(candidate_ids, (std::vector<std::uint32_t>{1u << 24, 1u << 24 | 1u << 12, 1u << 24 | 1, 1u << 24 | 1u << 12 | 1}));
    // Tile (1, 0) of mip 1 is visible already: nothing new.
    EXPECT_EQ(rt->stats.prefetch_requests, 0u);
}

TEST(RequestsTest, AdmissionEntersStoredAncestorsWithRisingPriority) {
    auto rt = make_runtime(small_config());
    add_source(*rt, 0, 0, std::make_shared<testing::FakeStore>([](const PageKey& k) { return k.mip != 1; }));
    RequestMap map;
    const auto resolved = admit_request(map, *rt, {0, 0, 3, 2, 0}, 100);
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(*resolved, (TileKey{0, 0, 3, 2, 0}));
    EXPECT_EQ(map, (RequestMap{{{0, 0, 3, 2, 0}, 100}, {{0, 0, 0, 0, 2}, 20'000'100}}));
    admit_request(map, *rt, {0, 0, 3, 2, 0}, 50);  // the larger priority stays
    EXPECT_EQ(map.at({0, 0, 3, 2, 0}), 100u);
}

TEST(RequestsTest, TileScoresFallWithDistanceAndStayInRange) {
    auto rt = make_runtime(small_config());
    terrain::params::CoreSettings s = screen_camera();
    s.size_px = {100, 100};
    s.terrain_span = 100.0f;
    s.cam_radius = 50.0f;
    s.camera_mode = "mesh:zup";
    s.cam_theta_deg = 0.0f;  // straight above the target, at (0, 0, 50)
    // Tile (1, 1) is centred at (-12.5, -12.5): d = sqrt(2 * 12.5^2 + 50^2);
    // sse = 100 / (2 tan 22.5deg) * 25 / d.
    const double d = std::sqrt(2 * 12.5 * 12.5 + 50.0 * 50.0);
    const double sse = 100.0 / (2.0 * std::tan(22.5 * 3.14159265358979 / 180.0)) * 25.0 / d;
    EXPECT_NEAR(static_cast<double>(tile_score(*rt, s, 1, 1, 0)), sse * 1000.0, 2.0);
    EXPECT_GT(tile_score(*rt, s, 1, 1, 0), tile_score(*rt, s, 3, 3, 0));
    s.fov_y_deg = 0.001f;
    EXPECT_EQ(tile_score(*rt, s, 1, 1, 2), 4'096'000u);  // capped
    s.fov_y_deg = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(tile_score(*rt, s, 1, 1, 0), 0u);
}

}  // namespace
}  // namespace qv::terrain::material_vt
