#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "terrain/globe_scene/crack_analysis.hpp"

namespace qv::terrain::globe_scene {
namespace {

// Depth and coverage readbacks of a terrain plane whose linear depth grows
// by one metre per pixel to the right, and horizontal seam pairs on it.
struct CrackCanvas {
    std::uint32_t width = 48, height = 24;
    std::uint32_t depth_pitch = 256, coverage_pitch = 64;
    double near_plane = 1.0, far_plane = 10000.0;
    std::vector<float> z;
    std::vector<std::uint8_t> cover;
    std::vector<std::uint8_t> depth_bytes;

    CrackCanvas() : z(std::size_t{width} * height), cover(std::size_t{coverage_pitch} * height, 0) {
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x) set(x, y, plane_z(x), true);
    }
    static double plane_depth(double x) { return 100.0 + x; }
    float ndc(double linear) const {
        return static_cast<float>(far_plane * (1.0 - near_plane / linear) / (far_plane - near_plane));
    }
    float plane_z(double x) const { return ndc(plane_depth(x)); }
    double linear(float zz) const { return near_plane * far_plane / (far_plane - (far_plane - near_plane) * double{zz}); }
    void set(std::uint32_t x, std::uint32_t y, float zz, bool covered) {
        z[std::size_t{y} * width + x] = zz;
        cover[std::size_t{y} * coverage_pitch + x] = covered ? 255 : 0;
    }
    CrackImages images() {
        depth_bytes.assign(std::size_t{depth_pitch} * height, 0);
        for (std::uint32_t y = 0; y < height; ++y)
            std::memcpy(depth_bytes.data() + std::size_t{y} * depth_pitch, z.data() + std::size_t{y} * width, 4 * width);
        return {depth_bytes, cover, width, height, depth_pitch, coverage_pitch, near_plane, far_plane};
    }
    // Inner line at row `row`, outer two rows below, one point per column
    // from x0 to x1, each carrying the plane's depth.
    ProjectedSeamPair seam(int x0, int x1, float row = 9.0f) const {
        ProjectedSeamPair pair;
        for (int x = x0; x <= x1; ++x) {
            pair.inner_points.push_back({static_cast<float>(x), row});
            pair.outer_points.push_back({static_cast<float>(x), row + 2.0f});
            pair.inner_depths.push_back(plane_z(x));
            pair.outer_depths.push_back(plane_z(x));
        }
        return pair;
    }
};

constexpr double kCrackSlope = 2.0;

TEST(CrackAnalysis, IntactSeamHasNoCracksAndThePlanesDepthVariance) {
    CrackCanvas canvas;
    const std::vector<ProjectedSeamPair> pairs = {canvas.seam(2, 40)};
    auto r = analyze_paired_cracks(canvas.images(), kCrackSlope, pairs);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r.value().crack_pixels, 0u);
    EXPECT_EQ(r.value().boundary_samples, 39u * 7u);  // columns 2..40, rows 7..13
    // Every column is met equally often (seven scan pixels, four side
    // samples each way), so the variance is that of the columns' depths.
    std::vector<double> depths;
    for (int x = 2; x <= 40; ++x) depths.push_back(canvas.linear(canvas.plane_z(x)));
    double mean = 0.0;
    for (double d : depths) mean += d;
    mean /= static_cast<double>(depths.size());
    double variance = 0.0;
    for (double d : depths) variance += (d - mean) * (d - mean);
    variance /= static_cast<double>(depths.size());
    EXPECT_NEAR(r.value().depth_variance, variance, 1e-9 * variance);
    EXPECT_NEAR(variance, (39.0 * 39.0 - 1.0) / 12.0, 0.05);  // f32 depths of 1 m steps
}

