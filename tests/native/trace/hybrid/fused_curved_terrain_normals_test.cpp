// Smooth and faceted terrain normals of fused renders on a curved terrain:
// a trough whose cells are flat along z, so each cell's facet is a plane of
// one slope, while the smooth normal blends the normals of the cell's
// corners and differs from the facet by a slope the curvature sets.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "trace/hybrid/fused_render_output.hpp"
#include "trace/hybrid/fused_sky.hpp"
#include "fused_render_test_scenes.hpp"

namespace qv::trace::hybrid {
namespace trough_normals {
namespace {

using fused_scenes::FusedTracerTest;

constexpr std::uint32_t kSamples = 17;
constexpr std::uint32_t kImage = 24;
constexpr float kCameraHeight = 20.0f;
// h = 0.125 (x - 8)^2 at sample x: exact in half and single precision.
constexpr double kCurvature = 0.125;

double sample_height(int i) {
    const double d = i - 8.0;
    return kCurvature * d * d;
}

std::array<double, 3> normal_of_slope(double slope) {
    const double len = std::sqrt(slope * slope + 1.0);
    return {-slope / len, 1.0 / len, 0.0};
}

// The facet of cell [i, i + 1]: one slope over the whole cell.
std::array<double, 3> facet_normal(int cell) { return normal_of_slope(sample_height(cell + 1) - sample_height(cell)); }

// The smooth normal: the normals of the cell's corners (central differences
// of the samples) blended across the cell by the hit's place u in it.
std::array<double, 3> smooth_normal(int cell, double u) {
    const auto corner = [](int i) { return normal_of_slope((sample_height(i + 1) - sample_height(i - 1)) / 2.0); };
    const std::array<double, 3> a = corner(cell), b = corner(cell + 1);
    std::array<double, 3> n{};
    double len = 0.0;
    for (int k = 0; k < 3; ++k) {
        n[k] = a[k] + (b[k] - a[k]) * u;
        len += n[k] * n[k];
    }
    for (double& c : n) c /= std::sqrt(len);
    return n;
}

double normal_distance(const std::array<double, 3>& a, const float* b) {
    double s = 0.0;
    for (int k = 0; k < 3; ++k) s += (a[k] - b[k]) * (a[k] - b[k]);
    return std::sqrt(s);
}

std::shared_ptr<const points::splat::FusedTerrainDesc> trough_terrain() {
    auto t = std::make_shared<points::splat::FusedTerrainDesc>();
    t->width = t->height = kSamples;
    for (std::uint32_t z = 0; z < kSamples; ++z)
        for (std::uint32_t x = 0; x < kSamples; ++x)
            t->heights.push_back(static_cast<float>(sample_height(static_cast<int>(x))));
    t->albedo_color = {0.5f, 0.5f, 0.5f};
    return t;
}

class FusedCurvedTerrainNormals : public FusedTracerTest, public ::testing::WithParamInterface<bool> {};

// Looking down into the trough: every pixel's centre ray meets the surface
// where its height says, and its normal is the smooth or the faceted one.
// Near the cells' corners the two differ by the curvature's slope step
// (0.125 per half cell), at the cells' middles they nearly agree.
TEST_P(FusedCurvedTerrainNormals, FollowTheCellsFacetOrTheBlendOfItsCornerNormals) {
    const bool smooth = GetParam();
    FusedRenderDesc view = fused_scenes::top_down_view(
        fused_scenes::splat_scene({}, points::splat::PagingPolicy::Exact, smooth), trough_terrain(), kImage, kCameraHeight);
    view.aovs = true;
    view.frames = 1;
    auto rendered = tracer().render_fused_sequence(std::span<const FusedRenderDesc>(&view, 1), sky_);
    ASSERT_TRUE(rendered.ok()) << rendered.error().full_text();
    const FusedRenderOutput& out = rendered->front();
    const FusedPlanes& p = out.planes;
    ASSERT_EQ(p.normal.size(), std::size_t{kImage} * kImage * 3);
    ASSERT_EQ(p.sun_cosine.size(), std::size_t{kImage} * kImage);
    fused_scenes::save_rgba_png(std::string("fused_trough_") + (smooth ? "smooth" : "faceted") + ".png", p.rgba,
                                kImage, kImage);

    const std::array<float, 3> sun = render_fused::fused_sun_direction(view.sun_azimuth_deg, view.sun_elevation_deg);
    const double half = std::tan(view.fov_y_deg * 0.5 * 3.14159265358979 / 180.0);
    std::size_t checked = 0, distinct = 0;
    for (std::uint32_t y = 0; y < kImage; ++y)
        for (std::uint32_t x = 0; x < kImage; ++x) {
            const std::size_t i = std::size_t{y} * kImage + x;
            ASSERT_EQ(p.hit_kind[i], 3) << "pixel " << x << ", " << y;
            const float* hit = &p.position[3 * i];
            // On the pixel's centre ray (image right +x, down +z) ...
            const double nx = (x + 0.5) / kImage * 2.0 - 1.0;
            const double ny = (y + 0.5) / kImage * 2.0 - 1.0;
            const double drop = kCameraHeight - hit[1];
            EXPECT_NEAR(hit[0], nx * half * drop, 2e-3) << "pixel " << x << ", " << y;
            EXPECT_NEAR(hit[2], ny * half * drop, 2e-3) << "pixel " << x << ", " << y;
            // ... and on the surface: linear across each cell.
            const double gx = hit[0] + 8.0;
            const int cell = static_cast<int>(std::floor(gx));
            const double u = gx - cell;
            ASSERT_TRUE(cell >= 1 && cell <= 14) << "pixel " << x << " hits x " << hit[0];
            EXPECT_NEAR(hit[1], sample_height(cell) + (sample_height(cell + 1) - sample_height(cell)) * u, 2e-3);
            if (u < 1e-3 || u > 1.0 - 1e-3) continue;  // on a cell border the facet is either cell's
            ++checked;
            const std::array<double, 3> faceted = facet_normal(cell);
            const std::array<double, 3> blended = smooth_normal(cell, u);
            const std::array<double, 3>& expected = smooth ? blended : faceted;
            EXPECT_LT(normal_distance(expected, &p.normal[3 * i]), 1e-3)
                << "pixel " << x << ", " << y << " at u " << u << ": (" << p.normal[3 * i] << ", "
                << p.normal[3 * i + 1] << ", " << p.normal[3 * i + 2] << ")";
            const double cosine = expected[0] * sun[0] + expected[1] * sun[1] + expected[2] * sun[2];
            EXPECT_NEAR(p.sun_cosine[i], cosine, 2e-3) << "pixel " << x << ", " << y;
            const std::array<float, 3> blended_f{float(blended[0]), float(blended[1]), float(blended[2])};
            if (normal_distance(faceted, blended_f.data()) > 0.02) {
                ++distinct;
                const std::array<double, 3>& other = smooth ? faceted : blended;
                EXPECT_GT(normal_distance(other, &p.normal[3 * i]), 0.015) << "pixel " << x << ", " << y;
            }
        }
    EXPECT_GT(checked, std::size_t{kImage} * kImage * 9 / 10);
    // Most pixels lie far enough from their cell's middle for the two to differ.
    EXPECT_GT(distinct, checked / 3);
}

INSTANTIATE_TEST_SUITE_P(SmoothAndFaceted, FusedCurvedTerrainNormals, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Smooth" : "Faceted");
                         });

}  // namespace
}  // namespace trough_normals
}  // namespace qv::trace::hybrid
