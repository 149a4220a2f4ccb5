#include "terrain/probes/irradiance_bake.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "support/log_capture.hpp"
#include "terrain/probes/bake_progress.hpp"

namespace {

using namespace qv::terrain::probes;
using qv::terrain::params::ProbeSettingsNative;

TEST(IrradianceBake, RayCountZeroGivesOneDirectionHalfwayUp) {
    const std::vector<qv::foundation::math::Vec3> dirs = hemisphere_directions(0);
    ASSERT_EQ(dirs.size(), 1u);
    EXPECT_NEAR(dirs[0][0], 0.8660254f, 1e-6f);
    EXPECT_NEAR(dirs[0][1], 0.0f, 1e-7f);
    EXPECT_FLOAT_EQ(dirs[0][2], 0.5f);
    for (const qv::foundation::math::Vec3& d : hemisphere_directions(64)) EXPECT_GT(d[2], 0.0f);
}

TEST(IrradianceBake, OpenSkyProjectsTheSkyConvolvedWithTheCosineLobe) {
    ProbeSettingsNative settings;
    settings.ray_count = 1;
    settings.sky_color = {1.0f, 0.5f, 0.25f};
    settings.sky_intensity = 2.0f;
    const ProbePlacement placement =
        resolve_placement_from_grid({2, 1}, std::nullopt, std::nullopt, {}, 5.0f, 1.0f, 1.0f);
    const std::vector<ShCoefficients> sh = bake_irradiance(placement, settings, {}, 1.0f, 1.0f);
    ASSERT_EQ(sh.size(), 2u);
    // One direction (0.866, 0, 0.5) holding the whole hemisphere's 2 pi:
    // band factor x Y_k x 2 pi x 2 x colour.
    const float weight = 6.2831855f * 2.0f;
    constexpr float pi = 3.14159265f;
    EXPECT_NEAR(sh[0][0], pi * 0.282095f * weight * 1.0f, 1e-4f);
    EXPECT_NEAR(sh[0][2], pi * 0.282095f * weight * 0.25f, 1e-4f);
    EXPECT_NEAR(sh[0][3 * 3 + 0], 2.0f * pi / 3.0f * 0.488603f * 0.8660254f * weight, 1e-4f);  // Y11 = x
    EXPECT_NEAR(sh[0][1 * 3 + 0], 0.0f, 1e-6f);                                                // Y1-1 = y
    EXPECT_NEAR(sh[0][7 * 3 + 0], pi / 4.0f * 1.092548f * 0.8660254f * 0.5f * weight, 1e-4f);  // Y21 = xz
    EXPECT_EQ(sh[0], sh[1]);  // without heights every probe sees the same sky
}

// What a probe's coefficients give at a normal, as the terrain shader
// evaluates them (red channel).
double evaluated(const ShCoefficients& sh, const qv::foundation::math::Vec3& n) {
    const std::array<float, 9> basis = sh_basis(n);
    double sum = 0.0;
    for (std::size_t k = 0; k < 9; ++k) sum += double{sh[k * 3]} * double{basis[k]};
    return sum;
}

// The cosine-weighted integral over the upper hemisphere of the sky of
// radiance 1 that a point sees, in float64 on a fine (elevation, azimuth)
// grid; `open` says whether the direction of that elevation and azimuth
// reaches the sky.
template <typename Open>
double cosine_integral(const std::array<double, 3>& n, Open open) {
    constexpr int kElevations = 720, kAzimuths = 1440;
    constexpr double pi = 3.14159265358979323846;
    double sum = 0.0;
    for (int i = 0; i < kElevations; ++i) {
        const double e = (i + 0.5) / kElevations * pi / 2.0;
        for (int j = 0; j < kAzimuths; ++j) {
            const double a = (j + 0.5) / kAzimuths * 2.0 * pi;
            const std::array<double, 3> d{std::cos(e) * std::cos(a), std::cos(e) * std::sin(a), std::sin(e)};
            const double c = n[0] * d[0] + n[1] * d[1] + n[2] * d[2];
            if (c > 0.0 && open(e, a)) sum += c * std::cos(e);
        }
    }
    return sum * (pi / 2.0 / kElevations) * (2.0 * pi / kAzimuths);
}

// The same sky as the nine coefficients hold it: its float64 projection on
// the basis, convolved with the cosine lobe (pi, 2 pi / 3, pi / 4 per band)
// and evaluated at n. What a bake converges to as its rays multiply.
template <typename Open>
double projected_integral(const std::array<double, 3>& n, Open open) {
    constexpr int kElevations = 360, kAzimuths = 720;
    constexpr double pi = 3.14159265358979323846;
    const double lobe[9] = {pi, 2 * pi / 3, 2 * pi / 3, 2 * pi / 3, pi / 4, pi / 4, pi / 4, pi / 4, pi / 4};
    std::array<double, 9> projection{};
    for (int i = 0; i < kElevations; ++i) {
        const double e = (i + 0.5) / kElevations * pi / 2.0;
        for (int j = 0; j < kAzimuths; ++j) {
            const double a = (j + 0.5) / kAzimuths * 2.0 * pi;
            if (!open(e, a)) continue;
            const std::array<float, 9> basis = sh_basis({static_cast<float>(std::cos(e) * std::cos(a)),
                                                         static_cast<float>(std::cos(e) * std::sin(a)),
                                                         static_cast<float>(std::sin(e))});
            for (int k = 0; k < 9; ++k) projection[k] += basis[k] * std::cos(e);
        }
    }
    const std::array<float, 9> at = sh_basis({static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2])});
    double sum = 0.0;
    for (int k = 0; k < 9; ++k) sum += lobe[k] * projection[k] * (pi / 2.0 / kElevations) * (2.0 * pi / kAzimuths) * at[k];
    return sum;
}