TEST(CrackAnalysis, UncoveredGapAcrossTheBandIsExactlyItsPixels) {
    CrackCanvas canvas;
    for (std::uint32_t y = 7; y <= 13; ++y) canvas.set(12, y, 0.0f, false);  // two rows beyond either line too
    const std::vector<ProjectedSeamPair> pairs = {canvas.seam(2, 40)};
    unsetenv(kCrackDebugVariable);
    testing::internal::CaptureStderr();
    auto quiet = analyze_paired_cracks(canvas.images(), kCrackSlope, pairs);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(quiet) << quiet.error();
    EXPECT_EQ(quiet.value().crack_pixels, 7u);
    EXPECT_EQ(quiet.value().boundary_samples, 39u * 7u);

    setenv(kCrackDebugVariable, "1", 1);
    testing::internal::CaptureStderr();
    auto loud = analyze_paired_cracks(canvas.images(), kCrackSlope, pairs);
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv(kCrackDebugVariable);
    ASSERT_TRUE(loud);
    EXPECT_NE(err.find("RIDEV coverage crack pair=0 pixel=(12, 7)\n"), std::string::npos);
    EXPECT_NE(err.find("RIDEV coverage crack pair=0 pixel=(12, 13)\n"), std::string::npos);
    EXPECT_EQ(err.find("RIDEV coverage crack pair=0 pixel=(11,"), std::string::npos);
    EXPECT_NE(err.find("RIDEV seam samples pair=0 step=0/38 mid=(2, 10) inner_linear=Some("), std::string::npos);
}

TEST(CrackAnalysis, FarDepthBetweenTheLinesIsADepthCrack) {
    CrackCanvas canvas;
    for (std::uint32_t x = 15; x <= 17; ++x) canvas.set(x, 10, canvas.ndc(CrackCanvas::plane_depth(x) + 50.0), true);
    const std::vector<ProjectedSeamPair> pairs = {canvas.seam(2, 40)};
    setenv(kCrackDebugVariable, "", 1);
    testing::internal::CaptureStderr();
    auto r = analyze_paired_cracks(canvas.images(), kCrackSlope, pairs);
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv(kCrackDebugVariable);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r.value().crack_pixels, 3u);
    // Inside the band it is a depth crack, not a hole flanked by terrain.
    EXPECT_NE(err.find("RIDEV depth crack pair=0 pixel=(15, 10) rendered=165.000"), std::string::npos);
    EXPECT_EQ(err.find("RIDEV flanked hole"), std::string::npos);
}

// Only row 10 (the middle between the lines, never a side sample) holds a
// linear depth, in the first `valid` columns: each pass adds one depth per
// such column to the evidence.
CrackCanvas sparse_evidence_canvas(int valid) {
    CrackCanvas canvas;
    for (std::uint32_t y = 0; y < canvas.height; ++y)
        for (std::uint32_t x = 0; x < canvas.width; ++x)
            if (!(y == 10 && x >= 2 && static_cast<int>(x) < 2 + valid)) canvas.set(x, y, 2.0f, true);
    return canvas;
}

TEST(CrackAnalysis, EvidenceCountsEveryMeetingButPixelsOnce) {
    const char* kInsufficient = "RIDEV crack probe had insufficient valid depth evidence";
    struct Case {
        int valid;
        int passes;
        bool ok;
    };
    for (const Case c : {Case{31, 1, false}, Case{32, 1, true}, Case{16, 1, false}, Case{16, 2, true}}) {
        CrackCanvas canvas = sparse_evidence_canvas(c.valid);
        const std::vector<ProjectedSeamPair> pairs(c.passes, canvas.seam(2, 40));
        auto r = analyze_paired_cracks(canvas.images(), kCrackSlope, pairs);
        ASSERT_EQ(static_cast<bool>(r), c.ok) << c.valid << "x" << c.passes;
        if (!r) {
            EXPECT_EQ(r.error(), kInsufficient);
            continue;
        }
        EXPECT_EQ(r.value().crack_pixels, 0u);
        EXPECT_EQ(r.value().boundary_samples, 39u * 7u);
    }
}

TEST(CrackAnalysis, BoundarySampleMinimum) {
    for (const bool with_corner : {false, true}) {
        CrackCanvas canvas;
        // Nine columns of seven rows, and a seam whose scan reaches the
        // viewport only at its top-right pixel (or not at all).
        std::vector<ProjectedSeamPair> pairs = {canvas.seam(2, 10)};
        const float x0 = with_corner ? 47.0f : 48.0f;
        pairs.push_back({{{x0, -4.0f}, {x0 + 2.0f, -4.0f}}, {{x0, -2.0f}, {x0 + 2.0f, -2.0f}},
                         {canvas.plane_z(47), canvas.plane_z(47)}, {canvas.plane_z(47), canvas.plane_z(47)}});
        auto r = analyze_paired_cracks(canvas.images(), kCrackSlope, pairs);
        if (with_corner) {
            ASSERT_TRUE(r) << r.error();
            EXPECT_EQ(r.value().boundary_samples, 64u);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), "RIDEV crack probe had only 63 boundary samples");
        }
    }
}

