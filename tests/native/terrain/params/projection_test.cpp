#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "terrain/params/projection.hpp"

namespace qv::terrain::params {
namespace {

// Looking down at the terrain from above and to the side, the whole unit
// square in view.
TerrainParams projection_params() {
    TerrainParams p;
    p.size_px = {64, 48};
    p.terrain_span = 100.0f;
    p.camera_mode = "mesh:zup";
    p.cam_radius = 250.0f;
    p.cam_phi_deg = 135.0f;
    p.cam_theta_deg = 40.0f;
    p.fov_y_deg = 45.0f;
    p.clip = {0.1f, 5000.0f};
    p.decoded.clamp.height_range = {0.0f, 100.0f};
    return p;
}

ProjectedPoint projected(const TerrainParams& p, TerrainSample s) {
    const auto point = project_point(p, s, projection_matrices(p));
    EXPECT_TRUE(point.has_value());
    return point.value_or(ProjectedPoint{});
}

void expect_same_point(const ProjectedPoint& a, const ProjectedPoint& b, double tolerance = 0.0) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.depth, b.depth, tolerance);
}

TEST(TerrainProjection, TheTargetLandsInTheMiddle) {
    const TerrainParams p = projection_params();
    // The middle of the height range sits at z = 0, on the camera target.
    const ProjectedPoint centre = projected(p, {0.5, 0.5, 50.0, 0.0});
    EXPECT_NEAR(centre.x, 32.0, 1e-4);
    EXPECT_NEAR(centre.y, 24.0, 1e-4);
    EXPECT_GT(centre.depth, 0.0);
    EXPECT_LT(centre.depth, 1.0);
    expect_same_point(projected(p, {0.5, 0.5, 40.0, 10.0}), centre, 1e-9);
}

TEST(TerrainProjection, SamplesBehindTheCameraAreNotProjected) {
    TerrainParams p = projection_params();
    p.cam_theta_deg = 0.0f;  // straight above, 250 units up
    EXPECT_FALSE(project_point(p, {0.5, 0.5, 50.0, 1000.0}, projection_matrices(p)).has_value());
    const auto beside = project_point(p, {5.0, 0.5, 50.0, 0.0}, projection_matrices(p));
    ASSERT_TRUE(beside.has_value());
    EXPECT_TRUE(beside->x > 64.0 || beside->x < 0.0) << "nothing is clamped";
}

TEST(TerrainProjection, HeightCurves) {
    TerrainParams linear = projection_params();
    TerrainParams curved = projection_params();
    curved.height_curve_strength = 1.0f;

    curved.height_curve_mode = "smoothstep";  // 0.25 -> 0.15625
    expect_same_point(projected(curved, {0.3, 0.6, 25.0, 0.0}), projected(linear, {0.3, 0.6, 15.625, 0.0}));

    curved.height_curve_strength = 0.5f;  // halfway back to 0.25
    expect_same_point(projected(curved, {0.3, 0.6, 25.0, 0.0}), projected(linear, {0.3, 0.6, 20.3125, 0.0}));

    curved.height_curve_strength = 1.0f;
    curved.height_curve_mode = "pow";
    curved.height_curve_power = 0.001f;  // acts as 0.01
    const double expected = 100.0 * std::pow(0.25, static_cast<double>(0.01f));
    expect_same_point(projected(curved, {0.3, 0.6, 25.0, 0.0}), projected(linear, {0.3, 0.6, expected, 0.0}), 1e-9);

    // 255 x 0.5 = 127.5 rounds away from zero, to entry 128.
    std::vector<float> table(256, 0.0f);
    table[127] = 0.25f;
    table[128] = 0.75f;
    curved.height_curve_mode = "lut";
    curved.height_curve_lut = std::make_shared<const std::vector<float>>(table);
    expect_same_point(projected(curved, {0.3, 0.6, 50.0, 0.0}), projected(linear, {0.3, 0.6, 75.0, 0.0}));
}

