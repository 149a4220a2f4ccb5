#include "clipmap/seam.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace qv::clipmap {
namespace {

// A 17 x 17 grid with h(x, y) = x^2 + 3 y: curved along x, so that the
// coarser lattice's bilinear height differs from the fine one.
std::vector<float> curved_heights() {
    std::vector<float> h(17 * 17);
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 17; ++x) h[y * 17 + x] = static_cast<float>(x * x + 3 * y);
    return h;
}

ClipmapVertex vertex(float u, float v, float weight, float ring) {
    ClipmapVertex out;
    out.uv = {u, v};
    out.morph_data = {weight, ring};
    return out;
}

TEST(SeamSampling, BilinearCornersClampingAndMean) {
    const std::vector<float> heights = curved_heights();
    const SeamHeightGrid grid{17, 17, heights, 1.0f};
    EXPECT_EQ(grid.sample_seam_height(1, 1), heights.back());
    EXPECT_EQ(grid.sample_seam_height(0, 0), 0.0f);
    EXPECT_EQ(grid.sample_seam_height(-3, 7), grid.sample_seam_height(0, 1));
    // Texel (4.8, 8.8): bilinear of 40, 49 (row 8) and 43, 52 (row 9).
    EXPECT_NEAR(grid.sample_seam_height(0.3f, 0.55f), 49.6f, 1e-4f);

    const std::vector<float> square{1, 2, 3, 10};
    const SeamHeightGrid two{2, 2, square, 1.0f};
    EXPECT_FLOAT_EQ(two.sample_seam_height(0.5f, 0.5f), 4.0f);
}

TEST(SeamSampling, MorphBlendsFineAndCoarseHeights) {
    const std::vector<float> heights = curved_heights();
    const SeamHeightGrid grid{17, 17, heights, 2.0f};
    // Ring 0 samples the coarse level on a lattice of 2 texels: uv (0.3,
    // 0.55) falls between texels x 4..6 and y 8..10 at (0.4, 0.4), where the
    // lattice's bilinear height is 50.4 against the fine 49.6.
    EXPECT_NEAR(grid.morphed_seam_height(vertex(0.3f, 0.55f, 0.0f, 0)), 2 * 49.6f, 1e-3f);
    EXPECT_NEAR(grid.morphed_seam_height(vertex(0.3f, 0.55f, 1.0f, 0)), 2 * 50.4f, 1e-3f);
    EXPECT_NEAR(grid.morphed_seam_height(vertex(0.3f, 0.55f, 0.5f, 0)), 2 * 50.0f, 1e-3f);
    // A skirt vertex (-1) or a NaN weight keeps the fine height.
    EXPECT_NEAR(grid.morphed_seam_height(vertex(0.3f, 0.55f, -1.0f, 0)), 2 * 49.6f, 1e-3f);
    EXPECT_NEAR(grid.morphed_seam_height(vertex(0.3f, 0.55f, std::numeric_limits<float>::quiet_NaN(), 0)),
                2 * 49.6f, 1e-3f);
}

TEST(SeamSampling, GlobeRingMarkersSampleLikeTheirRing) {
    const std::vector<float> heights = curved_heights();
    const SeamHeightGrid grid{17, 17, heights, 1.0f};
    // -3 stands for ring 2: level 3, a lattice of 8 texels.
    const float ring2 = grid.morphed_seam_height(vertex(0.3f, 0.55f, 1.0f, 2));
    EXPECT_EQ(grid.morphed_seam_height(vertex(0.3f, 0.55f, 1.0f, -3)), ring2);
    EXPECT_NE(grid.morphed_seam_height(vertex(0.3f, 0.55f, 1.0f, 0)), ring2);
    // Lattice of 8 texels: x between 0 and 8 at 0.6 -> 0.4 * 0 + 0.6 * 64,
    // y between 8 and 16 at 0.1 -> 3 * (8 + 0.8).
    EXPECT_NEAR(ring2, 0.6f * 64.0f + 3.0f * 8.8f, 1e-3f);
}

TEST(SeamSampling, RingsBeyond15ShareTheCap) {
    const std::vector<float> heights = curved_heights();
    const SeamHeightGrid grid{17, 17, heights, 1.0f};
    EXPECT_EQ(grid.morphed_seam_height(vertex(0.3f, 0.55f, 1.0f, 15)),
              grid.morphed_seam_height(vertex(0.3f, 0.55f, 1.0f, 4e9f)));
}

TEST(SeamSampling, GridWithoutItsSamplesGivesNaN) {
    const std::vector<float> short_heights{1, 2, 3};
    EXPECT_TRUE(std::isnan(SeamHeightGrid{2, 2, short_heights, 1.0f}.sample_seam_height(0.5f, 0.5f)));
    EXPECT_TRUE(std::isnan(SeamHeightGrid{0, 2, short_heights, 1.0f}.sample_seam_height(0.5f, 0.5f)));
}

TEST(SeamAnalysisRecord, DefaultsUntilPublishedThenTheLatest) {
    // Nothing in this test binary publishes before this test.
    const SeamAnalysis before = latest_seam_analysis();
    EXPECT_EQ(before.crack_count, 1u);
    EXPECT_FALSE(before.seams_valid);
    EXPECT_EQ(before.boundary_vertex_count, 0u);
    EXPECT_EQ(before.max_gap, 0.0f);

    const SeamAnalysis published{120, 480, 0.25f, 0.05f, 0, 0, true};
    publish_seam_analysis(published);
    EXPECT_EQ(latest_seam_analysis(), published);
    const SeamAnalysis next{1, 2, 3.0f, 1.5f, 0, 4, false};
    publish_seam_analysis(next);
    EXPECT_EQ(latest_seam_analysis(), next);
}

}  // namespace
}  // namespace qv::clipmap
