// The ground's baked light maps against oracles that do not use the bake's
// 384 directions: a fine quadrature of the sky term where no direction meets
// a sphere, and the analytic sun-shadow ellipses of the spheres.
#include "trace/adjudication/plane_bake.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace qv::trace::adjudication::plane_bake {
namespace {

using reference_scene::adjudication_scene;

constexpr double kTexel = 32.0 / 512.0;

// One bake of the fixed scene for the whole binary: it traces about 2e8 rays.
const PlaneBake& scene_bake() {
    static const PlaneBake bake = bake_plane_indirect(adjudication_scene(), 6);
    return bake;
}

std::array<double, 3> centre(std::uint32_t i, std::uint32_t j) {
    return {-16.0 + (i + 0.5) * kTexel, 0.0, -16.0 + (j + 0.5) * kTexel};
}

// 2 cos θ times the Fresnel-weighted diffuse lobe over the hemisphere in solid
// angle, divided by 2π as the bake's direction average divides: a midpoint
// rule of 1000 × 1000 cells in (cos θ, φ), in float64.
double fine_sky_fraction(const std::array<double, 3>& p) {
    const auto& cam = adjudication_scene().cam_origin;
    std::array<double, 3> v{cam[0] - p[0], cam[1] - p[1], cam[2] - p[2]};
    const double lv = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (double& c : v) c /= lv;
    constexpr int kCells = 1000;
    double sum = 0.0;
    for (int a = 0; a < kCells; ++a) {
        const double cos_theta = (a + 0.5) / kCells;
        const double sin_theta = std::sqrt(1.0 - cos_theta * cos_theta);
        for (int b = 0; b < kCells; ++b) {
            const double phi = (b + 0.5) / kCells * 2.0 * std::numbers::pi;
            const std::array<double, 3> wi{sin_theta * std::cos(phi), cos_theta, sin_theta * std::sin(phi)};
            std::array<double, 3> h{wi[0] + v[0], wi[1] + v[1], wi[2] + v[2]};
            const double lh = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
            const double vh = std::clamp((v[0] * h[0] + v[1] * h[1] + v[2] * h[2]) / lh, 0.0, 1.0);
            sum += 2.0 * cos_theta * (1.0 - (0.04 + 0.96 * std::pow(1.0 - vh, 5.0)));
        }
    }
    return sum / (double(kCells) * kCells);
}

// How far the sun ray from a ground point passes outside sphere s (negative:
// through it). Moving the point by d changes this by at most |d|.
double sun_line_clearance(const std::array<double, 3>& p, std::uint32_t s) {
    const auto& scene = adjudication_scene();
    const auto& dir = scene.sun_direction;
    const double ld = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    const std::array<double, 3> to_sun{-dir[0] / ld, -dir[1] / ld, -dir[2] / ld};
    const auto& c = scene.spheres[s].center;
    const std::array<double, 3> pc{c[0] - p[0], c[1] - p[1], c[2] - p[2]};
    const double along = pc[0] * to_sun[0] + pc[1] * to_sun[1] + pc[2] * to_sun[2];
    const std::array<double, 3> off{pc[0] - along * to_sun[0], pc[1] - along * to_sun[1], pc[2] - along * to_sun[2]};
    return std::sqrt(off[0] * off[0] + off[1] * off[1] + off[2] * off[2]) - scene.spheres[s].radius;
}

TEST(PlaneBake, EveryMapIs512SquareWithOpaqueColourTexels) {
    const PlaneBake& bake = scene_bake();
    EXPECT_EQ(bake.occlusion.size(), 512u * 512u);
    ASSERT_EQ(bake.emissive.size(), 512u * 512u * 4u);
    ASSERT_EQ(bake.radiance.size(), 512u * 512u * 4u);
    for (std::size_t k = 0; k < 512u * 512u; ++k) {
        ASSERT_EQ(bake.emissive[k * 4 + 3], 255) << k;
        ASSERT_EQ(bake.radiance[k * 4 + 3], 255) << k;
    }
}

// Far from the spheres each covers well under 1% of the weighted hemisphere,
// and some border texels catch none of them in the 384 directions.
std::vector<std::pair<std::uint32_t, std::uint32_t>> border_texels_that_miss_every_sphere() {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> found;
    for (std::uint32_t step = 0; step < 512 && found.size() < 6; step += 37) {
        for (const auto& [i, j] : {std::pair{step, 0u}, std::pair{511u, step}}) {
            const auto p = centre(i, j);
            const Vec3 pf{float(p[0]), 0.0f, float(p[2])};
            bool misses = true;
            for (const auto& d : hemisphere_directions())
                misses = misses && !ray_blocked_by_sphere(adjudication_scene(), pf, d.d);
            if (misses) found.emplace_back(i, j);
        }
    }
    return found;
}

TEST(PlaneBake, ATexelThatSeesNoSphereMatchesTheFineQuadrature) {
    const PlaneBake& bake = scene_bake();
    const auto texels = border_texels_that_miss_every_sphere();
    ASSERT_GE(texels.size(), 3u);
    for (const auto& [i, j] : texels) {
        const std::size_t k = std::size_t{j} * 512 + i;
        EXPECT_EQ(bake.emissive[k * 4 + 0], 0) << "texel " << i << "," << j;
        EXPECT_EQ(bake.emissive[k * 4 + 1], 0) << "texel " << i << "," << j;
        EXPECT_EQ(bake.emissive[k * 4 + 2], 0) << "texel " << i << "," << j;
        const double occ = bake.local.occlusion[k];
        EXPECT_LT(occ, 1.0);
        const double fine = fine_sky_fraction(centre(i, j));
        EXPECT_NEAR(occ, fine, 0.01 * fine) << "texel " << i << "," << j;
        EXPECT_EQ(bake.occlusion[k], std::lround(std::clamp(occ, 0.0, 1.0) * 255.0));
    }
}

TEST(PlaneBake, SunVisibilityFollowsTheAnalyticShadowEllipses) {
    const auto& scene = adjudication_scene();
    const PlaneBake& bake = scene_bake();
    const float pi = std::numbers::pi_v<float>;
    std::size_t inside = 0, outside = 0;
    for (std::uint32_t j = 0; j < 512; ++j) {
        for (std::uint32_t i = 0; i < 512; ++i) {
            const auto p = centre(i, j);
            double nearest = 1e30;
            for (std::uint32_t s = 0; s < 3; ++s) nearest = std::min(nearest, sun_line_clearance(p, s));
            const std::size_t k = std::size_t{j} * 512 + i;
            if (nearest < -kTexel) {
                ++inside;
                ASSERT_EQ(bake.local.sun_visibility[k], 0.0f) << i << "," << j;
                // Only the ambient term is left on a shadowed texel.
                for (int c = 0; c < 3; ++c) {
                    const float ambient = scene.spheres[3].albedo[c] * scene.ambient_color[c] * pi *
                                          bake.local.occlusion[k] / pi;
                    ASSERT_NEAR(bake.local.exit[k][c], ambient, 1e-6f) << i << "," << j;
                }
            } else if (nearest > kTexel) {
                ++outside;
                ASSERT_EQ(bake.local.sun_visibility[k], 1.0f) << i << "," << j;
            }
        }
    }
    EXPECT_GT(inside, 1000u);
    EXPECT_GT(outside, 200000u);
}

TEST(PlaneBake, ExitLookupsClampToTheBorderTexels) {
    const LocalExit& local = scene_bake().local;
    const auto texel = [&](std::uint32_t i, std::uint32_t j) { return local.exit[std::size_t{j} * 512 + i]; };
    struct Case { Vec3 q; std::uint32_t i, j; };
    const Case cases[] = {
        {{-100.0f, 0.0f, -100.0f}, 0, 0},
        {{100.0f, 3.0f, 100.0f}, 511, 511},
        {{100.0f, 0.0f, -100.0f}, 511, 0},
        {{-16.5f, 0.0f, 16.0f}, 0, 511},
        {{0.01f, 0.0f, -0.01f}, 256, 255},  // truncation, not rounding
    };
    for (const Case& c : cases) EXPECT_EQ(plane_exit_at(local, c.q), texel(c.i, c.j)) << c.q[0] << "," << c.q[2];
}

TEST(PlaneBake, SrgbBytesOfLinearValues) {
    struct Case { float v; int byte; };
    for (const Case c : {Case{-1.0f, 0}, Case{0.0f, 0}, Case{0.0031308f, 10}, Case{0.5f, 188}, Case{1.0f, 255},
                         Case{7.0f, 255}})
        EXPECT_EQ(srgb_byte(c.v), c.byte) << c.v;
}

TEST(PlaneBake, OneThreadAndManyThreadsBakeTheSameBytes) {
    const auto start = std::chrono::steady_clock::now();
    const PlaneBake alone = bake_plane_indirect(adjudication_scene(), 1);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const PlaneBake& many = scene_bake();
    EXPECT_EQ(alone.occlusion, many.occlusion);
    EXPECT_EQ(alone.emissive, many.emissive);
    EXPECT_EQ(alone.radiance, many.radiance);
    RecordProperty("one_thread_bake_seconds", std::to_string(seconds));
}

}  // namespace
}  // namespace qv::trace::adjudication::plane_bake
