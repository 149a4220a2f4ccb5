#include "trace/hybrid/fused_tiling.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <cstdint>
#include <limits>
#include <tuple>
#include <vector>

#include "points/splat/fused_scene_builder.hpp"
#include "render/terrain_minmax/terrain_heightfield.hpp"

namespace qv::trace::hybrid {
namespace {

using Rect = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>;

std::vector<Rect> fused_tile_tuples(const std::vector<TileRect>& tiles) {
    std::vector<Rect> out;
    for (const TileRect& t : tiles) out.emplace_back(t.x, t.y, t.width, t.height);
    return out;
}

struct TilesCase {
    std::uint32_t width, height, tile_width, tile_height;
    std::vector<Rect> expected;
};

class FusedTiles : public ::testing::TestWithParam<TilesCase> {};

TEST_P(FusedTiles, CoverTheImageRowByRow) {
    const TilesCase& c = GetParam();
    EXPECT_EQ(fused_tile_tuples(render_fused::fused_tiles(c.width, c.height, c.tile_width, c.tile_height)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FusedTiles,
    ::testing::Values(
        TilesCase{10, 5, 4, 4, {{0, 0, 4, 4}, {4, 0, 4, 4}, {8, 0, 2, 4}, {0, 4, 4, 1}, {4, 4, 4, 1}, {8, 4, 2, 1}}},
        TilesCase{0, 10, 4, 4, {}}, TilesCase{10, 0, 4, 4, {}},
        TilesCase{3, 2, 0, 0, {{0, 0, 1, 1}, {1, 0, 1, 1}, {2, 0, 1, 1}, {0, 1, 1, 1}, {1, 1, 1, 1}, {2, 1, 1, 1}}},
        TilesCase{7, 3, 100, 100, {{0, 0, 7, 3}}},
        // Sides near the top of the range neither wrap nor loop forever.
        TilesCase{0xffffffffu, 1, 0x80000000u, 1, {{0, 0, 0x80000000u, 1}, {0x80000000u, 0, 0x7fffffffu, 1}}}));

TEST(FusedTiles, EveryPixelOfAnOddImageIsCoveredOnce) {
    const std::uint32_t w = 37, h = 23;
    std::vector<int> hits(w * h, 0);
    for (const TileRect& t : render_fused::fused_tiles(w, h, 8, 5)) {
        ASSERT_GT(t.width, 0u);
        ASSERT_GT(t.height, 0u);
        for (std::uint32_t y = t.y; y < t.y + t.height; ++y)
            for (std::uint32_t x = t.x; x < t.x + t.width; ++x) ++hits[y * w + x];
    }
    EXPECT_EQ(std::count(hits.begin(), hits.end(), 1), static_cast<long>(w * h));
}

struct SizeCase {
    std::uint32_t width, height;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> tile;
    std::pair<std::uint32_t, std::uint32_t> expected;
    std::size_t tiles;
};

class FusedTileSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(FusedTileSize, FollowsTheViewOrTheImageSize) {
    const SizeCase& c = GetParam();
    auto size = render_fused::fused_tile_size(c.width, c.height, c.tile);
    ASSERT_TRUE(size) << size.error().message();
    EXPECT_EQ(*size, c.expected);
    EXPECT_EQ(render_fused::fused_tiles(c.width, c.height, size->first, size->second).size(), c.tiles);
}

INSTANTIATE_TEST_SUITE_P(Cases, FusedTileSize,
                         ::testing::Values(SizeCase{1024, 1024, std::nullopt, {1024, 1024}, 1},
                                         SizeCase{1025, 1024, std::nullopt, {1024, 1024}, 2},
                                         SizeCase{4000, 200, std::nullopt, {4000, 200}, 1},
                                         SizeCase{3000, 2000, std::nullopt, {1024, 1024}, 6},
                                         SizeCase{64, 32, std::pair{16u, 32u}, {16, 32}, 4},
                                         SizeCase{64, 32, std::pair{64u, 32u}, {64, 32}, 1}));

TEST(FusedTileSize, RefusesATileThatIsEmptyOrLargerThanTheImage) {
    for (const auto& [tile, text] : std::vector<std::pair<std::pair<std::uint32_t, std::uint32_t>, const char*>>{
             {{0, 4}, "tile 0x4 must be at least 1x1 and fit the 64x32 image"},
             {{4, 0}, "tile 4x0 must be at least 1x1 and fit the 64x32 image"},
             {{65, 4}, "tile 65x4 must be at least 1x1 and fit the 64x32 image"},
             {{4, 33}, "tile 4x33 must be at least 1x1 and fit the 64x32 image"}}) {
        auto size = render_fused::fused_tile_size(64, 32, tile);
        ASSERT_FALSE(size);
        EXPECT_EQ(size.error().kind(), ErrorKind::Render);
        EXPECT_EQ(size.error().message(), text);
    }
}

points::splat::FusedTerrainDesc fused_terrain_field(std::uint32_t w, std::uint32_t h, std::vector<float> heights, float sx = 1.0f,
                              float sz = 1.0f, float exaggeration = 1.0f) {
    points::splat::FusedTerrainDesc t;
    t.width = w;
    t.height = h;
    t.heights = std::move(heights);
    t.spacing_x = sx;
    t.spacing_y = sz;
    t.exaggeration = exaggeration;
    return t;
}

std::vector<float> fused_wavy_heights(std::uint32_t w, std::uint32_t h) {
    std::vector<float> heights(std::size_t{w} * h);
    for (std::uint32_t r = 0; r < h; ++r)
        for (std::uint32_t c = 0; c < w; ++c)
            heights[std::size_t{r} * w + c] = std::sin(0.37f * c) * 40.0f + 0.25f * r - 10.0f;
    return heights;
}

TEST(TerrainTiles, AFlatQuadIsOneThinBox) {
    auto boxes = render_fused::terrain_tiles(fused_terrain_field(2, 2, {0, 0, 0, 0}));
    ASSERT_TRUE(boxes) << boxes.error().message();
    ASSERT_EQ(boxes->size(), 1u);
    const points::splat::Aabb& b = (*boxes)[0];
    EXPECT_EQ(b.min, (std::array<float, 3>{-0.5f, -0.001f, -0.5f}));
    EXPECT_EQ(b.max, (std::array<float, 3>{0.5f, 0.001f, 0.5f}));
}

TEST(TerrainTiles, ASmallFieldGetsOneBoxPerCellEnclosingItsHeights) {
    // 6 x 4 samples: 5 x 3 cells, level 0 is 5 x 3 entries.
    const std::vector<float> heights = fused_wavy_heights(6, 4);
    auto boxes = render_fused::terrain_tiles(fused_terrain_field(6, 4, heights, 2.0f, 0.5f, 3.0f));
    ASSERT_TRUE(boxes) << boxes.error().message();
    ASSERT_EQ(boxes->size(), 15u);
    for (std::uint32_t cz = 0; cz < 3; ++cz) {
        for (std::uint32_t cx = 0; cx < 5; ++cx) {
            const points::splat::Aabb& b = (*boxes)[cz * 5 + cx];
            EXPECT_FLOAT_EQ(b.min[0], cx * 2.0f - 5.0f);
            EXPECT_FLOAT_EQ(b.max[0], (cx + 1) * 2.0f - 5.0f);
            EXPECT_FLOAT_EQ(b.min[2], cz * 0.5f - 0.75f);
            EXPECT_FLOAT_EQ(b.max[2], (cz + 1) * 0.5f - 0.75f);
            for (std::uint32_t r = cz; r <= cz + 1; ++r) {
                for (std::uint32_t c = cx; c <= cx + 1; ++c) {
                    const float y = heights[r * 6 + c] * 3.0f;
                    EXPECT_LT(b.min[1], y);
                    EXPECT_GT(b.max[1], y);
                }
            }
        }
    }
}

TEST(TerrainTiles, PaddingGivesNoBoxesAndBoxesStayInsideTheSamples) {
    // 257 x 129 samples: 256 x 128 cells, the 8 x 4 level of 32-cell blocks.
    // 21 x 11 samples: 20 x 10 cells; level 2 (5 x 3 of 4-cell blocks) pads.
    for (const auto& [w, h, expected] : std::vector<std::tuple<std::uint32_t, std::uint32_t, std::size_t>>{
             {257, 129, 32}, {21, 11, 15}, {1000, 3, 8}}) {
        auto boxes = render_fused::terrain_tiles(fused_terrain_field(w, h, fused_wavy_heights(w, h), 1.5f, 0.75f));
        ASSERT_TRUE(boxes) << boxes.error().message();
        EXPECT_EQ(boxes->size(), expected) << w << "x" << h;
        EXPECT_LE(boxes->size(), 64u);
        const float half_x = (w - 1) * 0.5f * 1.5f;
        const float half_z = (h - 1) * 0.5f * 0.75f;
        float covered = 0.0f;
        for (const points::splat::Aabb& b : *boxes) {
            EXPECT_GE(b.min[0], -half_x);
            EXPECT_LE(b.max[0], half_x);
            EXPECT_GE(b.min[2], -half_z);
            EXPECT_LE(b.max[2], half_z);
            EXPECT_LT(b.min[0], b.max[0]);
            EXPECT_LT(b.min[2], b.max[2]);
            covered += (b.max[0] - b.min[0]) * (b.max[2] - b.min[2]);
        }
        EXPECT_NEAR(covered, 4.0f * half_x * half_z, 1e-3f * half_x * half_z) << w << "x" << h;
    }
}

TEST(TerrainTiles, ThePyramidRefusalIsReturnedUnchanged) {
    const points::splat::FusedTerrainDesc bad = fused_terrain_field(1, 5, {0, 0, 0, 0, 0});
    auto boxes = render_fused::terrain_tiles(bad);
    auto mips = ::qv::render::terrain_minmax::build_minmax_mips(bad.heights, 1, 5);
    ASSERT_FALSE(boxes);
    ASSERT_FALSE(mips);
    EXPECT_EQ(boxes.error().kind(), ErrorKind::Upload);
    EXPECT_EQ(boxes.error().message(), mips.error().message());
    EXPECT_FALSE(render_fused::terrain_tiles(fused_terrain_field(2, 2, {0, std::numeric_limits<float>::quiet_NaN(), 0, 0})));
}

}  // namespace
}  // namespace qv::trace::hybrid
