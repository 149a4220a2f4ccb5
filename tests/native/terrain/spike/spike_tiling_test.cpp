#include "terrain/spike/spike_tiling.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace qv::terrain::spike {
namespace {

using geo::height_tiles::TileId;

// Pixels per world unit at distance d with the default 45 degree view and
// a 768 pixel viewport: 384 / (d tan 22.5 degrees).
double pixels_per_unit(double d) { return 384.0 / (d * std::tan(0.3926991)); }

TileCameraView looking_at(Vec3 position, Vec3 target, Vec3 up = {0, 1, 0}) {
    TileCameraView v;
    v.position = position;
    v.target = target;
    v.up = up;
    return v;
}

TEST(ScreenSpaceError, IsTheTileDiagonalProjectedAtItsDistance) {
    // Root tile centre (500, 500), camera 1000 away along +z looking at it.
    const auto e = screen_space_error({0, 0}, TileId{0, 0, 0}, looking_at({500, 0, 1500}, {500, 0, 500}), 2.0f);
    EXPECT_NEAR(e.error, pixels_per_unit(1000) * std::sqrt(2.0) * 1000, 0.05);
    EXPECT_EQ(e.level_scale, 1.0f);
    EXPECT_FALSE(e.within_budget);
    // A level-3 tile's diagonal is an eighth; a budget above its error passes.
    const auto fine = screen_space_error({0, 0}, TileId{3, 3, 3}, looking_at({437.5f, 0, 1437.5f}, {437.5f, 0, 437.5f}),
                                         200.0f);
    EXPECT_NEAR(fine.error, pixels_per_unit(1000) * std::sqrt(2.0) * 125, 0.01);
    EXPECT_EQ(fine.level_scale, 8.0f);
    EXPECT_TRUE(fine.within_budget);
}

TEST(ScreenSpaceError, BehindOrOverTheTileAreTheLimits) {
    const float inf = std::numeric_limits<float>::infinity();
    const auto behind = screen_space_error({0, 0}, TileId{0, 0, 0}, looking_at({500, 0, 1500}, {500, 0, 2500}), 2.0f);
    EXPECT_EQ(behind.error, 0.0f);
    EXPECT_EQ(behind.level_scale, inf);
    EXPECT_FALSE(behind.within_budget);
    const auto over = screen_space_error({0, 0}, TileId{0, 0, 0}, looking_at({500, 100, 500}, {500, 0, 400}), 2.0f);
    EXPECT_EQ(over.error, inf);
    EXPECT_EQ(over.level_scale, 0.0f);
    EXPECT_TRUE(over.within_budget);
    // Looking straight down with up (0, 1, 0) leaves the frame undefined:
    // no in-front test, the distance decides.
    const auto down = screen_space_error({0, 0}, TileId{0, 0, 0}, looking_at({500, 100, 1500}, {500, 0, 1500}), 2.0f);
    EXPECT_NEAR(down.error, pixels_per_unit(1000) * std::sqrt(2.0) * 1000, 0.05);
}

// The tile of `lod` whose half-open bounds hold ground point (x, z) of the
// root at (0, 0).
bool contains(const TileId& tile, double x, double z) {
    const double size = 1000.0 / std::ldexp(1.0, static_cast<int>(tile.lod));
    return tile.x * size <= x && x < (tile.x + 1) * size && tile.y * size <= z && z < (tile.y + 1) * size;
}

struct LodCase {
    float distance;
    std::uint32_t max_lod;
    TileId expected;
};

class SelectLod : public ::testing::TestWithParam<LodCase> {};

// Base tile (4, 8, 8) has its centre at (531.25, 531.25), where the camera
// looks. A level-L tile's diagonal projects to 1311.06 * (1000 / d) / 2^L
// pixels; the chosen level is the coarsest within 2 pixels, so it gets finer
// as the camera comes closer, and the tile is always the one of that level
// holding the point looked at: an ancestor of the base tile when coarser, the
// descendant at its centre when finer.
TEST_P(SelectLod, TheLevelFollowsDistanceAndTheTileHoldsTheViewedPoint) {
    const LodCase c = GetParam();
    const Vec3 centre{531.25f, 0.0f, 531.25f};
    const auto got = select_lod_for_tile({0, 0}, TileId{4, 8, 8},
                                         looking_at({centre[0], 0, centre[2] + c.distance}, centre), 2.0f, c.max_lod);
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(*got, c.expected);
    EXPECT_TRUE(got->in_quadtree());
    EXPECT_TRUE(contains(*got, 531.25, 531.25)) << *got;
}

INSTANTIATE_TEST_SUITE_P(
    Distances, SelectLod,
    ::testing::Values(LodCase{1e6f, 10, TileId{0, 0, 0}}, LodCase{1e5f, 10, TileId{3, 4, 4}},
                      LodCase{2e4f, 10, TileId{6, 34, 34}}, LodCase{1e4f, 10, TileId{7, 68, 68}},
                      LodCase{1e3f, 10, TileId{10, 544, 544}}, LodCase{1e3f, 4, TileId{4, 8, 8}},
                      LodCase{1e3f, 2, TileId{2, 2, 2}},
                      // Over the centre: the finest level allowed.
                      LodCase{0.05f, 10, TileId{10, 544, 544}}));

TEST(SelectLod, LevelsNeverGetFinerAsTheCameraMovesAway) {
    // Base tile (2, 1, 3): centre (375, 875), looked at from along +x.
    std::uint32_t previous = 31;
    for (float d = 1.0f; d < 1e7f; d *= 1.7f) {
        const auto got = select_lod_for_tile({0, 0}, TileId{2, 1, 3}, looking_at({375 + d, 5, 875}, {375, 0, 875}),
                                             2.0f, 31);
        ASSERT_TRUE(got.ok());
        EXPECT_LE(got->lod, previous) << "at distance " << d;
        EXPECT_TRUE(contains(*got, 375, 875)) << *got << " at distance " << d;
        previous = got->lod;
    }
    EXPECT_EQ(previous, 0u);
}

TEST(SelectLod, ATileBehindTheCameraTakesTheRoot) {
    const auto got = select_lod_for_tile({0, 0}, TileId{4, 8, 8}, looking_at({531.25f, 0, 1531.25f}, {531.25f, 0, 2000}),
                                         2.0f, 3);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, TileId::root());
}