TEST(IrradianceBake, ProbesHoldTheCosineWeightedIntegralOfTheSkyTheySee) {
    // 65 x 65 heights over a span of 1 (a texel is 1/64): a square pit of
    // half-width 0.25 and depth 0.25 in flat ground, probes on a 9 x 9 grid
    // 0.05 above the ground, sky of radiance 1, the centre probe on the pit
    // floor.
    constexpr std::uint32_t side = 65;
    constexpr double half_width = 0.25, depth = 0.25, offset = 0.05;
    std::vector<float> pit(side * side, 0.0f);
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x) {
            const double px = -0.5 + x / 64.0, py = -0.5 + y / 64.0;
            if (std::max(std::abs(px), std::abs(py)) >= half_width) pit[y * side + x] = static_cast<float>(depth);
        }
    ProbeSettingsNative settings;
    settings.ray_count = 64;
    settings.sky_color = {1.0f, 1.0f, 1.0f};
    settings.sky_intensity = 1.0f;
    const std::vector<float> flat(side * side, 0.0f);
    const auto bake = [&](const std::vector<float>& heights) {
        const HeightGrid grid{heights, side, side};
        return bake_irradiance(
            resolve_placement_from_grid({9, 9}, std::nullopt, std::nullopt, grid, static_cast<float>(offset), 1.0f, 1.0f),
            settings, grid, 1.0f, 1.0f);
    };
    const std::vector<ShCoefficients> open = bake(flat);
    const std::vector<ShCoefficients> floor = bake(pit);
    ASSERT_EQ(floor.size(), 81u);
    const std::array<double, 3> up{0.0, 0.0, 1.0};
    const std::array<double, 3> tilted{0.5, 0.0, 0.8660254037844386};  // 30 degrees off the zenith
    const double open_up = cosine_integral(up, [](double, double) { return true; });
    const double open_tilted = cosine_integral(tilted, [](double, double) { return true; });
    EXPECT_NEAR(open_up, 3.14159265, 1e-3);  // the reference itself: pi under an open sky
    // Open ground: every probe carries pi L (within a few percent).
    for (const ShCoefficients& sh : open) {
        EXPECT_NEAR(evaluated(sh, {0.0f, 0.0f, 1.0f}) / open_up, 1.0, 0.03);
        EXPECT_NEAR(evaluated(sh, {0.5f, 0.0f, 0.8660254f}) / open_tilted, 1.0, 0.03);
    }
    // The pit floor: the sky shows above the rim, which a ray from the
    // probe clears when offset + r tan(elevation) >= depth, r the distance
    // to the rim along its azimuth.
    const auto over_the_rim = [&](double e, double a) {
        const double r = half_width / std::max(std::abs(std::cos(a)), std::abs(std::sin(a)));
        return offset + r * std::tan(e) >= depth;
    };
    const double fraction = cosine_integral(up, over_the_rim) / open_up;
    const double baked = evaluated(floor[40], {0.0f, 0.0f, 1.0f}) / evaluated(open[40], {0.0f, 0.0f, 1.0f});
    EXPECT_GT(fraction, 0.3);
    EXPECT_LT(fraction, 0.7);
    EXPECT_NEAR(baked, fraction, 0.04) << "integral " << fraction;
}