TEST(TerrainProjection, PointsRoundDepthAndRefuseNonFiniteSamples) {
    const TerrainParams p = projection_params();
    EXPECT_TRUE(project_terrain_points(p, {}).value().empty());

    const std::vector<TerrainSample> samples{{0.2, 0.7, 30.0, 1.5}, {0.5, 0.5, 50.0, 1000.0}};
    const auto points = project_terrain_points(p, samples);
    ASSERT_TRUE(points.ok());
    ASSERT_TRUE((*points)[0].has_value());
    const ProjectedPoint exact = projected(p, samples[0]);
    EXPECT_EQ((*points)[0]->x, exact.x);
    EXPECT_EQ((*points)[0]->depth, static_cast<float>(exact.depth));

    const std::vector<TerrainSample> with_nan{{0.2, 0.7, 30.0, 1.5}, {0.5, 0.5, 50.0, std::nan("")}};
    EXPECT_EQ(project_terrain_points(p, with_nan).error().message(),
              "terrain projection requires finite UV/height/offset");
}

// A plane rising along u: every rasterised pixel must lie on it.
std::vector<float> sloped_grid(std::size_t rows, std::size_t columns) {
    std::vector<float> heights(rows * columns);
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t k = 0; k < columns; ++k)
            heights[r * columns + k] = 20.0f + 60.0f * static_cast<float>(k) / static_cast<float>(columns - 1);
    return heights;
}

TEST(TerrainProjection, DepthRasterUnprojectsBackOntoTheSurface) {
    const TerrainParams p = projection_params();
    const std::vector<float> heights = sloped_grid(17, 21);
    const auto depth = project_terrain_depth(p, FloatGridView::contiguous(heights, 17, 21), 64, 48, std::nullopt);
    ASSERT_TRUE(depth.ok()) << depth.error().message();
    const auto uv = unproject_terrain_depth(p, FloatGridView::contiguous(depth->values, 48, 64));
    ASSERT_TRUE(uv.ok());

    std::size_t covered = 0;
    for (std::size_t i = 0; i < 48; ++i) {
        for (std::size_t j = 0; j < 64; ++j) {
            const float d = depth->values[i * 64 + j];
            const float u = uv->uv[(i * 64 + j) * 2];
            const float v = uv->uv[(i * 64 + j) * 2 + 1];
            if (d == 1.0f) {
                EXPECT_TRUE(std::isnan(u) && std::isnan(v));
                continue;
            }
            ++covered;
            ASSERT_TRUE(u >= -1e-3f && u <= 1.001f && v >= -1e-3f && v <= 1.001f) << u << ", " << v;
            // The surface point found there projects back to the pixel's centre.
            const ProjectedPoint back = projected(p, {u, v, 20.0 + 60.0 * u, 0.0});
            EXPECT_NEAR(back.x, j + 0.5, 0.05);
            EXPECT_NEAR(back.y, i + 0.5, 0.05);
        }
    }
    EXPECT_GT(covered, 500u);
}

TEST(TerrainProjection, DepthRasterScalesToTheRequestedSize) {
    const TerrainParams p = projection_params();
    const std::vector<float> heights = sloped_grid(9, 9);
    const auto full = project_terrain_depth(p, FloatGridView::contiguous(heights, 9, 9), 64, 48, std::nullopt).value();
    const auto half = project_terrain_depth(p, FloatGridView::contiguous(heights, 9, 9), 32, 24, std::nullopt).value();
    EXPECT_EQ(half.values.size(), 32u * 24u);
    // The centre of the terrain is covered at both sizes.
    EXPECT_LT(full.values[24 * 64 + 32], 1.0f);
    EXPECT_LT(half.values[12 * 32 + 16], 1.0f);
}

TEST(TerrainProjection, DepthRasterLeavesOutNoDataAndDegenerateTriangles) {
    TerrainParams p = projection_params();
    const std::vector<float> heights = sloped_grid(5, 5);  // 20 to 80
    const auto grid = FloatGridView::contiguous(heights, 5, 5);
    const auto all_background = [](const DepthImage& image) {
        for (const float d : image.values)
            if (d != 1.0f) return false;
        return true;
    };
    EXPECT_TRUE(all_background(project_terrain_depth(p, grid, 64, 48, 90.0f).value()));
    EXPECT_FALSE(all_background(project_terrain_depth(p, grid, 64, 48, 50.0f).value()))
        << "triangles with a vertex at or above the threshold are drawn whole";
    EXPECT_FALSE(all_background(project_terrain_depth(p, grid, 64, 48, std::nanf("")).value()));

    // Every vertex at one point: zero-area triangles draw nothing.
    p.terrain_span = 1e-30f;
    const std::vector<float> flat(25, 50.0f);
    EXPECT_TRUE(
        all_background(project_terrain_depth(p, FloatGridView::contiguous(flat, 5, 5), 64, 48, std::nullopt).value()));
}