TEST(CrackAnalysis, DepthRangeOfExactlyAMillimetreIsFlat) {
    // With these planes NDC 0 and 1 are linear depths 0.0009 and 0.0019
    // (0.002) exactly, 0.001 (0.0011) apart.
    for (const double far_plane : {0.0019, 0.002}) {
        CrackCanvas canvas;
        canvas.near_plane = 0.0009;
        canvas.far_plane = far_plane;
        for (std::uint32_t y = 0; y < canvas.height; ++y)
            for (std::uint32_t x = 0; x < canvas.width; ++x) canvas.set(x, y, y == 13 ? 1.0f : 0.0f, true);
        ProjectedSeamPair pair = canvas.seam(2, 40);
        std::fill(pair.inner_depths.begin(), pair.inner_depths.end(), 0.0f);
        std::fill(pair.outer_depths.begin(), pair.outer_depths.end(), 0.0f);
        const std::vector<ProjectedSeamPair> pairs = {pair};
        auto r = analyze_paired_cracks(canvas.images(), 1e-6, pairs);
        if (far_plane == 0.0019) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), "RIDEV crack depth evidence lacks meaningful linear-depth variance");
        } else {
            EXPECT_TRUE(r) << r.error();
        }
    }
}

TEST(CrackAnalysis, Refusals) {
    struct Case {
        const char* name;
        std::function<void(CrackCanvas&, CrackImages&, double&, std::vector<ProjectedSeamPair>&)> craft;
        const char* message;
    };
    using Pairs = std::vector<ProjectedSeamPair>;
    const std::vector<Case> cases = {
        {"width 0", [](CrackCanvas&, CrackImages& im, double&, Pairs&) { im.width = 0; }, "RIDEV crack viewport is empty"},
        {"height 0", [](CrackCanvas&, CrackImages& im, double&, Pairs&) { im.height = 0; }, "RIDEV crack viewport is empty"},
        {"short depth", [](CrackCanvas&, CrackImages& im, double&, Pairs&) { im.depth = im.depth.first(im.depth.size() - 1); },
         "RIDEV crack readback is incomplete"},
        {"short coverage", [](CrackCanvas&, CrackImages& im, double&, Pairs&) { im.coverage = im.coverage.first(100); },
         "RIDEV crack readback is incomplete"},
        {"rows narrower than the viewport", [](CrackCanvas&, CrackImages& im, double&, Pairs&) { im.depth_row_pitch = 4; },
         "RIDEV crack readback is incomplete"},
        {"near 0", [](CrackCanvas&, CrackImages& im, double&, Pairs&) { im.near_plane = 0.0; },
         "RIDEV crack projection/depth scale is invalid"},
        {"far before near", [](CrackCanvas&, CrackImages& im, double&, Pairs&) { im.far_plane = 0.5; },
         "RIDEV crack projection/depth scale is invalid"},
        {"slope NaN", [](CrackCanvas&, CrackImages&, double& s, Pairs&) { s = std::nan(""); },
         "RIDEV crack projection/depth scale is invalid"},
        {"no pair", [](CrackCanvas&, CrackImages&, double&, Pairs& p) { p.clear(); },
         "RIDEV crack probe has no non-silhouette mating seam"},
        {"one outer point", [](CrackCanvas&, CrackImages&, double&, Pairs& p) {
             p[0].outer_points.resize(1);
             p[0].outer_depths.resize(1);
         },
         "RIDEV selected seam is missing one mating boundary"},
        {"depth count", [](CrackCanvas&, CrackImages&, double&, Pairs& p) { p[0].inner_depths.pop_back(); },
         "RIDEV selected seam is missing one mating boundary"},
        {"NaN depth", [](CrackCanvas&, CrackImages&, double&, Pairs& p) { p[0].outer_depths[3] = std::nanf(""); },
         "RIDEV selected seam contains non-finite projected evidence"},
        {"short seam", [](CrackCanvas& c, CrackImages&, double&, Pairs& p) {
             p.push_back({{{2.0f, 9.0f}, {3.5f, 9.0f}}, {{2.0f, 11.0f}, {5.0f, 11.0f}}, {c.plane_z(2), c.plane_z(3)},
                          {c.plane_z(2), c.plane_z(5)}});
         },
         "RIDEV selected seam has insufficient projected length"},
        {"sides on one point", [](CrackCanvas& c, CrackImages&, double&, Pairs& p) {
             // Both sides on one spot: no seam direction to take a normal from.
             p.push_back({{{2.0f, 9.0f}, {2.0f, 9.0f}, {2.0f, 9.0f}}, {{2.0f, 9.0f}, {2.0f, 9.0f}, {2.0f, 9.0f}},
                          {c.plane_z(2), c.plane_z(2), c.plane_z(2)}, {c.plane_z(2), c.plane_z(2), c.plane_z(2)}});
             p.back().inner_points[1] = {4.0f, 9.0f};
             p.back().outer_points[1] = {4.0f, 9.0f};
             p.back().inner_points[2] = {2.0f, 9.0f};
             p.back().outer_points[2] = {2.0f, 9.0f};
         },
         "RIDEV selected seam normal is degenerate"},
    };
    for (const auto& c : cases) {
        CrackCanvas canvas;
        CrackImages images = canvas.images();
        double slope = kCrackSlope;
        Pairs pairs = {canvas.seam(2, 40)};
        c.craft(canvas, images, slope, pairs);
        auto r = analyze_paired_cracks(images, slope, pairs);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error(), c.message) << c.name;
    }
}