TEST(IrradianceBake, AProbeOnASlopeHoldsTheSkyItSeesWhicheverWayTheGroundRises) {
    // 65 x 65 heights over a span of 1: a plane rising at 45 degrees
    // towards +x, -x, +y or -y, one probe 0.05 above its centre, sky of
    // radiance 1. Uphill the ground hides the sky below the slope until the
    // field ends; downhill the whole hemisphere is open. Evaluated at a
    // normal tilted 30 degrees uphill and one tilted downhill, the probe
    // gives what the float64 projection of that sky gives, in each of the
    // four directions: a bake that mirrored an axis would swap the two.
    constexpr std::uint32_t side = 65;
    constexpr double gradient = 1.0, offset = 0.05;
    struct Case {
        const char* name;
        double dx, dy;  // the uphill direction
    };
    ProbeSettingsNative settings;
    settings.ray_count = 256;
    settings.sky_color = {1.0f, 1.0f, 1.0f};
    settings.sky_intensity = 1.0f;
    for (const Case& c : {Case{"rising +x", 1, 0}, Case{"rising -x", -1, 0}, Case{"rising +y", 0, 1},
                          Case{"rising -y", 0, -1}}) {
        SCOPED_TRACE(c.name);
        std::vector<float> plane(side * side);
        for (std::uint32_t y = 0; y < side; ++y)
            for (std::uint32_t x = 0; x < side; ++x)
                plane[y * side + x] = static_cast<float>(gradient * (c.dx * (-0.5 + x / 64.0) + c.dy * (-0.5 + y / 64.0)));
        const HeightGrid grid{plane, side, side};
        const std::vector<ShCoefficients> sh = bake_irradiance(
            resolve_placement_from_grid({1, 1}, std::nullopt, std::nullopt, grid, static_cast<float>(offset), 1.0f, 1.0f),
            settings, grid, 1.0f, 1.0f);
        ASSERT_EQ(sh.size(), 1u);
        // A ray at elevation e and azimuth a clears the plane at the field's
        // edge, a horizontal distance r away, when offset + r tan e is above
        // the ground's rise r gradient cos(a - uphill) there.
        const auto open = [&](double e, double a) {
            const double r = 0.5 / std::max(std::abs(std::cos(a)), std::abs(std::sin(a)));
            const double rise = gradient * (c.dx * std::cos(a) + c.dy * std::sin(a));
            return offset + r * (std::tan(e) - rise) >= 0.0;
        };
        const std::array<double, 3> uphill{0.5 * c.dx, 0.5 * c.dy, 0.8660254037844386};
        const std::array<double, 3> downhill{-0.5 * c.dx, -0.5 * c.dy, 0.8660254037844386};
        const auto as_f32 = [](const std::array<double, 3>& n) {
            return qv::foundation::math::Vec3{static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2])};
        };
        const double want_up = projected_integral(uphill, open), want_down = projected_integral(downhill, open);
        const double got_up = evaluated(sh[0], as_f32(uphill)), got_down = evaluated(sh[0], as_f32(downhill));
        EXPECT_LT(want_up, 0.8 * want_down);  // the slope hides a good share of the sky uphill
        EXPECT_NEAR(got_up / want_up, 1.0, 0.03);
        EXPECT_NEAR(got_down / want_down, 1.0, 0.03);
    }
}

