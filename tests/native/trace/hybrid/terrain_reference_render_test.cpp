// The converging terrain reference render end to end: when the frame loop
// checks convergence and stops, the refusal of a render that did not
// converge, the reservoir figures, the 8-bit image and the variance metric,
// and the canonical scene observed by the runtime shader contract.
#include "trace/hybrid/terrain_reference_render.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "foundation/core/runtime_contracts.hpp"
#include "trace/hybrid/terrain_runtime_contract.hpp"
#include "trace/hybrid/terrain_statistics.hpp"
#include "hybrid_test_fixtures.hpp"

namespace qv::trace::hybrid {
namespace {

// Looking straight down from 6 at a flat 8 x 8 DEM that fills the view, the
// sun at the zenith and no sky: every frame gives every pixel the same value.
TerrainReferenceDesc constant_scene() {
    TerrainReferenceDesc d;
    d.width = d.height = d.full_width = d.full_height = 8;
    // Nine samples a side enclose the 8 cells, hence 81 heights.
    d.dem_width = d.dem_height = 9;
    d.heights.assign(81, 0.0f);
    d.origin = {0.0f, 6.0f, 0.0f};
    d.look_at = {0.0f, 0.0f, 0.0f};
    // The view runs along -y, so an up vector on the y axis would be parallel to it and be
    // refused.
    d.up = {0.0f, 0.0f, -1.0f};
    d.fov_y = 30.0f;
    d.albedo = {0.5f, 0.5f, 0.5f};
    d.sun_elevation_deg = 90.0f;
    d.sun_intensity = 2.0f;
    d.sun_color = {1.0f, 1.0f, 1.0f};
    d.env_intensity = 0.0f;
    d.min_frames = 2;
    d.max_frames = 64;
    return d;
}

// A valley seen from the side under a low sun and a bright sky: shadows and
// occluded sky samples make every frame differ.
TerrainReferenceDesc noisy_scene() {
    TerrainReferenceDesc d;
    d.width = d.height = d.full_width = d.full_height = 8;
    d.dem_width = d.dem_height = 9;
    // A V-shaped valley with its floor at x = 4, plus a ripple of 0 to 1.2 in steps of 0.3. At x =
    // 0, z = 1 the height is 4 * 1.5 + 3 % 5 * 0.3 = 6.9.
    for (std::uint32_t z = 0; z < 9; ++z)
        for (std::uint32_t x = 0; x < 9; ++x)
            d.heights.push_back(std::abs(static_cast<float>(x) - 4.0f) * 1.5f + (x * 7 + z * 3) % 5 * 0.3f);
    d.origin = {0.0f, 9.0f, 9.0f};
    d.look_at = {0.0f, 1.0f, 0.0f};
    d.fov_y = 40.0f;
    d.sun_azimuth_deg = 100.0f;
    d.sun_elevation_deg = 20.0f;
    d.sun_intensity = 2.0f;
    d.env_intensity = 1.0f;
    // max_frames and the variance threshold stay at their defaults here; the tests that use this
    // scene set both, because they decide whether it converges.
    d.min_frames = 2;
    return d;
}

class TerrainReferenceRender : public fixtures::SharedTracerTest {
protected:
    // Uses the tracer shared through the fixture, so a render must not depend on what an earlier
    // test left in it.
    static Result<TerrainReferenceOutput> render(const TerrainReferenceDesc& desc) {
        return render_converged_terrain_reference(*tracer_, desc);
    }
};

// A frame range and the frame at which the loop must stop. With 33 to 64, the check at 32 comes
// too early and the next is at 64; with 33 to 40, the maximum comes before 64 and forces a check
// at 40.
struct StopCase {
    std::uint32_t min_frames;
    std::uint32_t max_frames;
    std::uint32_t frames;
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base next to the one from the fixture.
class TerrainReferenceStop : public TerrainReferenceRender, public ::testing::WithParamInterface<StopCase> {};

TEST_P(TerrainReferenceStop, AConstantSceneStopsAtTheFirstCheckFromMinFrames) {
    TerrainReferenceDesc desc = constant_scene();
    desc.min_frames = GetParam().min_frames;
    desc.max_frames = GetParam().max_frames;
    auto out = render(desc);
    ASSERT_TRUE(out.ok()) << out.error().full_text();
    EXPECT_EQ(out->frames, GetParam().frames);
    EXPECT_TRUE(out->converged);
    // Exact zero is expected, because identical frames leave no squared deviation to sum up.
    EXPECT_EQ(out->variance, 0.0f);
}

// Checks run every 32 frames and at max_frames, never before 2 frames.
INSTANTIATE_TEST_SUITE_P(Frames, TerrainReferenceStop,
                         ::testing::Values(StopCase{2, 64, 32}, StopCase{33, 64, 64}, StopCase{33, 40, 40},
                                           StopCase{2, 5, 5}, StopCase{2, 2, 2}));

// The variance of the mean divides by N - 1, which is 0 for one frame. The render then reports
// infinity, so even this constant scene stays above its threshold and is refused.
TEST_F(TerrainReferenceRender, OneFrameCanNeverConvergeAndReportsAnInfiniteVariance) {
    TerrainReferenceDesc desc = constant_scene();
    desc.min_frames = 1;
    desc.max_frames = 1;
    auto out = render(desc);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().kind(), ErrorKind::Render);
    EXPECT_EQ(out.error().message(),
              "terrain PT did not converge: estimated variance of the mean frame luminance inf after 1 frames "
              "(threshold 1.0e-3); raise max_frames or simplify the scene — refusing to return a fake reference");
}

TEST_F(TerrainReferenceRender, ANoisySceneAboveTheThresholdAtMaxFramesIsRefusedNamingThem) {
    TerrainReferenceDesc desc = noisy_scene();
    desc.max_frames = 40;
    // Far below what this scene reaches in 40 frames, so the checks at 32 and at 40 both fail.
    desc.variance_threshold = 1e-12f;
    auto out = render(desc);
    ASSERT_FALSE(out.ok());
    const std::string message = out.error().message();
    // The measured variance depends on the render, so the test matches only the text after it. The
    // next check rules out the infinite value reported for a single frame.
    EXPECT_NE(message.find(" after 40 frames (threshold 1.0e-12); raise max_frames"), std::string::npos) << message;
    EXPECT_EQ(message.find("inf after"), std::string::npos) << message;
}

TEST_F(TerrainReferenceRender, AConvergedNoisyRenderReportsItsLargestVarianceAndLiveReservoirs) {
    TerrainReferenceDesc desc = noisy_scene();
    // The maximum equals the check interval, so there is a single check, at frame 32.
    desc.max_frames = 32;
    desc.variance_threshold = 10.0f;
    auto out = render(desc);
    ASSERT_TRUE(out.ok()) << out.error().full_text();
    ASSERT_EQ(out->luminance_variance.size(), 64u);
    float largest = 0.0f;
    for (const float v : out->luminance_variance) {
        // Has to come before the maximum: std::max(largest, v) keeps largest when v is NaN, so a
        // bad pixel would go unnoticed.
        ASSERT_FALSE(std::isnan(v));
        largest = std::max(largest, v);
    }
    EXPECT_GT(largest, 0.0f);
    // The reported figure is the worst pixel and not an average, so one noisy pixel is enough to
    // hold back convergence.
    EXPECT_EQ(out->variance, largest);
    EXPECT_GT(out->reservoir_valid_count, 0u);
    EXPECT_GE(out->reservoir_m_max, out->reservoir_m_min);
    EXPECT_GT(out->reservoir_m_min, 0u);
    EXPECT_LE(out->reservoir_m_max, 512u);  // the publish pass caps the history
    EXPECT_GT(out->primary[3], 0u);         // camera rays were traced
    EXPECT_GT(out->shadow[3], 0u);          // and shadow rays
    EXPECT_EQ(out->mip_count, 4u);          // 8 x 8 cells: 8, 4, 2, 1
    EXPECT_GT(out->gpu_resource_bytes, out->minmax_pyramid_bytes);
}

TEST_F(TerrainReferenceRender, TheSunBelowTheHorizonLeavesNoReservoirAndSkipsTheSunLitCheck) {
    TerrainReferenceDesc desc = constant_scene();
    desc.sun_elevation_deg = -10.0f;
    // constant_scene() turns the sky off; with the sun below the horizon it is the only light
    // left.
    desc.env_intensity = 0.5f;
    desc.max_frames = 2;
    desc.variance_threshold = 1.0f;
    auto out = render(desc);
    ASSERT_TRUE(out.ok()) << out.error().full_text();
    EXPECT_EQ(out->reservoir_valid_count, 0u);
    // With no valid reservoir the minimum must read 0, not the large starting value a running
    // minimum often has.
    EXPECT_EQ(out->reservoir_m_min, 0u);
    EXPECT_EQ(out->reservoir_m_max, 0u);
}

TEST_F(TerrainReferenceRender, AToneMappedHalfBecomesByte128WithOpaqueAlpha) {
    // Radiance 0.5 x 1 x 2 = 1 per channel; Reinhard gives 0.5.
    auto out = render(constant_scene());
    ASSERT_TRUE(out.ok()) << out.error().full_text();
    ASSERT_EQ(out->rgba.size(), 64u * 4);
    for (std::size_t p = 0; p < 64; ++p) {
        // 0.5 * 255 = 127.5, which rounds up to 128; cutting off the fraction would give 127.
        EXPECT_EQ(out->rgba[p * 4 + 0], 128) << p;
        EXPECT_EQ(out->rgba[p * 4 + 1], 128) << p;
        EXPECT_EQ(out->rgba[p * 4 + 2], 128) << p;
        EXPECT_EQ(out->rgba[p * 4 + 3], 255) << p;
        // Radiance is kept linear, before tone mapping, so it stays at 1.0 while the byte shows
        // one half.
        EXPECT_EQ(out->radiance[p * 3], 1.0f) << p;
        EXPECT_EQ(out->normal[p * 3 + 1], 1.0f) << p;
        // The centre ray's distance to the plane 6 below.
        const double t = std::tan(15.0 * 3.14159265358979 / 180.0);
        // Maps the pixel centre to -1..1: column 0 gives 0.5 / 8 * 2 - 1 = -0.875.
        const double nx = ((p % 8) + 0.5) / 8.0 * 2.0 - 1.0;
        const double ny = ((p / 8) + 0.5) / 8.0 * 2.0 - 1.0;
        // Depth is measured along the ray, not straight down. The corner pixel gets about 6.321
        // instead of 6. Both offsets are squared, so the direction in which rows run does not
        // matter.
        const double distance = 6.0 * std::sqrt(1.0 + nx * nx * t * t + ny * ny * t * t);
        EXPECT_NEAR(out->depth[p], distance, 1e-4 * distance) << p;
        EXPECT_EQ(out->albedo[p * 3], 0.5f) << p;
    }
}

TEST_F(TerrainReferenceRender, TheCanonicalSceneRendersUnderBothObservations) {
    TerrainReferenceDesc d = fixtures::canonical_contract_desc();
    d.variance_threshold = 1.0f;
    // Guards the setup: the changed variance threshold must not stop the scene from counting as
    // canonical, or the capture below would test something else.
    ASSERT_TRUE(is_canonical_contract_scene(d));
    open_observation_capture();
    auto out = render(d);
    // Taken before the render result is asserted, because a failed ASSERT returns at once and
    // would leave the capture untaken for later tests.
    auto kept = take_observation_capture();
    ASSERT_TRUE(out.ok()) << out.error().full_text();
    ASSERT_TRUE(kept.has_value());
    // One record per contract, and their order is part of the check.
    ASSERT_EQ(kept->size(), 2u);
    EXPECT_EQ((*kept)[0].contract, "runtime-safety:hybrid-terrain");
    EXPECT_EQ((*kept)[1].contract, "shaders/contracts/hybrid_terrain_traversal.toml");
    EXPECT_EQ(out->frames, 4u);  // the one check at max_frames
}

struct ExponentCase {
    double value;
    int decimals;
    const char* text;
};

class TerrainExponentText : public ::testing::TestWithParam<ExponentCase> {};

// Unlike printf's %e, the exponent has no plus sign and no padding zero: 2.500e-4, not 2.500e-04.
// Zero gets exponent 0, and infinity is the bare word "inf".
TEST_P(TerrainExponentText, PrintsTheMantissaAndABareExponent) {
    EXPECT_EQ(terrain_exponent_text(GetParam().value, GetParam().decimals), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Values, TerrainExponentText,
    ::testing::Values(ExponentCase{2.5e-4, 3, "2.500e-4"}, ExponentCase{static_cast<double>(1e-3f), 1, "1.0e-3"},
                      ExponentCase{500.0, 1, "5.0e2"}, ExponentCase{0.0, 3, "0.000e0"},
                      ExponentCase{std::numeric_limits<double>::infinity(), 3, "inf"},
                      ExponentCase{1.5e-12, 1, "1.5e-12"}));

// An empty variance means that the moments must be refused.
struct VarianceCase {
    float m2;
    std::uint32_t frames;
    std::optional<float> variance;
};

class TerrainEstimatorVariance : public ::testing::TestWithParam<VarianceCase> {};

// For m2 = 6 and 3 frames the result is 6 / (3 * 2) = 1. Refused are a single frame, a negative
// sum however small, and sums that are infinite or NaN.
TEST_P(TerrainEstimatorVariance, IsM2OverNTimesNMinusOneOrRefused) {
    auto v = estimator_variance(GetParam().m2, GetParam().frames);
    if (!GetParam().variance) {
        ASSERT_FALSE(v.ok());
        EXPECT_EQ(v.error().message(), "terrain PT produced invalid frame-radiance moments");
        return;
    }
    ASSERT_TRUE(v.ok());
    // Compared exactly, so the division has to be done in double and narrowed once, as in the 0.1
    // / 90 case. The sign of a zero is not tested, since -0.0 equals 0.0.
    EXPECT_EQ(*v, *GetParam().variance);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, TerrainEstimatorVariance,
    ::testing::Values(VarianceCase{6.0f, 3, 1.0f}, VarianceCase{0.0f, 2, 0.0f}, VarianceCase{-0.0f, 2, -0.0f},
                      VarianceCase{1.0f, 1, std::nullopt}, VarianceCase{-1e-30f, 4, std::nullopt},
                      VarianceCase{std::numeric_limits<float>::infinity(), 4, std::nullopt},
                      VarianceCase{std::numeric_limits<float>::quiet_NaN(), 4, std::nullopt},
                      VarianceCase{0.1f, 10, static_cast<float>(static_cast<double>(0.1f) / 90.0)}));

}  // namespace
}  // namespace qv::trace::hybrid
