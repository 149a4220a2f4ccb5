#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "terrain/globe_scene/jitter_measurement.hpp"

namespace qv::terrain::globe_scene {
namespace {

// Two probe frames of 40 ground vertices at (i, 0, 0) whose production
// projection is exact in both, while the naive control moves 0.001 NDC in
// x. Vertices 0-2 hang in skirts, 3 is behind the eye, 4 has a NaN naive
// position and 5 lies at the screen edge.
struct JitterPair {
    static constexpr std::uint32_t kWidth = 32, kHeight = 24;
    std::vector<terrain::clipmap::ClipmapVertex> vertices = std::vector<terrain::clipmap::ClipmapVertex>(40);
    std::vector<ProjectionSample> a = std::vector<ProjectionSample>(40), b = std::vector<ProjectionSample>(40);
    Mat4d view_proj{0.01, 0, 0, 0, 0, 0.01, 0, 0, 0, 0, 1, 0, 0, 0, 0.5, 1};

    JitterPair() {
        for (std::size_t v = 0; v < 40; ++v) {
            vertices[v].position = {static_cast<float>(v), 0.0f, 0.0f};
            for (auto* s : {&a[v], &b[v]}) {
                s->resolved_local = {static_cast<double>(v), 0.0, 0.0};
                s->production_ndc = {v / 100.0, 0.0};
                s->naive_ndc = {v / 100.0, 0.0};
                s->production_clip_w = 1.0f;
            }
            b[v].naive_ndc[0] += 0.001;
        }
        a[0].skirt = b[1].skirt = a[2].skirt = b[2].skirt = true;
        b[3].production_clip_w = 0.0f;
        a[4].naive_ndc[1] = std::numeric_limits<double>::quiet_NaN();
        a[5].production_ndc[0] = b[5].production_ndc[0] = 0.99;
    }
    JitterFrame frame(const std::vector<ProjectionSample>& samples) const {
        return {samples, vertices, view_proj, {0, 0, 0}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    }
    static SelectedVertexSet first(std::uint32_t n) {
        SelectedVertexSet s;
        for (std::uint32_t v = 0; v < n; ++v) s.insert(v);
        return s;
    }
};

TEST(JitterMeasurement, MeasuresBeyondTheExpectedMotionAndCountsSkips) {
    const JitterPair pair;
    auto r = measure_probe_jitter(pair.frame(pair.a), pair.frame(pair.b), JitterPair::first(40), 32, 24);
    ASSERT_TRUE(r) << r.error();
    const auto& m = r.value();
    EXPECT_EQ(m.accepted, 34u);
    EXPECT_EQ(m.skirt, 3u);
    EXPECT_EQ(m.nonpositive_w, 1u);
    EXPECT_EQ(m.nonfinite, 1u);
    EXPECT_EQ(m.edge, 1u);
    EXPECT_EQ(m.expected_projection_missing, 0u);
    EXPECT_NEAR(m.production_max, 0.0, 1e-12);
    EXPECT_NEAR(m.naive_max, 0.001 * 16, 1e-12);  // 0.001 NDC of a half width of 16 px
    ASSERT_EQ(m.pixel_positions.size(), 40u);
    // The edge vertex is still placed on screen; skipped ones before it are not.
    ASSERT_TRUE(m.pixel_positions[5].has_value());
    EXPECT_FLOAT_EQ((*m.pixel_positions[5])[0], 32 * (0.5f * 0.99f + 0.5f));
    EXPECT_FLOAT_EQ((*m.pixel_positions[5])[1], 12.0f);
    for (std::size_t v : {0u, 1u, 2u, 3u, 4u}) EXPECT_FALSE(m.pixel_positions[v].has_value()) << v;
    EXPECT_FLOAT_EQ((*m.pixel_positions[20])[0], 32 * (0.5f * 0.2f + 0.5f));
}

TEST(JitterMeasurement, NeedsThirtyTwoAcceptedSamples) {
    const JitterPair pair;
    auto short_of = measure_probe_jitter(pair.frame(pair.a), pair.frame(pair.b), JitterPair::first(37), 32, 24);
    ASSERT_FALSE(short_of);
    EXPECT_EQ(short_of.error(),
              "RIDEV jitter probe had only 31 stable in-frustum non-skirt samples (selected=37, skirt=3, "
              "nonpositive_w=1, nonfinite=1, edge=1, expected_projection_missing=0, accepted=31)");
    auto enough = measure_probe_jitter(pair.frame(pair.a), pair.frame(pair.b), JitterPair::first(38), 32, 24);
    ASSERT_TRUE(enough) << enough.error();
    EXPECT_EQ(enough.value().accepted, 32u);
}

TEST(JitterMeasurement, ProjectD) {
    const Mat4d m{0.01, 0, 0, 0, 0, 0.01, 0, 0, 0, 0, 1, -1, 0, 0, 0.5, 1};  // w = 1 - z
    EXPECT_EQ(project_d(m, {50, -20, 0.5}), (std::array<double, 2>{1.0, -0.4}));
    EXPECT_FALSE(project_d(m, {1, 1, 1}).has_value());  // w = 0
    EXPECT_FALSE(project_d(m, {1, 1, 2}).has_value());  // behind
    EXPECT_FALSE(project_d(m, {std::nan(""), 1, 0}).has_value());
}

}  // namespace
}  // namespace qv::terrain::globe_scene