TEST(IrradianceBake, AWallBlocksTheDirectionsBehindIt) {
    // 3 x 3 heights on a span of 1: a tall ridge along x = +0.5.
    const std::vector<float> heights{0, 0, 100, 0, 0, 100, 0, 0, 100};
    const HeightGrid grid{heights, 3, 3};
    EXPECT_TRUE(direction_blocked(grid, {0.0f, 0.0f, 1.0f}, {0.8660254f, 0.0f, 0.5f}, 1.0f, 1.0f));
    EXPECT_FALSE(direction_blocked(grid, {0.0f, 0.0f, 1.0f}, {-0.8660254f, 0.0f, 0.5f}, 1.0f, 1.0f));
    // All-NaN samples block nothing.
    const std::vector<float> nan_heights(9, std::nanf(""));
    EXPECT_FALSE(direction_blocked({nan_heights, 3, 3}, {0.0f, 0.0f, 1.0f}, {0.866f, 0.0f, 0.5f}, 1.0f, 1.0f));
}

TEST(IrradianceBake, GpuRecordIsChannelMajorAndZeroFilled) {
    ShCoefficients sh{};
    for (std::size_t i = 0; i < sh.size(); ++i) sh[i] = static_cast<float>(i + 1);
    const GpuProbeData record = to_gpu_probe(sh);
    EXPECT_EQ(record.values[0], 1.0f);   // c0.r
    EXPECT_EQ(record.values[1], 4.0f);   // c1.r
    EXPECT_EQ(record.values[8], 25.0f);  // c8.r
    EXPECT_EQ(record.values[9], 0.0f);
    EXPECT_EQ(record.values[12], 2.0f);  // c0.g
    EXPECT_EQ(record.values[24 + 8], 27.0f);  // c8.b
}

TEST(IrradianceBake, KeyIgnoresEnabledButFollowsEveryBakeInput) {
    ProbeSettingsNative base;
    const auto key = [](const ProbeSettingsNative& s, float span = 1.0f, float scale = 1.0f, std::uint64_t id = 7) {
        return irradiance_bake_key(s, 4, 4, span, scale, id);
    };
    ProbeSettingsNative enabled = base;
    enabled.enabled = true;
    EXPECT_EQ(key(base), key(enabled));
    ProbeSettingsNative colour = base;
    colour.sky_color[1] = 0.7f;
    EXPECT_NE(key(base), key(colour));
    EXPECT_NE(key(base), key(base, 2.0f));
    EXPECT_NE(key(base), key(base, 1.0f, 3.0f));
    EXPECT_NE(key(base), key(base, 1.0f, 1.0f, 8));
    ProbeSettingsNative origin = base;
    origin.origin = qv::terrain::params::F32Pair{0.0f, 0.0f};
    EXPECT_NE(key(base), key(origin));
}

TEST(IrradianceBake, UniformsOfActiveAndInactiveGrids) {
    EXPECT_EQ(inactive_probe_uniforms()[3], 0.0f);
    ProbeGridDesc grid{.origin = {-0.5f, -0.5f}, .spacing = {0.25f, 0.5f}, .dims = {5, 3}, .height_offset = 5.0f};
    const ProbeGridUniforms u = active_probe_uniforms(grid, std::nullopt, 15);
    EXPECT_EQ(u, (ProbeGridUniforms{-0.5f, -0.5f, 5.0f, 1.0f, 0.25f, 0.5f, 5.0f, 3.0f, 0.5f, 1.0f, 1.0f, 15.0f}));
    EXPECT_EQ(active_probe_uniforms(grid, 0.0f, 15)[8], 1e-6f);
}

TEST(IrradianceBake, LargeBakesLogTheirProgress) {
    qv::testing::LogCapture capture;
    ProbeSettingsNative settings;
    settings.ray_count = 1u << 14;
    const ProbePlacement placement =
        resolve_placement_from_grid({4, 4}, std::nullopt, std::nullopt, {}, 5.0f, 1.0f, 1.0f);
    (void)bake_irradiance(placement, settings, {}, 1.0f, 1.0f);
    std::vector<std::string> messages;
    for (const auto& r : capture.records())
        if (r.target == kProbeLogTarget) messages.push_back(r.message);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), "irradiance probe bake: 16 probes, 262144 samples");
    EXPECT_EQ(messages.back(), "irradiance probe bake: 16/16 probes (100%)");
    EXPECT_LE(messages.size(), 11u);

    qv::testing::LogCapture quiet;
    settings.ray_count = 4;
    (void)bake_irradiance(placement, settings, {}, 1.0f, 1.0f);
    EXPECT_TRUE(quiet.records().empty());
}

}  // namespace
