#include "terrain/clipmap/seam.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace qv::terrain::clipmap {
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
    const SeamHeightGrid grid{17, 17, heights, 1.0f, 16.0f};
    EXPECT_EQ(grid.sample_seam_height(1, 1), heights.back());
    EXPECT_EQ(grid.sample_seam_height(0, 0), 0.0f);
    EXPECT_EQ(grid.sample_seam_height(-3, 7), grid.sample_seam_height(0, 1));
    // Texel (4.8, 8.8): bilinear of 40, 49 (row 8) and 43, 52 (row 9).
    EXPECT_NEAR(grid.sample_seam_height(0.3f, 0.55f), 49.6f, 1e-4f);

    const std::vector<float> square{1, 2, 3, 10};
    const SeamHeightGrid two{2, 2, square, 1.0f};
    EXPECT_FLOAT_EQ(two.sample_seam_height(0.5f, 0.5f), 4.0f);
}

TEST(SeamSampling, MorphBlendsTowardsTheTargetsCorners) {
    const std::vector<float> heights = curved_heights();
    // 16 units wide: planar x = -8 is u = 0, x = 8 is u = 1.
    const SeamHeightGrid grid{17, 17, heights, 2.0f, 16.0f};
    // Own height at uv (0.3, 0.55): 49.6. The target lies on the line
    // x = -3.2 (u = 0.3, texel 4.8) between y = -1.6 and 0.8 (texel rows 6.4
    // and 8.8), 3/4 of the way up: 23.2 + 3 * 8.2 = 47.8.
    const MorphTarget target{{-3.2f, -1.6f}, {-3.2f, 0.8f}, {0.0f, 0.75f}};
    struct Case {
        const char* name;
        float weight;
        float expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"no morph", 0.0f, 49.6f},
        {"fully morphed", 1.0f, 47.8f},
        {"half way", 0.5f, 48.7f},
        {"weights past 1 act as 1", 3.0f, 47.8f},
        {"a skirt hangs from its target", -25.0f, 47.8f},
        {"NaN keeps its own height", nan, 49.6f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(grid.morphed_seam_height(vertex(0.3f, 0.55f, c.weight, 0), target), 2 * c.expected, 2e-3f)
            << c.name;
}

TEST(SeamSampling, GlobeTargetsNameTextureCoordinates) {
    const std::vector<float> heights = curved_heights();
    const SeamHeightGrid grid{17, 17, heights, 1.0f, 16.0f};
    // Ring 2 of a globe mesh (-3): its corners are texture coordinates,
    // between texel columns 0 and 8 at 0.6 on row 8: 0.6 * 64 + 24.
    const MorphTarget target{{0.0f, 0.5f}, {0.5f, 0.5f}, {0.6f, 0.0f}};
    EXPECT_NEAR(grid.morphed_seam_height(vertex(0.3f, 0.55f, 1.0f, -3.0f), target), 0.6f * 64.0f + 24.0f, 1e-3f);
    // The target that leaves a vertex where it is changes nothing.
    const ClipmapVertex planetary = vertex(0.3f, 0.55f, 1.0f, -3.0f);
    EXPECT_NEAR(grid.morphed_seam_height(planetary, unmoved_morph_target(planetary)), 49.6f, 1e-3f);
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
}  // namespace qv::terrain::clipmap