TEST(TerrainProjection, DepthRasterRefusals) {
    const TerrainParams p = projection_params();
    const std::string message = "depth projection requires a finite 2D terrain and positive viewport";
    const std::vector<float> row(5, 10.0f);
    EXPECT_EQ(project_terrain_depth(p, FloatGridView::contiguous(row, 1, 5), 64, 48, std::nullopt).error().message(),
              message);
    std::vector<float> grid(4, 10.0f);
    EXPECT_EQ(project_terrain_depth(p, FloatGridView::contiguous(grid, 2, 2), 0, 10, std::nullopt).error().message(),
              message);
    EXPECT_EQ(project_terrain_depth(p, FloatGridView::contiguous(grid, 2, 2), 1ull << 33, 1ull << 33, std::nullopt)
                  .error()
                  .message(),
              "depth viewport overflow");
    const auto beyond_budget =
        project_terrain_depth(p, FloatGridView::contiguous(grid, 2, 2), 20000, 20000, std::nullopt);
    ASSERT_FALSE(beyond_budget.ok());
    EXPECT_EQ(beyond_budget.error().kind(), ErrorKind::Budget) << "1.6 GB of depth is refused before it is made";
    grid[3] = std::numeric_limits<float>::infinity();
    EXPECT_EQ(project_terrain_depth(p, FloatGridView::contiguous(grid, 2, 2), 64, 48, std::nullopt).error().message(),
              message);
}

TEST(TerrainProjection, StridedGridsAreReadInPlace) {
    const TerrainParams p = projection_params();
    // The transpose of a 5 x 3 row-major block, read as a 3 x 5 grid.
    const std::vector<float> heights = sloped_grid(3, 5);
    std::vector<float> transposed(15);
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t k = 0; k < 5; ++k) transposed[k * 3 + r] = heights[r * 5 + k];
    const FloatGridView view{reinterpret_cast<const std::byte*>(transposed.data()), 3, 5, sizeof(float),
                             3 * sizeof(float)};
    const auto strided = project_terrain_depth(p, view, 64, 48, std::nullopt).value();
    const auto plain = project_terrain_depth(p, FloatGridView::contiguous(heights, 3, 5), 64, 48, std::nullopt).value();
    EXPECT_EQ(strided.values, plain.values);
}

TEST(TerrainProjection, UnprojectionRefusalsAndBackground) {
    const TerrainParams p = projection_params();
    const std::vector<float> background(12, 1.0f);
    const auto uv = unproject_terrain_depth(p, FloatGridView::contiguous(background, 3, 4)).value();
    EXPECT_EQ(uv.uv.size(), 24u);
    for (const float v : uv.uv) EXPECT_TRUE(std::isnan(v));

    const std::string message = "unprojection requires finite normalized device depth";
    EXPECT_EQ(unproject_terrain_depth(p, FloatGridView::contiguous({}, 0, 4)).error().message(), message);
    for (const float bad : {1.0000001f, -0.001f, std::nanf(""), std::numeric_limits<float>::infinity()}) {
        std::vector<float> depth(4, 0.5f);
        depth[2] = bad;
        EXPECT_EQ(unproject_terrain_depth(p, FloatGridView::contiguous(depth, 2, 2)).error().message(), message);
    }
    const std::vector<float> negative_zero(4, -0.0f);
    EXPECT_TRUE(unproject_terrain_depth(p, FloatGridView::contiguous(negative_zero, 2, 2)).ok());
}

TEST(TerrainProjection, InverseOfACameraMatrix) {
    const ProjectionMatrices m = projection_matrices(projection_params());
    const DMat4 vp = multiply(m.proj, m.view);
    const auto inverse = invert(vp);
    ASSERT_TRUE(inverse.has_value());
    const DMat4 identity = multiply(*inverse, vp);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) EXPECT_NEAR(identity[c * 4 + r], r == c ? 1.0 : 0.0, 1e-9);
    EXPECT_FALSE(invert(DMat4{}).has_value());
}

}  // namespace
}  // namespace qv::terrain::params