TEST(SelectLod, RefusesTilesOutsideTheQuadtreeAndLevelsPastTheDeepest) {
    const TileCameraView view = looking_at({500, 0, 1500}, {500, 0, 500});
    const auto outside = select_lod_for_tile({0, 0}, TileId{2, 4, 0}, view, 2.0f, 4);
    ASSERT_FALSE(outside.ok());
    EXPECT_EQ(outside.error().kind(), ErrorKind::InvalidArgument);
    EXPECT_EQ(outside.error().message(), "base tile TileId { lod: 2, x: 4, y: 0 } is outside the tiling quadtree");
    const auto too_deep = select_lod_for_tile({0, 0}, TileId{2, 1, 0}, view, 2.0f, 32);
    ASSERT_FALSE(too_deep.ok());
    EXPECT_EQ(too_deep.error().message(), "max_lod 32 exceeds the deepest level 31");
    // The deepest level itself still names a real tile.
    const auto deepest = select_lod_for_tile({0, 0}, TileId{0, 0, 0}, looking_at({500, 0, 500.05f}, {500, 0, 0}),
                                             2.0f, 31);
    ASSERT_TRUE(deepest.ok());
    EXPECT_EQ(*deepest, (TileId{31, 1u << 30, 1u << 30}));
}

TEST(TriangleReduction, SharesOfSavedTriangles) {
    const std::vector<std::uint32_t> none, one_level1{1}, two_full{0, 0}, level2{2};
    EXPECT_EQ(triangle_reduction(0, one_level1, 1000), 0.0f);
    EXPECT_EQ(triangle_reduction(1, none, 1000), 1.0f);
    EXPECT_FLOAT_EQ(triangle_reduction(1, one_level1, 1000), 0.75f);
    EXPECT_FLOAT_EQ(triangle_reduction(1, level2, 1000), 1.0f - 62.0f / 1000.0f);
    EXPECT_EQ(triangle_reduction(1, two_full, 1000), 0.0f);
}

TEST(WaveHeightReader, SamplesTheWaveAcrossTheTileCorners) {
    const geo::height_tiles::WorldBounds root{10, 20, 1010, 1020};
    auto heights = WaveHeightReader().read_result(root, TileId{1, 1, 0}, 64, 64, 1000, 1000);
    ASSERT_TRUE(heights.ok());
    ASSERT_EQ(heights->size(), 64u * 64u);
    // Tile (1, 1, 0) spans x 510..1010 and z 20..520.
    const auto wave = [](float x, float z) { return std::sin(x * 0.1f) * 10.0f + std::cos(z * 0.1f) * 10.0f; };
    EXPECT_NEAR((*heights)[0], wave(510, 20), 1e-4);
    EXPECT_NEAR((*heights)[63], wave(1010, 20), 1e-3);
    EXPECT_NEAR((*heights)[63 * 64], wave(510, 520), 1e-3);
}

TEST(SpikeTiling, LoadsSixtyFourSquareTilesBookedAt20480Bytes) {
    auto tiling = make_spike_tiling(-500, -500, 4, 4);
    ASSERT_TRUE(tiling.ok());
    EXPECT_EQ(tiling->tile_rect(TileId{0, 0, 0}).width, 1000.0f);
    ASSERT_TRUE(tiling->load_tile(TileId{2, 1, 3}).ok());
    EXPECT_EQ(tiling->cache().size(), 1u);
    EXPECT_EQ(tiling->cache().memory_bytes(), 20480u);
}

}  // namespace
}  // namespace qv::terrain::spike
