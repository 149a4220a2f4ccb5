// How the CPU visibility oracle turns world triangles into screen
// triangles (clipping against the WebGPU clip volume, the 1/256-pixel snap),
// how it compares two tile selections, how it is written as JSON, and the
// host copies of the surface's height rules it rebuilds vertices with.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "terrain/clipmap/lod_records.hpp"
#include "terrain/renderer/inputs/visibility_oracle/oracle_build.hpp"
#include "terrain/renderer/inputs/visibility_oracle/oracle_geometry.hpp"
#include "terrain/renderer/inputs/visibility_oracle/oracle_json.hpp"
#include "terrain/renderer/inputs/visibility_oracle/oracle_query.hpp"
#include "terrain/surface_heights/surface_heights.hpp"

namespace qv::terrain::renderer {
namespace {

using foundation::math::Vec3;
const render::camera::Mat4 kIdentity = render::camera::Mat4::identity();

// With identity matrices a world point (x, y, z) is the clip point
// (x, y, z, 1): on an 8 x 8 frame, x = 4 ndc_x + 4 and y = 4 - 4 ndc_y.
Result<CpuVisibilityOracle> rasterise(const std::vector<Vec3>& world, std::vector<OracleSourceTriangle> triangles) {
    return rasterise_visibility_oracle(world, triangles, kIdentity, kIdentity, 8, 8, "null");
}

TEST(VisibilityOracleClipTest, PolygonsInsideOnAndOutsideTheClipVolume) {
    const std::vector<ClipVertex> inside{{-0.5f, -0.5f, 0.5f, 1}, {0.5f, -0.5f, 0.5f, 1}, {0, 0.5f, 0.5f, 1}};
    EXPECT_EQ(clip_webgpu_polygon(inside), inside);
    // Every vertex behind the near plane (z < 0), or all beyond x = w.
    EXPECT_TRUE(clip_webgpu_polygon({{-0.5f, -0.5f, -0.1f, 1}, {0.5f, -0.5f, -0.2f, 1}, {0, 0.5f, -0.3f, 1}}).empty());
    EXPECT_TRUE(clip_webgpu_polygon({{1.5f, 0, 0.5f, 1}, {2, 0, 0.5f, 1}, {2, 1, 0.5f, 1}}).empty());
    // One corner behind the near plane: the two crossings at z = 0 replace it.
    const auto clipped =
        clip_webgpu_polygon({{-0.5f, -0.5f, 0.5f, 1}, {0.5f, -0.5f, 0.5f, 1}, {0, 0.5f, -0.5f, 1}});
    // The walk starts at the last corner, so the crossing into the volume
    // comes first.
    const std::vector<ClipVertex> expected{
        {-0.25f, 0, 0, 1}, {-0.5f, -0.5f, 0.5f, 1}, {0.5f, -0.5f, 0.5f, 1}, {0.25f, 0, 0, 1}};
    EXPECT_EQ(clipped, expected);
}

TEST(VisibilityOracleClipTest, ATriangleStraddlingTheNearPlaneIsClippedAndOneBehindAddsNothing) {
    const std::vector<Vec3> world{{-0.5f, -0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}, {0, 0.5f, -0.5f},
                                  {-0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, -0.5f}, {0, 0.5f, -0.9f}};
    const OracleSourceTriangle straddling{{0, 1, 2}, {0, 7}};
    const OracleSourceTriangle behind{{3, 4, 5}, {0, 8}};
    auto oracle = rasterise(world, {straddling, behind});
    ASSERT_TRUE(oracle.ok()) << oracle.error().message();
    // The clipped quad (3, 4) (2, 6) (6, 6) (5, 4), fanned from its first
    // corner into two triangles, both from the straddling source.
    const std::vector<Vec3> expected_vertices{{3, 4, 0}, {2, 6, 0.5f}, {6, 6, 0.5f},
                                                              {3, 4, 0}, {6, 6, 0.5f}, {5, 4, 0}};
    EXPECT_EQ(oracle->vertices, expected_vertices);
    ASSERT_EQ(oracle->identities.size(), 2u);
    EXPECT_EQ(oracle->identities[0], (render::picking::VisibilityIdentity{0, 7}));
    EXPECT_EQ(oracle->identities[1], (render::picking::VisibilityIdentity{0, 7}));
    // Below the cut (y 4 to 6) the pixel shows the triangle; above it (the
    // part behind the camera) nothing.
    EXPECT_TRUE(query_visibility_oracle(*oracle, 4, 5).has_value());
    EXPECT_FALSE(query_visibility_oracle(*oracle, 4, 3).has_value());

    auto nothing = rasterise(world, {behind});
    ASSERT_FALSE(nothing.ok());
    EXPECT_EQ(nothing.error().message(), "visibility oracle has no triangles inside the WebGPU clip volume");
}

TEST(VisibilityOracleClipTest, CornersSnapToTheSubPixelGridHalvesAwayFromZero) {
    // On a 1 x 1 frame x = ndc_x / 2 + 1/2: ndc -0.91796875 puts the corner
    // at 10.5 / 256 of a pixel, which rounds up to 11 / 256; 5.25 / 256
    // rounds down to 5 / 256.
    const std::vector<Vec3> world{{-0.91796875f, -0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}, {-0.958984375f, 0.5f, 0.5f}};
    auto oracle = rasterise_visibility_oracle(world, std::vector<OracleSourceTriangle>{{{0, 1, 2}, {0, 0}}},
                                              kIdentity, kIdentity, 1, 1, "null");
    ASSERT_TRUE(oracle.ok()) << oracle.error().message();
    EXPECT_EQ(oracle->vertices[0][0], 11.0f / 256.0f);
    EXPECT_EQ(oracle->vertices[2][0], 5.0f / 256.0f);
}

TEST(VisibilityOracleClipTest, ZeroAreaAfterSnappingIsDroppedAndBadIndicesAreRefused) {
    // The third corner lies 1/1024 of a pixel from the second in x and in
    // y, so it snaps onto it.
    const std::vector<Vec3> world{{0, 0, 0.5f}, {0.5f, 0, 0.5f}, {0.5f + 1.0f / 4096.0f, 1.0f / 4096.0f, 0.5f}};
    auto dropped = rasterise(world, {{{0, 1, 2}, {0, 1}}});
    ASSERT_FALSE(dropped.ok());
    EXPECT_EQ(dropped.error().message(), "visibility oracle has no triangles inside the WebGPU clip volume");
    // A corner that is not a number leaves nothing either.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto not_a_number = rasterise({{0, 0, 0.5f}, {0.5f, 0, 0.5f}, {nan, 0.5f, 0.5f}}, {{{0, 1, 2}, {0, 1}}});
    ASSERT_FALSE(not_a_number.ok());
    auto bad = rasterise(world, {{{0, 1, 3}, {0, 1}}});
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message(), "visibility oracle index 3 is out of bounds");
}

terrain::clipmap::TileInfo tile(std::uint32_t id, std::uint32_t lod) {
    terrain::clipmap::TileInfo t;
    t.tile_id = id;
    t.selected_lod = lod;
    return t;
}

TEST(VisibilityOracleComparisonTest, SelectionsCompareAsSortedPairs) {
    struct Case {
        std::vector<terrain::clipmap::TileInfo> submitted, cpu;
        const char* expected;
    };
    const Case cases[] = {
        {{tile(5, 1), tile(2, 0), tile(5, 0)},
         {tile(5, 0), tile(5, 1), tile(2, 0)},
         R"({"cpu_tiles":[[2,0],[5,0],[5,1]],"submitted_equals_cpu":true,"submitted_tiles":[[2,0],[5,0],[5,1]]})"},
        {{}, {}, R"({"cpu_tiles":[],"submitted_equals_cpu":true,"submitted_tiles":[]})"},
        {{tile(3, 1)}, {tile(3, 2)}, R"({"cpu_tiles":[[3,2]],"submitted_equals_cpu":false,"submitted_tiles":[[3,1]]})"},
        {{tile(3, 1), tile(4, 0)},
         {tile(3, 1)},
         R"({"cpu_tiles":[[3,1]],"submitted_equals_cpu":false,"submitted_tiles":[[3,1],[4,0]]})"},
    };
    for (const Case& c : cases) EXPECT_EQ(lod_comparison_json(c.submitted, c.cpu), c.expected);
}

TEST(VisibilityOracleJsonTest, CompactTextInKeyOrderWithShortestFloats) {
    CpuVisibilityOracle oracle;
    oracle.vertices = {{1.0f, 0.1f, std::numeric_limits<float>::infinity()},
                       {-2.5f, 1e-7f, std::numeric_limits<float>::quiet_NaN()},
                       {3e20f, 0.0f, 0.75f}};
    oracle.triangles = {{0, 1, 2}};
    oracle.identities = {{4096, 65535}};
    oracle.lod_comparison = R"({"cpu_tiles":[],"submitted_equals_cpu":true,"submitted_tiles":[]})";
    EXPECT_EQ(visibility_oracle_json(oracle),
              R"({"identities":[[4096,65535]],"indices":[[0,1,2]],)"
              R"("lod_comparison":{"cpu_tiles":[],"submitted_equals_cpu":true,"submitted_tiles":[]},)"
              R"("vertices":[[1.0,0.10000000149011612,null],[-2.5,1.0000000116860974e-07,null],)"
              R"([300000006012263202816.0,0.0,0.75]]})");
    EXPECT_EQ(visibility_oracle_json(CpuVisibilityOracle{}),
              R"({"identities":[],"indices":[],"lod_comparison":null,"vertices":[]})");
}

TEST(VisibilityOracleHeightsTest, CurveAndBilinearLookupFollowTheVertexStage) {
    terrain::params::CoreSettings s;
    s.height_curve_strength = 1.0f;
    struct Case {
        const char* mode;
        float strength, power, height, expected;
    };
    const Case cases[] = {
        {"linear", 1.0f, 1.0f, 25.0f, 25.0f},
        {"smoothstep", 1.0f, 1.0f, 25.0f, 15.625f},  // t 0.25 -> 0.15625 on [0, 100]
        {"smoothstep", 0.5f, 1.0f, 25.0f, 20.3125f},
        {"pow", 1.0f, 2.0f, 50.0f, 25.0f},
        {"pow", 1.0f, -3.0f, 50.0f, 99.309f},  // power floored at 0.01
        {"linear", 1.0f, 1.0f, 150.0f, 100.0f},  // clamped into the range
        {"lut", 1.0f, 1.0f, 50.0f, 70.0f},       // index round(0.5 x 2) = 1
    };
    const auto table = std::make_shared<const std::vector<float>>(std::vector<float>{0.0f, 0.7f, 1.0f});
    for (const Case& c : cases) {
        s.height_curve_mode = c.mode;
        s.height_curve_strength = c.strength;
        s.height_curve_power = c.power;
        s.height_curve_lut = table;
        EXPECT_NEAR(surface_heights::apply_height_curve(s, c.height, 0.0f, 100.0f), c.expected, 1e-3f) << c.mode;
    }
    s.height_curve_mode = "linear";
    const float flat = surface_heights::apply_height_curve(s, 7.0f, 3.0f, 3.0f);
    EXPECT_GE(flat, 3.0f);
    EXPECT_LE(flat, 3.0f + 1e-6f);

    const std::vector<float> grid{0, 1, 2, 3, 4, 5, 6, 7, 8};  // 3 x 3, row-major
    EXPECT_EQ(surface_heights::sample_height_bilinear(grid, 3, 3, {0.5f, 0.5f}), 4.0f);
    EXPECT_EQ(surface_heights::sample_height_bilinear(grid, 3, 3, {1.0f, 1.0f}), 8.0f);
    EXPECT_EQ(surface_heights::sample_height_bilinear(grid, 3, 3, {0.25f, 0.0f}), 0.5f);
    EXPECT_EQ(surface_heights::sample_height_bilinear(grid, 3, 3, {-4.0f, 2.0f}), 6.0f);
    const std::vector<float> column{2, 9};  // 1 x 2: every u samples column 0
    EXPECT_EQ(surface_heights::sample_height_bilinear(column, 1, 2, {0.9f, 1.0f}), 9.0f);
    EXPECT_EQ(surface_heights::sample_height_bilinear({}, 0, 0, {0.5f, 0.5f}), 0.0f);
}

TEST(VisibilityOracleBuildTest, OnlyVisibilityShadedClipmapFramesKeepAnOracle) {
    terrain::params::TerrainParams settings;
    settings.camera_mode = "clipmap:2:8:8";
    const std::vector<float> heights(4, 0.0f);
    const OracleHeights grid{heights, 2, 2};
    const std::optional<TerrainGeometryProvider> clipmap_provider = TerrainGeometryProvider{ClipmapGeometry{}};
    const std::optional<TerrainGeometryProvider> fallback_provider = TerrainGeometryProvider{FallbackGeometry{3}};
    struct Case {
        const char* name;
        const char* shading;
        const char* culling;
        const std::optional<TerrainGeometryProvider>* provider;
        bool submitted;
    };
    const std::vector<terrain::clipmap::TileInfo> none;
    const Case cases[] = {
        {"forward shading", "forward", "none", &clipmap_provider, true},
        {"frustum culling waits for the GPU selection", "visibility", "frustum", &clipmap_provider, false},
        {"fallback geometry", "visibility", "none", &fallback_provider, false},
        {"no geometry", "visibility", "none", nullptr, false},
    };
    const std::optional<TerrainGeometryProvider> absent;
    for (const Case& c : cases) {
        settings.shading = c.shading;
        settings.culling = c.culling;
        auto built = build_cpu_visibility_oracle(settings, c.provider ? *c.provider : absent, grid,
                                                 c.submitted ? std::optional(std::span<const terrain::clipmap::TileInfo>(none))
                                                             : std::nullopt);
        ASSERT_TRUE(built.ok()) << c.name;
        EXPECT_FALSE(built->has_value()) << c.name;
    }
}

}  // namespace
}  // namespace qv::terrain::renderer
