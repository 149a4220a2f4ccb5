#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "terrain/clipmap/lod_records.hpp"
#include "terrain/renderer/inputs/clipmap/lod_selection.hpp"

namespace {

using qv::render::camera::Mat4;
using qv::terrain::renderer::box_in_frustum;
using qv::terrain::renderer::check_lod_templates;
using qv::terrain::renderer::cpu_lod_select;
using qv::terrain::renderer::frustum_planes;
using qv::terrain::renderer::FrustumPlanes;
using qv::terrain::clipmap::LodSelectionConfig;
using qv::terrain::renderer::select_lod;
using qv::terrain::clipmap::TileInfo;

// tan(fov_y / 2) = 0.5 and a 1000-pixel viewport: one world unit at
// distance d covers 1000 / d pixels, so variant L of a tile of size s has
// an error of s * 2^L * 1000 / d pixels.
LodSelectionConfig lod_settings(float tile_size, float budget, std::uint32_t max_lod) {
    LodSelectionConfig s;
    s.pixel_error_budget = budget;
    s.viewport_width = 1000;
    s.viewport_height = 1000;
    s.fov_y = 2.0f * std::atan(0.5f);
    s.max_lod = max_lod;
    s.tile_size = tile_size;
    return s;
}

TEST(LodSelection, CoarsestVariantWithinTheBudgetWins) {
    struct Case {
        float distance;
        float tile_size, budget;
        std::uint32_t max_lod;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {1000.0f, 1.0f, 12.0f, 4, 3},      // errors 1, 2, 4, 8 fit; 16 does not
        {10000.0f, 1.0f, 12.0f, 4, 4},     // even the coarsest fits
        {100.0f, 1.0f, 12.0f, 4, 0},       // only variant 0 fits (10 px)
        {50.0f, 1.0f, 12.0f, 4, 0},        // variant 0 is 20 px: over budget, still chosen
        {0.1f, 1.0f, 50000.0f, 4, 2},      // 10000 px per step of 2
        {0.05f, 1.0f, 50000.0f, 4, 2},     // closer than 0.1 counts as 0.1 (else variant 1)
        {0.0f, 1.0f, 50000.0f, 4, 2},      // a camera on the tile does not divide by zero
        {10000.0f, 1.0f, 12.0f, 0xFFFFFFFFu, 6},  // 0.1 px * 2^6 fits, 2^7 does not
        {10000.0f, 1.0f, INFINITY, 0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(select_lod(c.distance, lod_settings(c.tile_size, c.budget, c.max_lod)), c.expected)
            << "distance " << c.distance << " budget " << c.budget << " max_lod " << c.max_lod;
    }
}

TEST(LodSelection, EveryTileNeedsATemplatePerVariant) {
    EXPECT_TRUE(check_lod_templates(3, 9, 2).ok());
    EXPECT_TRUE(check_lod_templates(0, 0, 5).ok());
    for (const auto& [tiles, templates, max_lod] :
         {std::tuple<std::size_t, std::size_t, std::uint32_t>{3, 8, 2}, {3, 10, 2}, {1, 0, 0},
          {SIZE_MAX, SIZE_MAX, 0xFFFFFFFFu}}) {
        const auto result = check_lod_templates(tiles, templates, max_lod);
        ASSERT_FALSE(result.ok()) << tiles << " tiles, " << templates << " templates";
        EXPECT_EQ(result.error().message(), "GPU LOD selection requires every tile to have every LOD draw template");
    }
}

TEST(LodSelection, FrustumPlanesComeFromTheRowsAndAreNormalised) {
    Mat4 scaled{};
    scaled.at(0, 0) = 2.0f;
    scaled.at(1, 1) = 4.0f;
    scaled.at(2, 2) = 1.0f;
    scaled.at(3, 3) = 1.0f;
    const FrustumPlanes planes = frustum_planes(scaled);
    // |x| <= 1/2, |y| <= 1/4, 0 <= z <= 1.
    const FrustumPlanes expected{{{1.0f, 0.0f, 0.0f, 0.5f},
                                  {-1.0f, 0.0f, 0.0f, 0.5f},
                                  {0.0f, 1.0f, 0.0f, 0.25f},
                                  {0.0f, -1.0f, 0.0f, 0.25f},
                                  {0.0f, 0.0f, 1.0f, 0.0f},
                                  {0.0f, 0.0f, -1.0f, 1.0f}}};
    for (std::size_t p = 0; p < 6; ++p) {
        for (std::size_t k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(planes[p][k], expected[p][k]) << "plane " << p;
    }
    // A zero matrix gives zero planes, which are left as they are (and
    // pass every box: 0 >= 0).
    EXPECT_TRUE(box_in_frustum(frustum_planes(Mat4{}), {0, 0}, {1, 1}, 0, 1));
}

// World x and y in [0, 100] and heights in [0, 100] fill the view volume.
Mat4 box_view_proj() {
    Mat4 m{};
    m.at(0, 0) = 1.0f / 50.0f;
    m.at(0, 3) = -1.0f;
    m.at(1, 1) = 1.0f / 50.0f;
    m.at(1, 3) = -1.0f;
    m.at(2, 2) = 1.0f / 100.0f;
    m.at(3, 3) = 1.0f;
    return m;
}

TileInfo tile(std::uint32_t id, float x0, float y0, float x1, float y1, float h0, float h1) {
    TileInfo t;
    t.tile_id = id;
    t.bounds_min = {x0, y0};
    t.bounds_max = {x1, y1};
    t.height_min = h0;
    t.height_max = h1;
    t.visible = 0;  // the selection decides visibility itself
    t.selected_lod = 99;
    return t;
}

TEST(LodSelection, CpuSelectionCullsChoosesVariantsAndCountsTriangles) {
    const std::vector<TileInfo> tiles{
        tile(1, 10, 10, 20, 20, 0, 10),        // under the camera: distance 0
        tile(2, 150, 10, 160, 20, 0, 10),      // right of the view
        tile(3, -30, -30, -20, -20, 0, 10),    // left of and below the view
        tile(4, 40, 40, 50, 50, 1, 0),         // no own heights: the given 150..200 are past the far plane
        tile(5, 20, 10, 30, 20, 0, 10),        // 10 units away
        tile(6, 90, 90, 110, 110, 0, 10),      // straddles the corner, ~120 units away
    };
    // 0.01-unit tiles: variant L errs 10 * 2^L / d pixels against a budget of 12.
    const auto result = cpu_lod_select(tiles, box_view_proj(), lod_settings(0.01f, 12.0f, 4), 15.0f, 15.0f,
                                       150.0f, 200.0f);
    EXPECT_EQ(result.culled, 3u);
    ASSERT_EQ(result.tiles.size(), 3u);

    EXPECT_EQ(result.tiles[0].tile_id, 1u);
    EXPECT_FLOAT_EQ(result.tiles[0].distance, 0.0f);
    EXPECT_EQ(result.tiles[0].selected_lod, 0u);  // judged at 0.1: 100 px, over budget

    EXPECT_EQ(result.tiles[1].tile_id, 5u);
    EXPECT_FLOAT_EQ(result.tiles[1].distance, 10.0f);
    EXPECT_EQ(result.tiles[1].selected_lod, 3u);  // 8 px fits, 16 does not

    EXPECT_EQ(result.tiles[2].tile_id, 6u);
    EXPECT_NEAR(result.tiles[2].distance, 85.0f * std::sqrt(2.0f), 1e-3f);
    EXPECT_EQ(result.tiles[2].selected_lod, 4u);  // capped at max_lod

    for (const TileInfo& t : result.tiles) {
        EXPECT_EQ(t.visible, 1u);
        EXPECT_FLOAT_EQ(t.height_max, 10.0f);
    }
    EXPECT_EQ(result.total_triangles, 32768u + (32768u >> 6) + (32768u >> 8));
}

TEST(LodSelection, ParameterHeightsKeepATileWithoutItsOwnRange) {
    // The same tile without its own heights is kept when the given range
    // lies inside the view volume.
    const std::vector<TileInfo> tiles{tile(4, 40, 40, 50, 50, 1, 0)};
    const auto result = cpu_lod_select(tiles, box_view_proj(), lod_settings(0.01f, 12.0f, 4), 45.0f, 45.0f,
                                       20.0f, 30.0f);
    EXPECT_EQ(result.culled, 0u);
    ASSERT_EQ(result.tiles.size(), 1u);
    // The record keeps its own (empty) range; only the test used the given one.
    EXPECT_FLOAT_EQ(result.tiles[0].height_min, 1.0f);
}

TEST(LodSelection, VariantsFromEightOnAddNoTriangles) {
    const std::vector<TileInfo> tiles{tile(7, 60, 60, 70, 70, 0, 10)};
    const auto result = cpu_lod_select(tiles, box_view_proj(), lod_settings(1e-6f, 12.0f, 9), 0.0f, 0.0f, 0.0f,
                                       0.0f);
    ASSERT_EQ(result.tiles.size(), 1u);
    EXPECT_EQ(result.tiles[0].selected_lod, 9u);
    EXPECT_EQ(result.total_triangles, 0u);
}

}  // namespace
