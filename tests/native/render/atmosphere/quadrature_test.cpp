/*
 * Checks the table of 512 weighted directions used to integrate over the sphere, and the sum that
 * measures a spectrum. Entry order matters as well as the values, because the expected totals are
 * single precision sums in table order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "render/atmosphere/bake.hpp"
#include "render/atmosphere/quadrature.hpp"

namespace qv::render::atmosphere {
namespace {

TEST(AngularQuadrature, EntriesMatchTheTabulatedRule) {
    const auto q = angular_quadrature();
    ASSERT_EQ(q.size(), 512u);
    EXPECT_EQ(q[0].x, 0.14451025f);
    EXPECT_EQ(q[0].y, -0.9894009f);
    EXPECT_EQ(q[0].z, 0.014233017f);
    EXPECT_EQ(q[0].weight, 0.0053313733f);
    // Azimuths start half a step off the x axis, so the last of 32 mirrors the first: same x,
    // opposite z.
    EXPECT_EQ(q[511].x, 0.14451025f);
    EXPECT_EQ(q[511].y, 0.9894009f);
    EXPECT_EQ(q[511].z, -0.014233017f);
    EXPECT_EQ(q[511].weight, q[0].weight);
    // Ring-major: ring i holds entries 32 i to 32 i + 31 at one cosine.
    for (std::size_t i = 0; i < 512; ++i) EXPECT_EQ(q[i].y, q[(i / 32) * 32].y);
    EXPECT_LT(q[32 * 7].y, 0.0f);
    EXPECT_GT(q[32 * 8].y, 0.0f);
}

TEST(AngularQuadrature, WeightsCoverTheSphereAndTheUpperHemisphereIsNotExact) {
    float total = 0.0f;
    float cosine_weighted = 0.0f;
    int upward = 0;
    for (const QuadratureDirection& d : angular_quadrature()) {
        total += d.weight;
        EXPECT_NEAR(d.x * d.x + d.y * d.y + d.z * d.z, 1.0f, 1e-6f);
        if (d.y > 0.0f) {
            ++upward;
            cosine_weighted += d.y * d.weight;
        }
    }
    EXPECT_NEAR(total, 12.56636f, 2e-6f);  // 12.566361 in single precision, table order
    EXPECT_NEAR(total, 4.0f * static_cast<float>(M_PI), 1e-4f);
    EXPECT_EQ(upward, 256);
    // The exact integral is pi, about 3.14159. The rule is 0.3 percent high because it does not
    // resolve the cut at the horizon.
    EXPECT_NEAR(cosine_weighted, 3.15111f, 1e-5f);
}

TEST(AngularQuadrature, SharedTableIsBuiltOnce) {
    EXPECT_EQ(angular_quadrature().data(), angular_quadrature().data());
}

TEST(SpectralMagnitude, SumsAbsoluteValuesInOrder) {
    const std::vector<float> minus_ones(11, -1.0f);
    EXPECT_EQ(spectral_magnitude(minus_ones), 11.0f);
    EXPECT_EQ(spectral_magnitude({}), 0.0f);
    // In order, one after another: the large value swallows the small ones.
    const std::vector<float> ordered = {16777216.0f, 1.0f, 1.0f};
    EXPECT_EQ(spectral_magnitude(ordered), 16777216.0f);
}

}  // namespace
}  // namespace qv::render::atmosphere
