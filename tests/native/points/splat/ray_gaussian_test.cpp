/*
 * Checks the response of a ray passing through one Gaussian splat, first on cases simple enough to
 * work out by hand, then on random rays against a double-precision formula. The result reports
 * where along the ray the peak lies, how far from the centre it passes, and the response that
 * remains inside the ray segment. Bad directions, rotations and scales give an error instead of a
 * hit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "points/splat/ray_gaussian.hpp"

namespace qv::points::splat {
namespace {

// The ray starts ten units before a splat of unit scale at the origin, so with the default
// direction it passes the centre at t = 10.
GaussianRayHit through_unit_splat(const Float3& direction = {0, 0, 1}, const Float4& rotation = {1, 0, 0, 0},
                                  float opacity = 1, GaussianRaySegment segment = {}) {
    auto hit = ray_gaussian_response({0, 0, -10}, direction, {0, 0, 0}, {1, 1, 1}, rotation, opacity, segment);
    EXPECT_TRUE(hit.ok());
    // On failure a default hit is returned, so the caller's checks go on after the recorded
    // failure without reading an absent value.
    return hit.ok() ? *hit : GaussianRayHit{};
}

TEST(RayGaussian, ACentredRayMeetsThePeak) {
    const GaussianRayHit hit = through_unit_splat();
    EXPECT_EQ(hit.t_star, 10.0f);
    EXPECT_EQ(hit.g_star, 0.0f);
    EXPECT_EQ(hit.a, 1.0f);
    EXPECT_NEAR(hit.response, 1.0f, 1.5e-7);
    EXPECT_EQ(hit.t_hit, 9.0f);
    // The expected value is e to the power -4. A ray with no response keeps a transmittance of
    // exactly 1, as later tests check.
    EXPECT_NEAR(hit.transmittance, 0.018315639f, 1e-7);
    // Direction and rotation are normalised first.
    for (const GaussianRayHit& same : {through_unit_splat({0, 0, 5}), through_unit_splat({0, 0, 1}, {2, 0, 0, 0})}) {
        EXPECT_EQ(same.t_star, hit.t_star);
        EXPECT_EQ(same.response, hit.response);
        EXPECT_EQ(same.transmittance, hit.transmittance);
    }
    // Opacity scales the response linearly and is not capped at one.
    EXPECT_NEAR(through_unit_splat({0, 0, 1}, {1, 0, 0, 0}, 2).response, 2 * hit.response, 1e-6);
}

TEST(RayGaussian, TheSegmentBoundsTheResponse) {
    // The segment ends at t = 10, exactly at the peak, so it holds half of the Gaussian's mass
    // along the ray.
    const GaussianRayHit half = through_unit_splat({0, 0, 1}, {1, 0, 0, 0}, 1, {0, 10, 4});
    EXPECT_NEAR(half.response, 0.5f, 2e-7);
    // A segment that starts and ends at 3 has no length, so nothing is gathered and the light
    // passes unchanged.
    const GaussianRayHit empty = through_unit_splat({0, 0, 1}, {1, 0, 0, 0}, 1, {3, 3, 4});
    EXPECT_EQ(empty.response, 0.0f);
    EXPECT_EQ(empty.transmittance, 1.0f);
}

TEST(RayGaussian, BeyondThreeSigmaThereIsNoResponse) {
    // Passing at x = 3 gives g* = 9, still inside; a little further is out.
    auto at_edge = ray_gaussian_response({3, 0, -10}, {0, 0, 1}, {0, 0, 0}, {1, 1, 1}, {1, 0, 0, 0}, 1);
    ASSERT_TRUE(at_edge.ok());
    EXPECT_EQ(at_edge->g_star, 9.0f);
    EXPECT_GT(at_edge->response, 0.0f);
    EXPECT_EQ(at_edge->t_hit, at_edge->t_star);
    // Here g* is about 3.0001 squared, or 9.0006, just over the cutoff of 9, which itself still
    // counts as inside.
    auto beyond = ray_gaussian_response({3.0001f, 0, -10}, {0, 0, 1}, {0, 0, 0}, {1, 1, 1}, {1, 0, 0, 0}, 1);
    ASSERT_TRUE(beyond.ok());
    EXPECT_GT(beyond->g_star, 9.0f);
    EXPECT_EQ(beyond->response, 0.0f);
    EXPECT_EQ(beyond->transmittance, 1.0f);
}

TEST(RayGaussian, RefusesDegenerateDirectionsRotationsAndScales) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        Float3 direction;
        Float3 scale;
        Float4 rotation;
        const char* message;
    };
    for (const Case& c : {Case{{0, 0, 0}, {1, 1, 1}, {1, 0, 0, 0}, "direction and rotation must be finite and non-zero"},
                          Case{{inf, 0, 0}, {1, 1, 1}, {1, 0, 0, 0}, "direction and rotation must be finite and non-zero"},
                          Case{{0, 0, 1}, {1, 1, 1}, {0, 0, 0, 0}, "direction and rotation must be finite and non-zero"},
                          Case{{0, 0, 1}, {1, 0, 1}, {1, 0, 0, 0}, "scale must be finite and > 0"},
                          Case{{0, 0, 1}, {1, -1, 1}, {1, 0, 0, 0}, "scale must be finite and > 0"},
                          Case{{0, 0, 1}, {1, 1, inf}, {1, 0, 0, 0}, "scale must be finite and > 0"}}) {
        auto hit = ray_gaussian_response({0, 0, -10}, c.direction, {0, 0, 0}, c.scale, c.rotation, 1);
        ASSERT_FALSE(hit.ok());
        EXPECT_EQ(hit.error().kind(), ErrorKind::InvalidArgument);
        EXPECT_EQ(hit.error().message(), c.message);
    }
    // 1e-40 is below the smallest normal float but above zero, so it must pass the scale check;
    // flushing it to zero would have it refused.
    auto subnormal = ray_gaussian_response({0, 0, -10}, {0, 0, 1}, {0, 0, 0}, {1e-40f, 1, 1}, {1, 0, 0, 0}, 1);
    EXPECT_TRUE(subnormal.ok());
}

TEST(RayGaussian, AgreesWithADoublePrecisionErfOnRandomRays) {
    // The fixed seed repeats the same rays on each run, so the ray number in a failure message can
    // be traced.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1, 1);
    std::uniform_real_distribution<float> sigma(0.2f, 2.0f);
    for (int ray = 0; ray < 10000; ++ray) {
        const Float3 origin{5 * u(rng), 5 * u(rng), -8 + u(rng)};
        const Float3 direction{0.3f * u(rng), 0.3f * u(rng), 1};
        const Float3 scale{sigma(rng), sigma(rng), sigma(rng)};
        // The last component lies between 0.5 and 2.5, so the quaternion cannot be zero and the
        // call is not refused for its rotation.
        const Float4 rotation{u(rng), u(rng), u(rng), u(rng) + 1.5f};
        // The start ranges over 0 to 8 and the end over 6 to 14, so a segment can be reversed. The
        // fraction is then negative and clamps to 0.
        const GaussianRaySegment segment{4 + 4 * u(rng), 10 + 4 * u(rng), 4};
        auto hit = ray_gaussian_response(origin, direction, {0, 0, 0}, scale, rotation, 0.8f, segment);
        ASSERT_TRUE(hit.ok());
        if (hit->g_star > 9.0f) {
            EXPECT_EQ(hit->response, 0.0f);
            continue;
        }
        // The same formula with the exact erf in double precision, from the
        // kernel's own t*, g* and a.
        const double root = std::sqrt(static_cast<double>(hit->a));
        // The standard normal distribution function. Its argument is a distance from t* in
        // standard deviations, and clamping at 8 loses nothing visible at this tolerance.
        const auto phi = [](double v) { return 0.5 * (1 + std::erf(std::clamp(v, -8.0, 8.0) / std::sqrt(2.0))); };
        const double fraction =
            std::clamp(phi((segment.tmax - hit->t_star) * root) - phi((segment.tmin - hit->t_star) * root), 0.0, 1.0);
        const double expected = fraction * std::exp(-0.5 * hit->g_star) * 0.8;
        // The tolerance is absolute, 5.5e-7 in all, so it also suits responses close to zero,
        // where a relative one would be too strict.
        ASSERT_NEAR(hit->response, expected, 1.5e-7 + 4e-7) << ray;
    }
}

}  // namespace
}  // namespace qv::points::splat