TEST(CrackAnalysis, PolylineSampling) {
    const std::vector<SeamPoint> points = {{0.0f, 0.0f}, {3.0f, 0.0f}, {3.0f, 4.0f}};
    const auto lengths = polyline_lengths(points);
    EXPECT_EQ(lengths.cumulative, (std::vector<float>{0.0f, 3.0f, 7.0f}));
    EXPECT_EQ(lengths.total, 7.0f);
    struct Case {
        float t;
        SeamPoint expected;
    };
    for (const Case c : {Case{0.5f, {3.0f, 0.5f}}, Case{-1.0f, {0.0f, 0.0f}}, Case{2.0f, {3.0f, 4.0f}},
                         Case{3.0f / 7.0f, {3.0f, 0.0f}}, Case{1.0f / 7.0f, {1.0f, 0.0f}}}) {
        const auto p = sample_polyline(points, lengths.cumulative, lengths.total, c.t);
        EXPECT_NEAR(p[0], c.expected[0], 1e-5) << c.t;
        EXPECT_NEAR(p[1], c.expected[1], 1e-5) << c.t;
    }
    const std::vector<SeamPoint> spot = {{5.0f, 6.0f}, {5.0f, 6.0f}};
    const auto none = polyline_lengths(spot);
    EXPECT_EQ(sample_polyline(spot, none.cumulative, none.total, 0.5f), (SeamPoint{5.0f, 6.0f}));
}

TEST(CrackAnalysis, ExtrapolationToTheSeam) {
    struct Case {
        std::vector<SeamSideSample> samples;
        double slope;
        std::optional<std::array<double, 2>> expected;  // depth, bound
    };
    const std::vector<Case> cases = {
        // Through (1, 10) and (2, 12): 8 at the seam, weights 2 and -1.
        {{{1, 10, 0.5}, {2, 12, 0.25}}, 5.0, {{8.0, 1.25}}},
        // Held within slope x |nearest offset| of the nearest depth.
        {{{1, 10, 0.5}, {2, 12, 0.25}}, 1.0, {{9.0, 1.25}}},
        // A parabola through three points is met exactly.
        {{{-1, 1, 0}, {-2, 4, 0}, {-3, 9, 0}}, 10.0, {{0.0, 0.0}}},
        // Only the nearest four count.
        {{{1, 3, 0}, {2, 5, 0}, {3, 7, 0}, {4, 9, 0}, {5, 1000, 0}}, 10.0, {{1.0, 0.0}}},
        {{{1, 10, 0}}, 5.0, std::nullopt},
        {{{2, 10, 0}, {2, 12, 0}}, 5.0, std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto r = extrapolate_seam_depth(cases[i].samples, cases[i].slope);
        ASSERT_EQ(r.has_value(), cases[i].expected.has_value()) << i;
        if (!r) continue;
        EXPECT_NEAR(r->depth, (*cases[i].expected)[0], 1e-12) << i;
        EXPECT_NEAR(r->bound, (*cases[i].expected)[1], 1e-12) << i;
    }
}

}  // namespace
}  // namespace qv::terrain::globe_scene
