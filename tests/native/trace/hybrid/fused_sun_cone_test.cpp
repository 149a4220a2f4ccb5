// The sun's disc in fused renders: shadow rays leave toward directions
// spread over the sun's cone, so the edge of a shadow on flat ground is a
// penumbra as wide as the cone seen from the ground allows, and a sun of
// no angular size casts a hard edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "trace/hybrid/fused_render_output.hpp"
#include "trace/hybrid/fused_sky.hpp"
#include "fused_render_test_scenes.hpp"

namespace qv::trace::hybrid {
namespace sun_cone {
namespace {

using fused_scenes::FusedTracerTest;

constexpr double kPi = 3.14159265358979323846;
constexpr std::uint32_t kImage = 32;
constexpr float kCameraHeight = 8.0f;
// A plateau of this height rises over the cell from x = 2 to its edge at
// x = 3 and runs to the far border; the ground below it is flat at 0.
constexpr double kWallHeight = 2.9;
constexpr double kEdgeX = 3.0;

// 17 x 17 samples, spacing 1, centred: sample i lies at x = i - 8.
std::shared_ptr<const points::splat::FusedTerrainDesc> plateau_terrain() {
    auto t = std::make_shared<points::splat::FusedTerrainDesc>();
    t->width = t->height = 17;
    for (std::uint32_t z = 0; z < 17; ++z)
        for (std::uint32_t x = 0; x < 17; ++x)
            t->heights.push_back(x >= 11 ? static_cast<float>(kWallHeight) : 0.0f);
    t->albedo_color = {0.5f, 0.5f, 0.5f};
    return t;
}

// Where a ray of pixel column `column` (jittered by `jitter` pixels) of
// the top-down view meets the flat ground.
double ground_x(double column, double jitter, float fov_y_deg) {
    const double half = std::tan(fov_y_deg * 0.5 * kPi / 180.0) * kCameraHeight;
    return ((column + 0.5 + jitter) / kImage * 2.0 - 1.0) * half;
}

// Whether the plateau's edge stands between a ground point at `x` and the
// direction `d`: the ray reaches the edge's line below the plateau's top.
bool blocked(double x, const std::array<double, 3>& d) {
    return d[0] > 0.0 && (kEdgeX - x) * d[1] < kWallHeight * d[0];
}

// The sun light a ground point at `x` receives, as a share of the light of
// the open ground under the cone's centre `wi`: the mean over the cone of
// radius `radius_deg` (uniform in solid angle) of the unblocked cosine.
double cone_share(double x, const std::array<double, 3>& wi, double radius_deg) {
    if (radius_deg <= 0.0) return blocked(x, wi) ? 0.0 : 1.0;
    const double cos_max = std::cos(radius_deg * kPi / 180.0);
    // Any frame around wi: the cone is symmetric about it.
    const std::array<double, 3> tx{0.0, 0.0, 1.0};
    const std::array<double, 3> ty{wi[1] * tx[2] - wi[2] * tx[1], wi[2] * tx[0] - wi[0] * tx[2],
                                   wi[0] * tx[1] - wi[1] * tx[0]};
    constexpr int kSteps = 96;
    double sum = 0.0;
    for (int i = 0; i < kSteps; ++i)
        for (int j = 0; j < kSteps; ++j) {
            const double cos_theta = 1.0 - (i + 0.5) / kSteps * (1.0 - cos_max);
            const double sin_theta = std::sqrt(std::max(0.0, 1.0 - cos_theta * cos_theta));
            const double phi = 2.0 * kPi * (j + 0.5) / kSteps;
            std::array<double, 3> d{};
            for (int a = 0; a < 3; ++a)
                d[a] = tx[a] * std::cos(phi) * sin_theta + ty[a] * std::sin(phi) * sin_theta + wi[a] * cos_theta;
            if (!blocked(x, d)) sum += std::max(d[1], 0.0);
        }
    return sum / (kSteps * kSteps) / wi[1];
}

// A pixel's expected share: its camera rays spread over the pixel with a
// tent of half-width half a pixel; the first frame has no earlier light
// sample and shades toward the cone's centre, later frames toward the
// samples of the cone the frames before drew.
double expected_share(std::uint32_t column, const std::array<double, 3>& wi, double radius_deg,
                      std::uint32_t frames, float fov_y_deg) {
    constexpr int kJitters = 24;
    double first = 0.0, later = 0.0, weights = 0.0;
    for (int k = 0; k < kJitters; ++k) {
        const double jitter = ((k + 0.5) / kJitters - 0.5);  // in [-0.5, 0.5]
        const double w = 0.5 - std::abs(jitter);
        const double x = ground_x(column, jitter, fov_y_deg);
        first += w * (blocked(x, wi) ? 0.0 : 1.0);
        later += w * cone_share(x, wi, radius_deg);
        weights += w;
    }
    return (first + (frames - 1) * later) / (frames * weights);
}

float luminance(const std::vector<float>& radiance, std::size_t pixel) {
    return 0.2126f * radiance[3 * pixel] + 0.7152f * radiance[3 * pixel + 1] + 0.0722f * radiance[3 * pixel + 2];
}

struct SunConeCase {
    const char* name;
    float radius_deg;
};

class FusedSunCone : public FusedTracerTest, public ::testing::WithParamInterface<SunConeCase> {};

// The sun stands 45 degrees up toward +x, so the plateau's edge shades the
// ground from x = 3 - 2.9 = 0.1 on toward the plateau. Under a sun of
// radius r the ground between 3 - 2.9 / tan(45 - r) and 3 - 2.9 / tan(45 +
// r) sees part of the disc: 1.02 wide (about six 0.18-wide pixel columns)
// for 5 degrees, 0.51 for 2.5, none for a point sun. Beyond the penumbra
// the ground is fully lit or black; in it, each column's light (over its
// rows and three seeds) follows the share of the disc the edge leaves open.
TEST_P(FusedSunCone, PenumbraOfAStraightEdgeFollowsTheSunsDisc) {
    const SunConeCase& c = GetParam();
    constexpr std::uint32_t kFrames = 12;
    constexpr std::uint32_t kSeeds[] = {1, 2, 3};
    FusedRenderDesc view = fused_scenes::top_down_view(
        fused_scenes::splat_scene({}, points::splat::PagingPolicy::Exact, true, c.radius_deg), plateau_terrain(), kImage,
        kCameraHeight);
    view.sky_intensity = 0.0f;  // the sun alone lights the ground
    view.sky_turbidity = 1.0f;
    view.frames = kFrames;
    view.spp = 2;
    const std::array<float, 3> sun = render_fused::fused_sun_direction(view.sun_azimuth_deg, view.sun_elevation_deg);
    const std::array<double, 3> wi{sun[0], sun[1], sun[2]};
    // Open ground: albedo 0.5 x intensity 3 x the sun's cosine.
    const double open = 0.5 * 3.0 * wi[1];

    // Per column: the sum, lowest and highest share of open light.
    std::vector<double> sums(kImage, 0.0), lowest(kImage, 1e30), highest(kImage, -1e30);
    for (const std::uint32_t seed : kSeeds) {
        view.seed = seed;
        auto rendered = tracer().render_fused_sequence(std::span<const FusedRenderDesc>(&view, 1), sky_);
        ASSERT_TRUE(rendered.ok()) << rendered.error().full_text();
        const FusedRenderOutput& out = rendered->front();
        ASSERT_EQ(out.planes.radiance.size(), std::size_t{kImage} * kImage * 3);
        fused_scenes::save_rgba_png(std::string("fused_sun_cone_") + c.name + "_seed_" + std::to_string(seed) + ".png",
                                    out.planes.rgba, kImage, kImage);
        for (std::uint32_t row = 0; row < kImage; ++row)
            for (std::uint32_t column = 0; column < kImage; ++column) {
                const double share = luminance(out.planes.radiance, std::size_t{row} * kImage + column) / open;
                sums[column] += share;
                lowest[column] = std::min(lowest[column], share);
                highest[column] = std::max(highest[column], share);
            }
    }

    const double radius = c.radius_deg;
    // The ground sees the plateau's edge at atan(2.9 / (3 - x)): open to
    // the whole disc where that stays below 45 - r, shut where it passes 45 + r.
    const double open_below = kEdgeX - kWallHeight / std::tan((45.0 - radius) * kPi / 180.0);
    const double shut_above = kEdgeX - kWallHeight / std::tan((45.0 + radius) * kPi / 180.0);
    const double pixel = ground_x(1.0, 0.0, view.fov_y_deg) - ground_x(0.0, 0.0, view.fov_y_deg);
    std::uint32_t penumbra_columns = 0;
    double penumbra_light = 0.0, expected_penumbra_light = 0.0;
    // Columns up to x = 1.8 on the ground (the plateau's slope starts at 2).
    for (std::uint32_t column = 0; ground_x(column, 0.5, view.fov_y_deg) < 1.8; ++column) {
        const double mean = sums[column] / (kImage * std::size(kSeeds));
        const double expected = expected_share(column, wi, radius, kFrames, view.fov_y_deg);
        const double near_x = ground_x(column, -0.5, view.fov_y_deg);
        const double far_x = ground_x(column, 0.5, view.fov_y_deg);
        SCOPED_TRACE("column " + std::to_string(column) + " over x " + std::to_string(near_x) + " .. " +
                     std::to_string(far_x) + ": mean " + std::to_string(mean) + ", expected " +
                     std::to_string(expected));
        if (near_x > shut_above) {
            // The whole disc behind the plateau in every frame: black.
            EXPECT_EQ(highest[column], 0.0);
        } else if (far_x < open_below) {
            // Lit by the whole disc. A point sun lights every pixel alike; a
            // disc's samples tilt the cosine by up to r, which the frames average.
            EXPECT_NEAR(mean, expected, radius > 0.0 ? 0.02 : 1e-4);
            EXPECT_NEAR(lowest[column], expected, radius > 0.0 ? 0.1 : 1e-4);
            EXPECT_NEAR(highest[column], expected, radius > 0.0 ? 0.1 : 1e-4);
        } else {
            // Partly lit: some pixels see more of the disc than others. The
            // light reuse between pixels and frames keeps a column's mean
            // from settling tighter than about 0.1 in so few frames.
            ++penumbra_columns;
            penumbra_light += mean;
            expected_penumbra_light += expected;
            if (radius == 0.0) {
                // A point sun: the one column the edge crosses, lit by the
                // share of its camera rays that meet the ground before the edge.
                EXPECT_NEAR(mean, expected, 0.05);
                continue;
            }
            EXPECT_NEAR(mean, expected, 0.15);
            if (expected > 0.05 && expected < 0.95) {
                EXPECT_GT(mean, 0.02);
                EXPECT_LT(mean, 0.98);
                EXPECT_LT(lowest[column], 0.5 * expected);
                EXPECT_GT(highest[column], 0.5 * (1.0 + expected));
            }
        }
    }
    // The penumbra covers the columns its width on the ground spans, and
    // holds the light the open part of the disc lets through.
    if (radius == 0.0) {
        EXPECT_EQ(penumbra_columns, 1u);
    }
    EXPECT_GE(penumbra_columns, std::floor((open_below - shut_above) / pixel));
    EXPECT_NEAR(penumbra_light, expected_penumbra_light, 0.1 * penumbra_columns);
}

INSTANTIATE_TEST_SUITE_P(Radii, FusedSunCone,
                         ::testing::Values(SunConeCase{"point_sun", 0.0f}, SunConeCase{"disc_2_5_deg", 2.5f},
                                           SunConeCase{"disc_5_deg", 5.0f}),
                         [](const ::testing::TestParamInfo<SunConeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sun_cone
}  // namespace qv::trace::hybrid
